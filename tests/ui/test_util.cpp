/*
 * Sets up the shared UI fixture: an application with the named id table, one resource provider
 * reading uires under the test data root, and the system resources loaded last.
 */
#include "test_util.h"

#include <QDir>

QString TestDataDir() {
  const QByteArray env = qgetenv("KB_TESTDATA");
  // An unset or empty KB_TESTDATA falls back to tests/data, relative to the working directory.
  return QString::fromLocal8Bit(env.isEmpty() ? QByteArray("tests/data") : env) +
         QStringLiteral("/ui");
}

void UiTest::SetUp() {
  app = std::make_unique<kb::ui::SApplication>();
  app->RegisterNamedIds(kb::ui::NamedIdTable());
  auto res = std::make_unique<kb::ui::SResProvider>();
  ASSERT_TRUE(res->Init(TestDataDir() + QStringLiteral("/uires")));
  ASSERT_TRUE(app->AddResProvider(std::move(res), QStringLiteral("uidef:xml_init")));
  ASSERT_TRUE(app->LoadSystemResources());
}

void UiTest::TearDown() { app.reset(); }
