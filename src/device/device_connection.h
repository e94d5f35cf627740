#pragma once
#include <functional>
#include <string_view>

#include "device/hid_device.h"
#include "device/keyboard_protocol.h"

namespace kb::device {

inline constexpr std::string_view kStatusConnected = "Connected";
inline constexpr std::string_view kStatusDisconnected = "Disconnected";
inline constexpr std::string_view kBalloonOpenFailed = "Failed to open USB";

// Decides when the keyboard is opened and reopened and reports the outcome.
// Runs on the main window's thread; the window supplies where the status
// text and the balloon go, how keys are marked, and the key monitor start.
class DeviceConnection {
 public:
  struct Callbacks {
    std::function<void(std::string_view text)> set_status;
    std::function<void(std::string_view message)> show_balloon;
    KeyMarkFn mark_key;
    // The main window's: kb::StartKeyMonitor (playback/key_monitor_start.h),
    // keeping the registration it returns no longer than its engine.
    std::function<void()> start_key_monitor;
  };

  DeviceConnection(HidDevice& device, KeyboardProtocol& protocol, KeyboardModel& model,
                   HidInterfaceFilter keyboard, Callbacks callbacks);

  // Initialisation: open, report, then the profile selection and the table
  // read (skipped by the commands themselves when nothing is open).
  void ConnectKeyboard();
  // Any device change: a keyboard that is no longer found only turns the
  // status to disconnected (its handle is kept); a found one is reopened.
  // Returns the message result, 0.
  int CheckKeyboard();
  // Around the upgrade program: close, and reopen with the same reporting
  // as ConnectKeyboard but without commands.
  void CloseForUpgrade();
  bool ReopenAfterUpgrade();
  // Starts the filter driver's monitor through the window's hook, whether
  // or not the keyboard is open: the filter driver is a device of its own.
  void StartKeyMonitor();

 private:
  bool OpenAndReport();
  void SetStatus(std::string_view text);

  HidDevice& device_;
  KeyboardProtocol& protocol_;
  KeyboardModel& model_;
  HidInterfaceFilter keyboard_;
  Callbacks callbacks_;
};

}  // namespace kb::device
