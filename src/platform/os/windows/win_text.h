#pragma once
// Text and handles for the Windows layer: the rest of the system speaks
// UTF-8, Windows speaks UTF-16, and every conversion happens here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kb::os::win {

// UTF-8 to UTF-16 and back; malformed sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// True when `text` holds a NUL: such a name would be cut short by the
// system and reach another file than the one meant.
inline bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The system's own words for an error code, on one line, without the
// closing full stop; "error N" when the system has none.
std::string ErrorText(std::uint32_t error);

// An owned kernel handle, closed on destruction. Both "no handle" values
// (null and INVALID_HANDLE_VALUE) count as none.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(HANDLE handle = nullptr) {
    if (*this) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A manual-reset event, unsignalled; none when it cannot be created.
UniqueHandle MakeManualResetEvent();

}  // namespace kb::os::win
