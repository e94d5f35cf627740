#pragma once
#include <memory>
#include <string>

#include "platform/os/linux/keyd/virtual_keyboard_reports.h"

namespace kb::keyd {

// The virtual keyboard as a uhid device (vendor 0xDEED, product 0xFEED). The
// program writes output report 5 to its hidraw node; each one comes here and
// goes to the kernel as the input report it carries, so the desktop sees real
// key presses, media keys and system keys. Runs on the service's loop.
class UhidVirtualKeyboard {
 public:
  // Marks the service's own devices, so that it never takes one for the
  // keyboard it filters.
  static constexpr char kPhys[] = "kbconfig-keyd/virtual";

  static std::unique_ptr<UhidVirtualKeyboard> Create(std::string* error);
  // Releases whatever is down, then unplugs the device.
  ~UhidVirtualKeyboard();
  UhidVirtualKeyboard(const UhidVirtualKeyboard&) = delete;
  UhidVirtualKeyboard& operator=(const UhidVirtualKeyboard&) = delete;

  int Fd() const { return fd_; }
  // Handles what the kernel sent: output reports, report requests.
  void OnReadable();
  // Every key, button and control up again.
  void ReleaseAll();
  bool AnythingDown() const { return emitted_.AnythingDown(); }

 private:
  explicit UhidVirtualKeyboard(int fd) : fd_(fd) {}
  bool Emit(const std::vector<std::uint8_t>& input_report);

  int fd_;
  EmittedReports emitted_;
};

}  // namespace kb::keyd
