/*
 * Turns decoded output reports into SendInput calls. WriteOutput and ReleaseAll take the mutex,
 * let the decoder compute the changes, and pass them to Type. Type maps each change to a marked
 * INPUT, starts the key guard on the first change that yields any input, records the held state in
 * it and sends the batch.
 */
#include "platform/os/windows/win_sendinput_keyboard.h"

#include <vector>

#include "platform/os/windows/win_key_usage.h"
#include "platform/os/windows/win_own_input.h"

namespace kb::os::win {
namespace {

constexpr std::uint16_t kKeyboardPage = 0x07, kConsumerPage = 0x0C, kDesktopPage = 0x01;

std::optional<INPUT> MouseButtonInput(std::uint16_t button, bool pressed) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwExtraInfo = kOwnInputMark;
  // Buttons 0 to 4 map to left, right, middle, X1 and X2; the two X buttons share one flag pair
  // and are told apart by mouseData.
  switch (button) {
    case 0: input.mi.dwFlags = pressed ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
    case 1: input.mi.dwFlags = pressed ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
    case 2: input.mi.dwFlags = pressed ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP; break;
    case 3:
    case 4:
      input.mi.dwFlags = pressed ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
      input.mi.mouseData = button == 3 ? XBUTTON1 : XBUTTON2;
      break;
    default:
      return std::nullopt;  // no such button on Windows
  }
  return input;
}

std::optional<INPUT> InputOf(const VirtualChange& change) {
  std::uint16_t page = kKeyboardPage;
  switch (change.kind) {
    case VirtualChange::Kind::kMouseButton: return MouseButtonInput(change.usage, change.pressed);
    case VirtualChange::Kind::kKey: page = kKeyboardPage; break;
    case VirtualChange::Kind::kConsumer: page = kConsumerPage; break;
    case VirtualChange::Kind::kSystem: page = kDesktopPage; break;
  }
  // The usage is looked up on the page for its kind; usages TypedKeyOf cannot type give nullopt,
  // and InputsOf drops them.
  const auto typed = TypedKeyOf({page, change.usage});
  if (!typed) return std::nullopt;
  return KeyboardInputOf(*typed, change.pressed, kOwnInputMark);
}

}  // namespace

std::vector<INPUT> InputsOf(const std::vector<VirtualChange>& changes) {
  std::vector<INPUT> inputs;
  for (const VirtualChange& change : changes) {
    if (auto input = InputOf(change)) inputs.push_back(*input);
  }
  return inputs;
}

SendInputKeyboard::~SendInputKeyboard() {
  ReleaseAll();
  // ReleaseAll runs first, so the guard is killed only after the releases it would otherwise
  // replay have been sent.
  guard_.reset();  // after the release: nothing is left for it
}

std::optional<HidAttributes> SendInputKeyboard::Attributes() { return HidAttributes{0xDEED, 0xFEED, 0}; }

std::optional<HidCaps> SendInputKeyboard::Caps() { return HidCaps{kHidCapsSuccess, 0xFF00, 0x01}; }

std::optional<std::u16string> SendInputKeyboard::Product() { return u"user-mode virtual keyboard"; }

bool SendInputKeyboard::WriteOutput(std::span<const std::uint8_t> report) {
  std::lock_guard lock(mutex_);
  std::vector<VirtualChange> changes;
  // A report the decoder rejects returns false without typing anything.
  if (!decoder_.Apply(report, changes)) return false;
  return Type(changes);
}

void SendInputKeyboard::ReleaseAll() {
  std::lock_guard lock(mutex_);
  Type(decoder_.ReleaseAll());
}

bool SendInputKeyboard::Type(const std::vector<VirtualChange>& changes) {
  std::vector<INPUT> inputs = InputsOf(changes);
  // With nothing to send, this returns true without starting the guard.
  if (inputs.empty()) return true;
  // The guard is started at most once: one whose program failed to start stays in guard_ and is
  // not tried again.
  if (!guard_ && !guard_program_.empty()) guard_ = std::make_unique<KeyGuard>(guard_program_);
  // The guard learns what will be held before it is: a death between the
  // two costs at most a stray release, never a key left down.
  if (guard_) guard_->Record(decoder_);
  // One call: the changes of one report reach the system together, never
  // interleaved with the keyboard's.
  return ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

}  // namespace kb::os::win
