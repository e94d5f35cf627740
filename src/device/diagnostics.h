#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace kb::device {

// Receives the device searches' diagnostic lines, each exactly as formatted
// (trailing newline included). Never shown in the interface.
using DiagnosticSink = std::function<void(std::string_view text)>;

// Writes every line to the standard output, as the searches always have.
DiagnosticSink StdoutDiagnostics();

// Discards everything (for callers that want silence).
DiagnosticSink NullDiagnostics();

// printf-style formatting into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kb::device
