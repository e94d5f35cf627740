#include "keyd/service_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kb::keyd {

LogLimiter::LogLimiter(std::size_t burst, std::chrono::seconds window, Clock now)
    : burst_(burst), window_(window), now_(std::move(now)) {}

std::string LogLimiter::Pass(const std::string& key, const std::string& line) {
  const auto now = now_();
  auto [it, fresh] = windows_.try_emplace(key, Window{now});
  Window& window = it->second;
  std::string prefix;
  if (!fresh && now - window.start >= window_) {
    if (window.held != 0) {
      // Appended, not "literal" + string: GCC 12 warns falsely (-Wrestrict)
      // at -O3.
      prefix.append("(").append(std::to_string(window.held)).append(" more like the next were not logged) ");
    }
    window = Window{now};
  }
  if (window.sent >= burst_) {
    ++window.held;
    return {};
  }
  ++window.sent;
  // Keys whose window ended long ago would pile up with a flood of users.
  if (windows_.size() > 4096) {
    std::erase_if(windows_,
                  [&](const auto& entry) { return now - entry.second.start >= window_ && entry.first != key; });
  }
  return prefix.append(line);
}

NonBlockingLogWriter::NonBlockingLogWriter(int fd) : fd_(fd) {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

bool NonBlockingLogWriter::WriteWhole(const std::string& text) {
  for (;;) {
    const ssize_t written = ::write(fd_, text.data(), text.size());
    if (written == static_cast<ssize_t>(text.size())) return true;
    if (written < 0 && errno == EINTR) continue;
    // EAGAIN, or a short write (a pipe with less room than the line): the
    // rest is dropped with the line.
    return false;
  }
}

void NonBlockingLogWriter::Write(const std::string& line) {
  if (dropped_ != 0) {
    std::string note = "kbconfig-keyd: ";
    note.append(std::to_string(dropped_)).append(" log lines dropped (the log was not read)\n");
    if (!WriteWhole(note)) {
      ++dropped_;
      ++dropped_total_;
      return;
    }
    dropped_ = 0;
  }
  std::string text = "kbconfig-keyd: ";
  text.append(line).append("\n");
  if (!WriteWhole(text)) {
    ++dropped_;
    ++dropped_total_;
  }
}

}  // namespace kb::keyd
