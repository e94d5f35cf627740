#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kbvm {

// How a HID device made from user space presents itself.
struct UhidSpec {
  std::string name;  // HID_NAME: the product string hidapi reports
  std::string phys;  // HID_PHYS: unique per device here; "/inputN" names the interface
  std::string uniq;  // HID_UNIQ: the serial number
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint32_t version = 0;
  std::vector<std::uint8_t> descriptor;
};

// What the device does with a report request.
struct UhidReply {
  enum class Kind { kAnswer, kError, kIgnore };
  Kind kind = Kind::kError;
  std::vector<std::uint8_t> data;  // kAnswer: the report, id first
};

struct UhidHandlers {
  // GET_REPORT for (report id, report type); default: an error.
  std::function<UhidReply(std::uint8_t id, std::uint8_t type)> get;
  // SET_REPORT with the report (id first); default: an error.
  std::function<UhidReply(std::uint8_t type, std::span<const std::uint8_t> report)> set;
};

// A HID device created through /dev/uhid. A thread of its own answers the
// kernel's report requests; destroying the object unplugs the device.
class UhidDevice {
 public:
  // Null (and `error` set) when the kernel refuses the device or no hidraw
  // node appears for it.
  static std::unique_ptr<UhidDevice> Create(
      const UhidSpec& spec, UhidHandlers handlers, std::string* error = nullptr,
      std::chrono::milliseconds node_wait = std::chrono::seconds(10));
  ~UhidDevice();
  UhidDevice(const UhidDevice&) = delete;
  UhidDevice& operator=(const UhidDevice&) = delete;

  const std::string& Node() const { return node_; }  // "hidraw3"
  // Sends an input report (id first when the device uses ids) to the kernel.
  bool Input(std::span<const std::uint8_t> report);
  // Output reports written to the node, id first.
  std::vector<std::vector<std::uint8_t>> Outputs() const;
  // The same once there are `count` of them, or when `patience` is spent:
  // the write to the node returns before this device's thread has read the
  // report from the kernel.
  std::vector<std::vector<std::uint8_t>> WaitForOutputs(std::size_t count, std::chrono::milliseconds patience) const;

 private:
  UhidDevice(int fd, int stop_fd, UhidHandlers handlers);
  void Run();

  int fd_;
  int stop_fd_;
  UhidHandlers handlers_;
  std::string node_;
  mutable std::mutex mutex_;
  mutable std::condition_variable outputs_changed_;
  std::vector<std::vector<std::uint8_t>> outputs_;
  std::thread thread_;
};

// The hidraw node whose HID device has this physical location; empty when
// there is none yet.
std::string HidrawNodeWithPhys(const std::string& phys);

}  // namespace kbvm
