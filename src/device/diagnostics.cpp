/*
 * Diagnostic sinks that either print each line to standard output and flush it, or discard it,
 * plus printf-style formatting into a std::string.
 */
#include "device/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace kb::device {

DiagnosticSink StdoutDiagnostics() {
  return [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
}

DiagnosticSink NullDiagnostics() {
  return [](std::string_view) {};
}

std::string FormatText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list measure;
  // vsnprintf consumes its va_list, so the size is measured on a copy and args stays usable for
  // the real write.
  va_copy(measure, args);
  const int size = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  // A size of 0, or a negative result on error, leaves the string empty.
  if (size > 0) {
    // One extra byte for vsnprintf's terminating NUL, which is trimmed afterwards.
    text.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(size));
  }
  va_end(args);
  return text;
}

}  // namespace kb::device
