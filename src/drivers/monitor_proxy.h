#pragma once
#include <cstdint>

namespace kb::HidUsbFilter {

// A client of the key event monitor. Returning non-zero consumes the event:
// older clients do not see it.
class IMonitorProxy {
 public:
  virtual ~IMonitorProxy() = default;
  virtual int OnKeyEvent(std::uint16_t page, std::uint16_t usage, bool pressed) = 0;
  // The filter's device went away under the monitor (its driver or service
  // stopped, or dropped this program): no release of a key held now will
  // come. Every client hears it.
  virtual void OnDeviceLost() {}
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
  // Owners that hold something while keys are down (playback) let go of it.
  void OnDeviceLost() override {
    if constexpr (requires(T& owner) { owner.OnFilterLost(); }) owner_->OnFilterLost();
  }
  bool Same(const T* owner, Member member) const { return owner_ == owner && member_ == member; }

 private:
  T* owner_;
  Member member_;
};

}  // namespace kb::HidUsbFilter
