/*
 * Tests DeviceConnection on WireTest's simulated machine. Each case plugs or unplugs devices,
 * calls connect, check, upgrade or monitor start, then compares two things: the status and balloon
 * texts the connection reported, and the wire traffic it produced. The callbacks append prefixed
 * lines to shown; TakeShown joins and clears them so each check sees only new output. Refresh
 * lists the traffic for selecting profile 1 and reading its four key tables, and WithOpen puts the
 * open's gate wait in front of it. MonitorStartTest connects the monitor callback to the library's
 * StartKeyMonitor.
 */
#include <gtest/gtest.h>

#include "device/device_connection.h"
#include "platform/os/sim/sim_filter_driver.h"
#include "playback/key_monitor_start.h"
#include "wire_fixture.h"

namespace kb::device {
namespace {

using testing::kGate;
using testing::kPause10;
using testing::kPause50;

// What the window shows: status texts and balloons in order.
class ConnectionTest : public testing::WireTest {
 protected:
  // The callbacks are, in order: status text, balloon text, the wire fixture's Marker(), and
  // monitor start. Subclasses can pass a different keyboard filter.
  explicit ConnectionTest(HidInterfaceFilter keyboard = kShippedKeyboard)
      : connection(device, protocol, model, keyboard,
                   {[this](std::string_view s) { shown.push_back("status " + std::string(s)); },
                    [this](std::string_view s) { shown.push_back("balloon " + std::string(s)); },
                    Marker(), [this] { shown.push_back("monitor started"); }}) {}

  // The profile selection and table read of profile 1 on the default keyboard.
  static std::vector<std::string> Refresh() {
    // Every command follows a gate wait. The profile select is followed by two 50 pauses, the
    // table select by one 10 pause.
    std::vector<std::string> lines{kGate, "set 07 FC 01 00 00 00 00 00", kPause50,
                                   kPause50, kGate, "set 07 FB 01 00 00 00 00 00", kPause10};
    // Each of the four replies comes after a 10 pause and a gate. The first reply's third byte,
    // 0x29, is what the first test finds in key_tables.first[0].
    for (const char* reply : {"07 00 29 3A 3B 3C 3D 00", "07 00 00 00 00 00 00 00",
                              "07 04 16 07 1A 00 00 00", "07 00 00 00 00 00 00 00"}) {
      lines.insert(lines.end(), {kPause10, kGate, std::string("get ") + reply});
    }
    return lines;
  }
  static std::vector<std::string> WithOpen(std::vector<std::string> after) {
    after.insert(after.begin(), kGate);
    return after;
  }
  // std::exchange leaves shown empty, so the next TakeShown returns only lines produced after this
  // one.
  std::string TakeShown() { return testing::Join(std::exchange(shown, {})); }

  KeyboardModel model;
  std::vector<std::string> shown;
  // Declared after model and shown, so both are constructed before the connection receives them.
  DeviceConnection connection;
};

TEST_F(ConnectionTest, ConnectsAtStartAndReadsTheTables) {
  connection.ConnectKeyboard();
  EXPECT_EQ(TakeShown(), "status Connected\n");
  ExpectWire(WithOpen(Refresh()));
  EXPECT_EQ(model.key_tables.first[0], 0x29);
}

TEST_F(ConnectionTest, AbsentAtStartThenPluggedIn) {
  machine.UnplugKeyboard();
  connection.ConnectKeyboard();
  // With no keyboard, the balloon is shown before the status.
  EXPECT_EQ(TakeShown(), "balloon Failed to open USB\nstatus Disconnected\n");
  // Only gate waits and pauses appear; no set or get command is sent while nothing is open.
  ExpectWire({kGate, kGate, kPause50, kPause50, kGate, kPause10, kPause10, kGate, kPause10, kGate,
              kPause10, kGate, kPause10, kGate});
  EXPECT_EQ(model.key_tables, KeyTables{});

  machine.PlugKeyboard();
  // CheckKeyboard returns 0 once the keyboard has been found again and refreshed.
  EXPECT_EQ(connection.CheckKeyboard(), 0);
  EXPECT_EQ(TakeShown(), "status Connected\n");
  ExpectWire(WithOpen(Refresh()));
}

TEST_F(ConnectionTest, UnplugOnlyDisconnectsAndKeepsTheHandle) {
  connection.ConnectKeyboard();
  ExpectWire(WithOpen(Refresh()));
  TakeShown();
  machine.UnplugKeyboard();
  connection.CheckKeyboard();
  EXPECT_EQ(TakeShown(), "status Disconnected\n");
  ExpectWire({});
  // Unplugging changes only the status; the one handle stays open, and replugging refreshes
  // without a second handle.
  EXPECT_TRUE(device.Handle());
  EXPECT_EQ(machine.Hid().OpenHandleCount(), 1u);

  machine.PlugKeyboard();
  connection.CheckKeyboard();
  EXPECT_EQ(TakeShown(), "status Connected\n");
  ExpectWire(WithOpen(Refresh()));
  EXPECT_EQ(machine.Hid().OpenHandleCount(), 1u);
}

TEST_F(ConnectionTest, UnrelatedDeviceReopensAndRefreshes) {
  connection.ConnectKeyboard();
  ExpectWire(WithOpen(Refresh()));
  TakeShown();
  const std::size_t opens = machine.Hid().OpenCount();
  machine.PlugGamepad();
  connection.CheckKeyboard();
  EXPECT_EQ(TakeShown(), "status Connected\n");
  ExpectWire(WithOpen(Refresh()));
  // The handle count stays at one, so the reopen replaces the old handle instead of adding one.
  EXPECT_EQ(machine.Hid().OpenCount(), opens + 3);  // the check, the open's search, the open
  EXPECT_EQ(machine.Hid().OpenHandleCount(), 1u);
}

TEST_F(ConnectionTest, PresentButUnopenable) {
  connection.ConnectKeyboard();
  ExpectWire(WithOpen(Refresh()));
  TakeShown();
  machine.UnplugKeyboard();
  for (os::sim::SimHidInterface iface : machine.Keyboard().Interfaces()) {
    iface.openable = false;
    machine.Hid().Plug(std::move(iface));
  }
  connection.CheckKeyboard();
  EXPECT_EQ(TakeShown(), "balloon Failed to open USB\nstatus Disconnected\n");
  EXPECT_FALSE(device.Handle());
  ExpectWire({kGate});  // the open's gate; no command follows
}

TEST_F(ConnectionTest, ProfileAboveTwoOpensWithoutCommands) {
  // With profile index 3, connecting shows Connected but sends only the open's gate.
  model.profile_index = 3;
  connection.ConnectKeyboard();
  EXPECT_EQ(TakeShown(), "status Connected\n");
  ExpectWire({kGate});
}

TEST_F(ConnectionTest, UpgradeClosesAndReopensWithoutCommands) {
  connection.ConnectKeyboard();
  ExpectWire(WithOpen(Refresh()));
  TakeShown();
  connection.CloseForUpgrade();
  EXPECT_FALSE(device.Handle());
  EXPECT_TRUE(connection.ReopenAfterUpgrade());
  // Closing reports Disconnected and reopening reports Connected. Each step waits on the gate
  // once, giving the two gates.
  EXPECT_EQ(TakeShown(), "status Disconnected\nstatus Connected\n");
  ExpectWire({kGate, kGate});
}

TEST_F(ConnectionTest, MonitorStartsWhateverTheKeyboard) {
  machine.UnplugKeyboard();
  connection.StartKeyMonitor();
  EXPECT_EQ(TakeShown(), "monitor started\n");
}

// The main window's hook: the library's monitor start, whose registration
// the window keeps as long as its engine.
class MonitorStartTest : public ConnectionTest {
 protected:
  MonitorStartTest() {
    // One record with play mode Macro gives the monitor a single bound key, 0x70010, which the
    // test later reads back from the filter driver.
    KeyRecord record;
    record.code = 0x70010;
    record.play = static_cast<std::int32_t>(PlayMode::Macro);
    records.AddOrReplace(record);
  }
  os::sim::SimFilterDriver filter;
  VHidev virtual_keyboard;
  KeyRecordStore records;
  // The engine and monitor take records, virtual_keyboard and filter, so those members must be
  // declared above them.
  PlaybackEngine engine{records, virtual_keyboard};
  KeyEventMonitor monitor{filter};
  MonitorRegistration registration;
  DeviceConnection window_connection{
      device, protocol, model, kShippedKeyboard,
      {nullptr, nullptr, nullptr, [this] { registration = StartKeyMonitor(monitor, engine, records); }}};
};

TEST_F(MonitorStartTest, StartsTheMonitorAndSendsTheBoundKeysWithoutAKeyboard) {
  machine.UnplugKeyboard();
  window_connection.StartKeyMonitor();
  EXPECT_TRUE(monitor.Running());
  EXPECT_EQ(monitor.ClientCount(), 1u);
  EXPECT_EQ(filter.BoundKeys(), std::vector<KeyCode>{0x70010});
  ExpectWire({});  // the keyboard is not touched
}

class UnmatchedSettingsTest : public ConnectionTest {
 protected:
  // The all-zero filter matches none of the simulated interfaces, so every open attempt fails.
  UnmatchedSettingsTest() : ConnectionTest(HidInterfaceFilter{0, 0, 0, 0}) {}
};

TEST_F(UnmatchedSettingsTest, BalloonOnceThenOnlyDisconnected) {
  connection.ConnectKeyboard();
  connection.CheckKeyboard();
  machine.PlugGamepad();
  connection.CheckKeyboard();
  // The balloon appears only on the first failure; the two later checks add only Disconnected.
  EXPECT_EQ(TakeShown(),
            "balloon Failed to open USB\nstatus Disconnected\nstatus Disconnected\nstatus Disconnected\n");
  // Drops the traffic of these failed opens, which this test does not compare.
  machine.Wire().Clear();
}

}  // namespace
}  // namespace kb::device
