#pragma once
#include <cstdint>

namespace kb::HidUsbFilter {

// A client of the key event monitor. Returning non-zero consumes the event:
// older clients do not see it.
class IMonitorProxy {
 public:
  virtual ~IMonitorProxy() = default;
  virtual int OnKeyEvent(std::uint16_t page, std::uint16_t usage, bool pressed) = 0;
};

// Forwards the event call to a member function of an owner.
template <class T>
class MonitorProxy final : public IMonitorProxy {
 public:
  using Member = int (T::*)(std::uint16_t page, std::uint16_t usage, bool pressed);

  MonitorProxy(T* owner, Member member) : owner_(owner), member_(member) {}

  int OnKeyEvent(std::uint16_t page, std::uint16_t usage, bool pressed) override {
    return (owner_->*member_)(page, usage, pressed);
  }
  bool Same(const T* owner, Member member) const { return owner_ == owner && member_ == member; }

 private:
  T* owner_;
  Member member_;
};

}  // namespace kb::HidUsbFilter
