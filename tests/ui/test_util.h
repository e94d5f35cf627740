#pragma once
// Shared fixture: an SApplication over the test resource folder
// tests/data/ui/uires with the named id table registered.

#include "platform/ui/app.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

QT_BEGIN_NAMESPACE
void PrintTo(const QString& s, std::ostream* os);
QT_END_NAMESPACE

QString TestDataDir();  // tests/data/ui

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<kb::ui::SApplication> app;
};
