#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "contracts/filter_stage.h"

struct libevdev;
struct libevdev_uinput;
struct input_event;

namespace kb::keyd {

// One event node of the filtered keyboard, grabbed, with a uinput clone of
// its capabilities through which every event that the filter lets pass goes
// out unchanged. The grab is taken only while no key is down, so that no key
// is left down on the desktop at the moment of the grab. LED changes that the
// desktop makes on the clone go back to the keyboard. Runs on the service's
// loop.
class EvdevKeyboard {
 public:
  // Marks the clones, so that the service never takes one for the keyboard.
  static constexpr char kClonePhys[] = "kbconfig-keyd/clone";

  // Decides for each key change whether it goes on to the desktop.
  using Decide = std::function<bool(const KeyChange&)>;

  static std::unique_ptr<EvdevKeyboard> Open(const std::string& devnode, std::string* error);
  // Releases on the clone every key it holds down, lets the grab go and
  // removes the clone.
  ~EvdevKeyboard();
  EvdevKeyboard(const EvdevKeyboard&) = delete;
  EvdevKeyboard& operator=(const EvdevKeyboard&) = delete;

  const std::string& Devnode() const { return devnode_; }
  int Fd() const { return fd_; }
  int CloneFd() const;
  bool Grabbed() const { return grabbed_; }

  // Reads what the node has. False when the node is gone (unplugged).
  bool OnReadable(const Decide& decide);
  // LED changes from the desktop, written back to the keyboard.
  void OnCloneReadable();

 private:
  EvdevKeyboard(std::string devnode, int fd) : devnode_(std::move(devnode)), fd_(fd) {}
  void LearnKeymap();
  void TryGrab();
  bool AnyKeyDown() const;
  void Handle(const input_event& event, const Decide& decide);
  void Flush();
  void WriteToClone(std::uint16_t type, std::uint16_t code, std::int32_t value);

  std::string devnode_;
  int fd_ = -1;
  libevdev* device_ = nullptr;
  libevdev_uinput* clone_ = nullptr;
  bool grabbed_ = false;
  // The HID usage (page << 16 | id) of each key code, from the device's
  // keymap and from every scan code seen with a key.
  std::map<unsigned, std::uint32_t> usage_of_;
  // The frame under way: the scan code of the next key, and the events
  // that pass, written out at its end.
  std::int64_t pending_scan_ = -1;
  std::vector<std::array<std::int32_t, 3>> frame_;
  std::set<unsigned> down_on_clone_;
};

// The event nodes (/dev/input/eventN) of input devices with this vendor and
// product id that have keys, except the service's own devices.
std::vector<std::string> FindKeyboardNodes(std::uint16_t vendor, std::uint16_t product);
// Whether the event node (by its sysfs name, "event5") belongs to such a
// device.
bool NodeMatches(const std::string& sysname, std::uint16_t vendor, std::uint16_t product);

}  // namespace kb::keyd
