/*
 * Runs the child role named in the environment if there is one, otherwise all tests.
 */
#include <gtest/gtest.h>

#include "platform/windows/child_roles.h"

int main(int argc, char** argv) {
  if (const auto code = kb::test::RunChildRole()) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
