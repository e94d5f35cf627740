/*
 * Opens the keyboard through HidDevice and reports each outcome as status text or a balloon
 * through the window's callbacks. After an open it asks KeyboardProtocol to select the profile and
 * read the tables into the model. A callback that is empty is skipped.
 */
#include "device/device_connection.h"

namespace kb::device {

DeviceConnection::DeviceConnection(HidDevice& device, KeyboardProtocol& protocol,
                                   KeyboardModel& model, HidInterfaceFilter keyboard,
                                   Callbacks callbacks)
    : device_(device),
      protocol_(protocol),
      model_(model),
      keyboard_(keyboard),
      callbacks_(std::move(callbacks)) {}

void DeviceConnection::SetStatus(std::string_view text) {
  if (callbacks_.set_status) callbacks_.set_status(text);
}

bool DeviceConnection::OpenAndReport() {
  if (device_.Open(keyboard_)) {
    SetStatus(kStatusConnected);
    return true;
  }
  // Only a failed open shows the balloon; a success just sets the status.
  if (callbacks_.show_balloon) callbacks_.show_balloon(kBalloonOpenFailed);
  SetStatus(kStatusDisconnected);
  return false;
}

void DeviceConnection::ConnectKeyboard() {
  OpenAndReport();
  // Runs even when the open failed.
  protocol_.SelectProfileAndReadTables(model_, callbacks_.mark_key);
}

int DeviceConnection::CheckKeyboard() {
  // Searches without opening anything, so a missing keyboard leaves the current handle as it is.
  if (!FindHidInterface(device_.Services(), keyboard_)) {
    SetStatus(kStatusDisconnected);
    return 0;
  }
  if (OpenAndReport()) protocol_.SelectProfileAndReadTables(model_, callbacks_.mark_key);
  return 0;
}

void DeviceConnection::CloseForUpgrade() {
  device_.Close();
  SetStatus(kStatusDisconnected);
}

bool DeviceConnection::ReopenAfterUpgrade() { return OpenAndReport(); }

void DeviceConnection::StartKeyMonitor() {
  if (callbacks_.start_key_monitor) callbacks_.start_key_monitor();
}

}  // namespace kb::device
