#pragma once
#include <memory>
#include <string>

#include "contracts/virtual_keyboard_reports.h"

namespace kb::keyd {

// The virtual keyboard as a uhid device (vendor 0xDEED, product 0xFEED). The
// program sends output report 5 over the service's socket; each one goes to
// the kernel as the input report it carries, so the desktop sees real key
// presses, media keys and system keys. What reaches the device through its
// hidraw node (root's alone) is not typed: a descriptor opened there would
// outlive the checks of the socket. Runs on the service's loop.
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
  // Handles what the kernel sent: report requests are refused, output
  // reports written to the node are dropped.
  void OnReadable();
  // Types what an output report carries; false when it carries nothing this
  // device types or the kernel refused it.
  bool Play(std::span<const std::uint8_t> output_report);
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
