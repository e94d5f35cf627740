#include <mutex>

#include "platform/os/platform_hid.h"

namespace kb::os {
namespace {

// Until the hidraw implementation lands, Linux sees no HID interfaces: every
// search comes back empty and the callers report the keyboard as not found.
class NoHidSystem final : public HidSystem {
 public:
  std::optional<std::vector<HidInterfaceEntry>> EnumerateInterfaces() override {
    return std::vector<HidInterfaceEntry>{};
  }
  HidPathList ListInterfacePaths() override { return {}; }
  HidOpenResult Open(std::string_view /*path*/, HidOpenMode /*mode*/) override {
    return {nullptr, 2};  // not found
  }
};

// A process-local stand-in for the system-wide gate: nothing else on this
// machine takes it yet.
class ProcessGate final : public NamedGate {
 public:
  bool WaitAndRelease(std::string_view /*name*/) override {
    std::lock_guard lock(mutex_);
    return true;
  }

 private:
  std::mutex mutex_;
};

}  // namespace

HidSystem& PlatformHidSystem() {
  static NoHidSystem system;
  return system;
}

NamedGate& PlatformNamedGate() {
  static ProcessGate gate;
  return gate;
}

}  // namespace kb::os
