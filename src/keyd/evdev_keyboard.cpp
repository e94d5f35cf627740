#include "keyd/evdev_keyboard.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "keyd/uhid_virtual_keyboard.h"

namespace kb::keyd {

namespace {

std::string ReadLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool IsOwnPhys(const std::string& phys) {
  return phys.starts_with(EvdevKeyboard::kClonePhys) || phys.starts_with(UhidVirtualKeyboard::kPhys);
}

}  // namespace

bool NodeMatches(const std::string& sysname, std::uint16_t vendor, std::uint16_t product) {
  if (!sysname.starts_with("event")) return false;
  const std::filesystem::path device = std::filesystem::path("/sys/class/input") / sysname / "device";
  const std::string vendor_text = ReadLine(device / "id" / "vendor");
  const std::string product_text = ReadLine(device / "id" / "product");
  if (vendor_text.empty() || product_text.empty()) return false;
  try {
    if (std::stoul(vendor_text, nullptr, 16) != vendor || std::stoul(product_text, nullptr, 16) != product) {
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  if (IsOwnPhys(ReadLine(device / "phys"))) return false;
  // Only nodes with keys: the keyboard's own touchpad or sensors pass by.
  const std::string keys = ReadLine(device / "capabilities" / "key");
  return !keys.empty() && keys.find_first_not_of("0 ") != std::string::npos;
}

std::vector<std::string> FindKeyboardNodes(std::uint16_t vendor, std::uint16_t product) {
  std::vector<std::string> nodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/input", error)) {
    const std::string sysname = entry.path().filename().string();
    if (NodeMatches(sysname, vendor, product)) nodes.push_back("/dev/input/" + sysname);
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

std::unique_ptr<EvdevKeyboard> EvdevKeyboard::Open(const std::string& devnode, std::string* error) {
  auto fail = [&](const std::string& what, int code) -> std::unique_ptr<EvdevKeyboard> {
    if (error) *error = what + ": " + std::strerror(code);
    return nullptr;
  };
  const int fd = ::open(devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + devnode, errno);
  std::unique_ptr<EvdevKeyboard> keyboard(new EvdevKeyboard(devnode, fd));
  int rc = libevdev_new_from_fd(fd, &keyboard->device_);
  if (rc < 0) return fail("cannot read " + devnode, -rc);

  // The clone carries the keyboard's name and ids (desktops choose layouts
  // and quirks by them) and a location that marks it as the service's.
  const int uinput = ::open("/dev/uinput", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (uinput < 0) return fail("cannot open /dev/uinput", errno);
  if (::ioctl(uinput, UI_SET_PHYS, kClonePhys) != 0) {
    const int saved = errno;
    ::close(uinput);
    return fail("cannot name the clone of " + devnode, saved);
  }
  // Without the kernel's autorepeat: a clone that repeats on its own turns a
  // key whose release the service has not passed on yet (the service
  // stopped, or busy) into a runaway key. The keyboard's own repeats go
  // through instead, and stop when the keyboard's do.
  libevdev_disable_event_type(keyboard->device_, EV_REP);
  rc = libevdev_uinput_create_from_device(keyboard->device_, uinput, &keyboard->clone_);
  if (rc < 0) {
    ::close(uinput);
    return fail("cannot create the clone of " + devnode, -rc);
  }
  keyboard->LearnKeymap();
  keyboard->TryGrab();
  return keyboard;
}

EvdevKeyboard::~EvdevKeyboard() {
  if (clone_ != nullptr) {
    for (unsigned code : down_on_clone_) libevdev_uinput_write_event(clone_, EV_KEY, code, 0);
    if (!down_on_clone_.empty()) libevdev_uinput_write_event(clone_, EV_SYN, SYN_REPORT, 0);
    const int uinput = libevdev_uinput_get_fd(clone_);
    libevdev_uinput_destroy(clone_);
    ::close(uinput);  // opened here, not by libevdev, so closed here too
  }
  if (device_ != nullptr) {
    if (grabbed_) libevdev_grab(device_, LIBEVDEV_UNGRAB);
    libevdev_free(device_);
  }
  if (fd_ >= 0) ::close(fd_);
}

int EvdevKeyboard::CloneFd() const { return clone_ != nullptr ? libevdev_uinput_get_fd(clone_) : -1; }

void EvdevKeyboard::LearnKeymap() {
  // The kernel's table from HID usage to key code, entry by entry: it names
  // the usage of a key whose change comes without its scan code (after the
  // kernel dropped events and libevdev made up the difference).
  for (unsigned index = 0; index < 4096; ++index) {
    input_keymap_entry entry{};
    entry.flags = INPUT_KEYMAP_BY_INDEX;
    entry.index = static_cast<__u16>(index);
    entry.len = sizeof entry.scancode;
    if (::ioctl(fd_, EVIOCGKEYCODE_V2, &entry) != 0) break;
    if (entry.len != 4 || entry.keycode == KEY_RESERVED) continue;
    std::uint32_t usage = 0;
    std::memcpy(&usage, entry.scancode, sizeof usage);
    usage_of_.emplace(entry.keycode, usage);
  }
}

bool EvdevKeyboard::AnyKeyDown() const {
  std::array<unsigned char, KEY_MAX / 8 + 1> keys{};
  if (::ioctl(fd_, EVIOCGKEY(sizeof keys), keys.data()) < 0) return false;
  for (unsigned char byte : keys) {
    if (byte != 0) return true;
  }
  return false;
}

void EvdevKeyboard::TryGrab() {
  if (grabbed_ || AnyKeyDown()) return;
  if (libevdev_grab(device_, LIBEVDEV_GRAB) != 0) return;
  // A key that went down between the test and the grab went to the desktop
  // from the keyboard itself; its release must go the same way.
  if (AnyKeyDown()) {
    libevdev_grab(device_, LIBEVDEV_UNGRAB);
    return;
  }
  grabbed_ = true;
}

void EvdevKeyboard::WriteToClone(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  frame_.push_back({type, code, value});
}

void EvdevKeyboard::Flush() {
  if (frame_.empty()) return;
  for (const auto& e : frame_) {
    libevdev_uinput_write_event(clone_, static_cast<unsigned>(e[0]), static_cast<unsigned>(e[1]), e[2]);
  }
  libevdev_uinput_write_event(clone_, EV_SYN, SYN_REPORT, 0);
  frame_.clear();
}

void EvdevKeyboard::Handle(const input_event& event, const Decide& decide) {
  if (!grabbed_) {
    // The desktop reads the keyboard itself until the grab: nothing to
    // report or pass on. The grab comes at the end of a frame with no key
    // down.
    if (event.type == EV_SYN && event.code == SYN_REPORT) TryGrab();
    return;
  }
  switch (event.type) {
    case EV_SYN:
      if (event.code == SYN_REPORT) {
        Flush();
        pending_scan_ = -1;
      }
      return;
    case EV_MSC:
      if (event.code == MSC_SCAN) {
        pending_scan_ = static_cast<std::uint32_t>(event.value);
        return;  // goes out with its key, if the key does
      }
      break;
    case EV_KEY: {
      const std::int64_t scan = std::exchange(pending_scan_, -1);
      const unsigned code = event.code;
      std::uint32_t usage = 0;
      if (scan >= 0) {
        usage = static_cast<std::uint32_t>(scan);
        usage_of_[code] = usage;
      } else if (auto it = usage_of_.find(code); it != usage_of_.end()) {
        usage = it->second;
      }
      // A repeat goes where its press went; the filter is not asked again.
      if (event.value == 2) {
        if (down_on_clone_.count(code) != 0) WriteToClone(EV_KEY, static_cast<std::uint16_t>(code), 2);
        return;
      }
      const bool pressed = event.value != 0;
      bool forward = true;
      if (usage != 0) {
        forward = decide({static_cast<std::uint16_t>(usage >> 16), static_cast<std::uint16_t>(usage & 0xFFFF),
                          pressed});
      }
      if (!forward) return;
      if (scan >= 0) WriteToClone(EV_MSC, MSC_SCAN, static_cast<std::int32_t>(scan));
      WriteToClone(EV_KEY, static_cast<std::uint16_t>(code), event.value);
      if (pressed) {
        down_on_clone_.insert(code);
      } else {
        down_on_clone_.erase(code);
      }
      return;
    }
    default:
      break;
  }
  WriteToClone(event.type, event.code, event.value);
}

bool EvdevKeyboard::OnReadable(const Decide& decide) {
  input_event event{};
  unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
  for (;;) {
    const int rc = libevdev_next_event(device_, flags, &event);
    if (rc == LIBEVDEV_READ_STATUS_SYNC) {
      // The kernel dropped events: libevdev hands out the difference
      // between the state it knew and the device's, key by key, before the
      // normal events go on.
      if (flags == LIBEVDEV_READ_FLAG_NORMAL) {
        flags = LIBEVDEV_READ_FLAG_SYNC;
        frame_.clear();
        pending_scan_ = -1;
        continue;
      }
      Handle(event, decide);
      continue;
    }
    if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
      Handle(event, decide);
      continue;
    }
    if (rc == -EAGAIN) {
      if (flags == LIBEVDEV_READ_FLAG_SYNC) {
        flags = LIBEVDEV_READ_FLAG_NORMAL;  // synced; back to the normal events
        Flush();
        continue;
      }
      return true;
    }
    if (rc == -EINTR) continue;
    return false;  // ENODEV: unplugged
  }
}

void EvdevKeyboard::OnCloneReadable() {
  const int fd = CloneFd();
  input_event event{};
  for (;;) {
    const ssize_t got = ::read(fd, &event, sizeof event);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof event)) return;
    if (event.type != EV_LED) continue;
    input_event led{};
    led.type = EV_LED;
    led.code = event.code;
    led.value = event.value;
    [[maybe_unused]] const ssize_t written = ::write(fd_, &led, sizeof led);
  }
}

}  // namespace kb::keyd
