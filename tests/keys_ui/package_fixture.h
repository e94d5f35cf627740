#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "package_host.h"
#include "platform/ui/app.h"

// One toolkit application on the package of the source tree for the whole
// test program (the toolkit allows one per process).
class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (host_) return;
    host_ = new uires_tools::PackageHost();
    QString error;
    opened_ = host_->Open(uires_tools::DefaultPackageDir(), &error);
    if (!opened_) ADD_FAILURE() << error.toStdString();
  }
  void SetUp() override { ASSERT_TRUE(opened_); }
  static kb::ui::SApplication& App() { return host_->App(); }
  static uires_tools::PackageHost& Host() { return *host_; }

 private:
  friend class PackageEnvironment;
  static inline uires_tools::PackageHost* host_ = nullptr;
  static inline bool opened_ = false;
};

// Releases the toolkit while the QApplication still exists.
class PackageEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete PackageTest::host_;
    PackageTest::host_ = nullptr;
  }
};
