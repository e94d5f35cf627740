#pragma once
// The service's log, which must never cost the keyboard: lines are counted
// and held back when one user or reason floods it, and written without ever
// blocking the loop that carries the keys.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace kb::keyd {

// Lets at most `burst` lines per key (a user and a reason) out in each
// window; the first line let out after others were held back says how many.
class LogLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  LogLimiter(std::size_t burst, std::chrono::seconds window, Clock now = std::chrono::steady_clock::now);

  // The line to write for `line` under `key`, or empty when it is held
  // back.
  std::string Pass(const std::string& key, const std::string& line);

 private:
  struct Window {
    std::chrono::steady_clock::time_point start;
    std::size_t sent = 0;
    std::size_t held = 0;
  };

  std::size_t burst_;
  std::chrono::seconds window_;
  Clock now_;
  std::map<std::string, Window> windows_;
};

// Writes each line to a descriptor set non-blocking, in one write: a line
// the reader has no room for (a stalled journal) is dropped and counted,
// and the next line that fits is preceded by the count.
class NonBlockingLogWriter {
 public:
  // `fd` is set non-blocking; it stays the caller's.
  explicit NonBlockingLogWriter(int fd);
  void Write(const std::string& line);
  std::size_t Dropped() const { return dropped_total_; }

 private:
  bool WriteWhole(const std::string& text);

  int fd_;
  std::size_t dropped_ = 0;
  std::size_t dropped_total_ = 0;
};

}  // namespace kb::keyd
