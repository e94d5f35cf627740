#pragma once
// The virtual keyboard in user mode, for machines without the virtual HID
// device: its control collection's output report 5 is decoded as the
// device decodes it, and what changes is typed through SendInput, marked
// as the program's own (the user-mode filter lets it pass). Keys by scan
// code with their virtual key, media and system keys by virtual key, mouse
// buttons as mouse input; the axis bytes carry no movement and move
// nothing. Everything it holds is released when it is destroyed, and, when
// a key guard program is given, by the guard when the process dies first.
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/os/hid.h"
#include "platform/os/virtual_output.h"
#include "platform/os/windows/win_key_guard.h"
#include "platform/os/windows/win_text.h"

namespace kb::os::win {

class SendInputKeyboard final : public HidHandle {
 public:
  explicit SendInputKeyboard(std::filesystem::path guard_program = {}) : guard_program_(std::move(guard_program)) {}
  ~SendInputKeyboard() override;

  std::uintptr_t NativeValue() const override { return 0; }
  std::optional<HidAttributes> Attributes() override;
  std::optional<HidCaps> Caps() override;
  std::optional<std::u16string> SerialNumber() override { return std::nullopt; }
  std::optional<std::u16string> Manufacturer() override { return std::nullopt; }
  std::optional<std::u16string> Product() override;
  bool SetFeature(std::span<const std::uint8_t>) override { return false; }
  bool GetFeature(std::span<std::uint8_t>) override { return false; }
  bool WriteOutput(std::span<const std::uint8_t> report) override;

  // Releases everything held.
  void ReleaseAll();

 private:
  bool Type(const std::vector<VirtualChange>& changes);

  std::mutex mutex_;
  VirtualOutputDecoder decoder_;
  std::filesystem::path guard_program_;
  std::unique_ptr<KeyGuard> guard_;  // started with the first change typed
};

// The marked SendInput records that type `changes` (those with no key or
// button on Windows are left out).
std::vector<INPUT> InputsOf(const std::vector<VirtualChange>& changes);

}  // namespace kb::os::win
