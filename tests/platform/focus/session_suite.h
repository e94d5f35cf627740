#pragma once
#include <gtest/gtest.h>

namespace kb::os::test {

// A test suite sharing one desktop session of its own, started before its
// first case and ended after its last; each case is skipped, saying why,
// when the session could not start.
template <typename Session>
class SessionSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = new Session(); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    if (!session_->Error().empty()) GTEST_SKIP() << session_->Error();
  }

  static inline Session* session_ = nullptr;
};

}  // namespace kb::os::test
