/*
 * Builds a live service for tests. A fresh temporary folder holds the socket, and a SocketServer
 * runs over the member stage and policy, with hooks that record releases, log lines and accepted
 * output reports under mutex_. The event loop runs on a thread of its own. Recorded data is read
 * back as copies under the lock, and key injection runs on the loop through OnLoop.
 */
#include "in_process_service.h"

#include <unistd.h>

#include <atomic>

#include "contracts/virtual_keyboard_reports.h"

namespace kb::keyd::testing {

namespace {
// The name joins the process id with a counter shared by the whole process, so services in one
// process or in parallel test processes get separate folders. Any leftover folder of that name is
// removed first.
std::filesystem::path NewFolder() {
  static std::atomic<int> count{0};
  auto folder = std::filesystem::temp_directory_path() /
                ("kbkeyd-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}
}  // namespace

InProcessService::InProcessService(SocketServer::Limits limits)
    : folder_(NewFolder()), socket_path_((folder_ / "keyd.sock").string()) {
  SocketServer::Hooks hooks;
  hooks.filter_released = [this] {
    std::lock_guard lock(mutex_);
    ++released_;
  };
  hooks.log = [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    log_.push_back(line);
  };
  hooks.output_report = [this](std::span<const std::uint8_t> report) {
    // A report InputReportFor rejects is neither recorded nor accepted; the server is told false.
    if (!InputReportFor(report)) return false;
    std::lock_guard lock(mutex_);
    typed_.emplace_back(report.begin(), report.end());
    return true;
  };
  server_ = std::make_unique<SocketServer>(loop_, stage_, policy_, std::move(hooks), limits);
  listening_ = server_->Listen(socket_path_, nullptr);
  thread_ = std::thread([this] { loop_.Run(); });
}

InProcessService::~InProcessService() {
  // The loop thread is stopped and joined before the server is destroyed.
  loop_.Stop();
  thread_.join();
  server_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void InProcessService::InjectKey(const KeyChange& change) {
  OnLoop([&] {
    // Only changes that server_->Key lets through count as reaching the desktop. OnLoop blocks
    // until the loop has run this.
    if (server_->Key(change)) {
      std::lock_guard lock(mutex_);
      reached_.push_back(change);
    }
    return 0;
  });
}

std::vector<KeyChange> InProcessService::ReachedDesktop() {
  std::lock_guard lock(mutex_);
  return reached_;
}

int InProcessService::FilterReleasedCount() {
  std::lock_guard lock(mutex_);
  return released_;
}

std::vector<std::vector<std::uint8_t>> InProcessService::Typed() {
  std::lock_guard lock(mutex_);
  return typed_;
}

std::vector<std::string> InProcessService::Log() {
  std::lock_guard lock(mutex_);
  return log_;
}

}  // namespace kb::keyd::testing
