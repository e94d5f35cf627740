// The program's Windows pieces on the real system (Wine in CI): the single
// instance by named mutex and marked native window, and device changes
// heard from WM_DEVICECHANGE.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h.
#include <dbt.h>

#include <QCoreApplication>
#include <QUuid>
#include <QWidget>

#include "app/ui/device_change_events.h"
#include "app/ui/single_instance.h"

namespace kb::app {
namespace {

// A name no other test run uses.
QString UniqueName() { return QStringLiteral("kb-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

HWND Handle(QWidget& w) { return reinterpret_cast<HWND>(w.winId()); }

TEST(WindowsSingleInstance, OnlyTheFirstOwnsTheNameAndAnotherNameIsAnotherProgram) {
  const QString name = UniqueName();
  SingleInstance first(name);
  ASSERT_EQ(first.Acquire(), SingleInstance::Outcome::kFirst);
  EXPECT_EQ(first.Acquire(), SingleInstance::Outcome::kFirst) << "asking again changes nothing";
  EXPECT_EQ(first.SocketName(), name) << "the mutex is named by the name itself";
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    SingleInstance later(name);
    EXPECT_EQ(later.Acquire(), SingleInstance::Outcome::kOtherRunning);
  }
  SingleInstance other(UniqueName());
  EXPECT_EQ(other.Acquire(), SingleInstance::Outcome::kFirst);
}

TEST(WindowsSingleInstance, TheNameIsFreeAgainOnceTheFirstEnds) {
  const QString name = UniqueName();
  { SingleInstance first(name); ASSERT_EQ(first.Acquire(), SingleInstance::Outcome::kFirst); }
  SingleInstance next(name);
  EXPECT_EQ(next.Acquire(), SingleInstance::Outcome::kFirst);
}

// A later start shows the hidden marked window and restores a minimised
// one through the system; the first instance then shows it through Qt too,
// so that Qt's idea of the window stays the system's.
TEST(WindowsSingleInstance, ALaterStartShowsAndRestoresTheMarkedWindowOnly) {
  const QString name = UniqueName();
  SingleInstance first(name);
  ASSERT_EQ(first.Acquire(), SingleInstance::Outcome::kFirst);
  int activations = 0;
  first.SetActivateHandler([&] { ++activations; });
  QWidget marked;
  QWidget other;
  marked.show();
  other.show();
  first.MarkMainWindow(marked);

  marked.hide();
  other.hide();
  ASSERT_FALSE(::IsWindowVisible(Handle(marked)));
  {
    SingleInstance later(name);
    EXPECT_EQ(later.Acquire(), SingleInstance::Outcome::kOtherRunning);
  }
  EXPECT_TRUE(::IsWindowVisible(Handle(marked)));
  EXPECT_FALSE(::IsWindowVisible(Handle(other)));
  QCoreApplication::processEvents();
  EXPECT_EQ(activations, 1) << "the first instance heard that its hidden window was shown";

  marked.show();
  ::ShowWindow(Handle(marked), SW_MINIMIZE);
  ASSERT_TRUE(::IsIconic(Handle(marked)));
  {
    SingleInstance later(name);
    EXPECT_EQ(later.Acquire(), SingleInstance::Outcome::kOtherRunning);
  }
  EXPECT_FALSE(::IsIconic(Handle(marked)));
  QCoreApplication::processEvents();
  EXPECT_EQ(activations, 1) << "a visible window is no news";
}

TEST(WindowsDeviceChangeEvents, EveryDeviceChangeMessageIsHeardAndNothingElse) {
  int heard = 0;
  DeviceChangeEvents events([&] { ++heard; });
  QWidget window;
  window.show();
  EXPECT_TRUE(events.Listen(window)) << "the system registers the window for HID interfaces";
  struct Case {
    UINT message;
    WPARAM event;
    int heard;
  };
  const Case cases[] = {
      {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 1},       {WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 1},
      {WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 1},    {WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, 0},
      {WM_DEVICECHANGE, DBT_CONFIGCHANGED, 0},       {WM_SETTINGCHANGE, DBT_DEVICEARRIVAL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.message << " " << c.event);
    heard = 0;
    // Sent, not posted: the filter has run when SendMessage returns.
    ::SendMessageW(Handle(window), c.message, c.event, 0);
    EXPECT_EQ(heard, c.heard);
  }
}

TEST(WindowsDeviceChangeEvents, NothingIsHeardOnceTheFilterIsGone) {
  int heard = 0;
  QWidget window;
  window.show();
  {
    DeviceChangeEvents events([&] { ++heard; });
    ::SendMessageW(Handle(window), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  }
  ::SendMessageW(Handle(window), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace kb::app
