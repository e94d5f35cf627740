// Control requests over the Windows layer. Without the filter driver, a
// message pipe stands in for a device whose request stays pending: a
// transaction on the pipe's server end (a control request of the pipe file
// system) sends its input to the client and pends until the client
// answers, and the client's read tells the test that it was issued.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "drivers/key_event_monitor.h"
#include "platform/os/platform_drivers.h"
#include "platform/os/windows/win_device_control.h"
#include "platform/windows/child_roles.h"

namespace kb::os::win {
namespace {

// FSCTL_PIPE_TRANSCEIVE: write a message, then read the answer.
constexpr std::uint32_t kPipeTransceive = 0x0011C017;

class PipeDevice {
 public:
  PipeDevice() {
    UniqueHandle server(::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 256, 256, 0,
                                           nullptr));
    if (!server) return;
    client_.reset(::CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (client_) ::SetNamedPipeHandleState(client_.get(), &mode, nullptr, nullptr);
    handle_ = AdoptControlHandle(std::move(server));
  }
  bool ok() const { return handle_ != nullptr && static_cast<bool>(client_); }
  ControlHandle& handle() { return *handle_; }

  // The transaction's request as the client receives it: proof that it was
  // issued. Empty when the pipe broke.
  std::string Receive() {
    char buffer[256];
    DWORD read = 0;
    if (!::ReadFile(client_.get(), buffer, sizeof buffer, &read, nullptr)) return {};
    return std::string(buffer, read);
  }
  bool Answer(std::string_view answer) {
    DWORD written = 0;
    return ::WriteFile(client_.get(), answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr) &&
           written == answer.size();
  }

 private:
  std::wstring name_ = LR"(\\.\pipe\)" + test::UniqueName(L"control");
  UniqueHandle client_;
  std::unique_ptr<ControlHandle> handle_;
};

struct Transaction {
  std::string request = "ping";
  std::uint8_t answer[64] = {};
  ControlResult result;
};

// Runs a transaction on its own thread.
std::future<void> Transact(ControlHandle& handle, Transaction& t, AbortSource* abort) {
  return std::async(std::launch::async, [&handle, &t, abort] {
    const auto* in = reinterpret_cast<const std::uint8_t*>(t.request.data());
    t.result = handle.Control(kPipeTransceive, {in, t.request.size()}, t.answer, abort);
  });
}

// The limit only turns a hang into a failure; a request that ends as it
// should ends long before.
bool EndsPromptly(std::future<void>& request) {
  return request.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

TEST(WinControlHandle, ARequestCompletesWithTheDevicesAnswer) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  AbortSource abort;
  Transaction t;
  auto request = Transact(device.handle(), t, &abort);
  ASSERT_EQ(device.Receive(), "ping");
  ASSERT_TRUE(device.Answer("pong!"));
  ASSERT_TRUE(EndsPromptly(request));
  EXPECT_EQ(t.result.status, ControlStatus::kCompleted);
  ASSERT_EQ(t.result.bytes_returned, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.answer), 5), "pong!");
}

TEST(WinControlHandle, AnAbortFromAnotherThreadEndsThePendingRequest) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  AbortSource abort;
  Transaction t;
  auto request = Transact(device.handle(), t, &abort);
  ASSERT_EQ(device.Receive(), "ping");  // issued, and nobody answers
  abort.Raise();
  ASSERT_TRUE(EndsPromptly(request));
  EXPECT_EQ(t.result.status, ControlStatus::kAborted);
  // It was cancelled, not left behind: the next transaction goes through.
  abort.Clear();
  Transaction next;
  next.request = "again";
  auto second = Transact(device.handle(), next, &abort);
  ASSERT_EQ(device.Receive(), "again");
  ASSERT_TRUE(device.Answer("ok"));
  ASSERT_TRUE(EndsPromptly(second));
  EXPECT_EQ(next.result.status, ControlStatus::kCompleted);
  EXPECT_EQ(next.result.bytes_returned, 2u);
}

TEST(WinControlHandle, ARaisedAbortEndsLaterRequestsAtOnceUntilCleared) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  AbortSource abort;
  abort.Raise();
  std::uint8_t answer[8];
  EXPECT_EQ(device.handle().Control(kPipeTransceive, {}, answer, &abort).status, ControlStatus::kAborted);
  EXPECT_EQ(device.handle().Control(kPipeTransceive, {}, answer, &abort).status, ControlStatus::kAborted);
}

TEST(WinControlHandle, CloseEndsThePendingRequestAndRefusesLaterOnes) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  Transaction t;
  auto request = Transact(device.handle(), t, nullptr);
  ASSERT_EQ(device.Receive(), "ping");
  device.handle().Close();
  ASSERT_TRUE(EndsPromptly(request));
  EXPECT_EQ(t.result.status, ControlStatus::kAborted);
  std::uint8_t answer[8];
  EXPECT_EQ(device.handle().Control(kPipeTransceive, {}, answer, nullptr).status, ControlStatus::kFailed);
}

TEST(WinControlHandle, ARefusedRequestFails) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  // No such request for a pipe.
  EXPECT_EQ(device.handle().Control(0x00220000, {}, {}, nullptr).status, ControlStatus::kFailed);
}

TEST(WinControlDevices, OpensByName) {
  const std::wstring name = LR"(\\.\pipe\)" + test::UniqueName(L"open");
  UniqueHandle server(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE,
                                         1, 64, 64, 0, nullptr));
  ASSERT_TRUE(server);
  const ControlOpenResult opened = PlatformControlDevices().Open(Narrow(name), DeviceAccess::kReadWrite);
  EXPECT_NE(opened.handle, nullptr) << opened.error;
}

// Without the filter driver, its device does not exist: every open fails
// as "file not found", the monitor keeps no handle and still starts and
// stops its thread. (The machine's control devices then open the user-mode
// filter in its place: platform_winhook_test.)
TEST(WinControlDevices, TheFilterDriverIsAbsent) {
  WinControlDevices devices;
  for (const DeviceAccess access : {DeviceAccess::kRead, DeviceAccess::kWrite, DeviceAccess::kReadWrite}) {
    const ControlOpenResult opened = devices.Open(R"(\\.\vhidflt)", access);
    EXPECT_EQ(opened.handle, nullptr);
    EXPECT_EQ(opened.error, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  }
  KeyEventMonitor monitor(devices);
  monitor.OpenDevice();
  EXPECT_FALSE(monitor.DeviceOpen());
  EXPECT_TRUE(monitor.Restart());
  monitor.Stop();
}

}  // namespace
}  // namespace kb::os::win
