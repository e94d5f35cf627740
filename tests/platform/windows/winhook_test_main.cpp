/*
 * Runs the child role set in the environment, hook roles first, otherwise the Google Test suite.
 */
#include <gtest/gtest.h>

#include "platform/windows/child_roles.h"
#include "platform/windows/winhook_support.h"

int main(int argc, char** argv) {
  if (const auto code = kb::test::RunHookChildRole()) return *code;
  if (const auto code = kb::test::RunChildRole()) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
