#pragma once
// Limits of the numbers typed into the macro dialog. Larger values were
// stored saturated (a delay of 9999999999 ms became 4294967295) and meant
// a macro that never ends in practice; a value beyond a limit is taken as
// the limit and the dialog says so.
#include <QString>

#include <cstdint>

namespace kb::ui {
class SWindow;
}

namespace kb::macros {

inline constexpr std::uint32_t kMaxDelayMs = 3'600'000;  // one hour
inline constexpr std::int32_t kMaxRepeat = 9999;

inline constexpr char kDelayLimitText[] = "A delay is at most 3600000 ms (one hour); it was set to that.";
inline constexpr char kRepeatLimitText[] = "A macro repeats at most 9999 times; the count was set to that.";

// The decimal number at the start of `text` (leading blanks skipped),
// clamped to 0 .. max; `clamped` tells whether it was beyond. No digits: 0.
struct FieldNumber {
  std::uint32_t value = 0;
  bool clamped = false;
  bool read = false;  // digits were found
};
FieldNumber ReadFieldNumber(const QString& text, std::uint32_t max);

// Says `text` (translated) in the notice strip of the field's window.
void TellLimit(ui::SWindow* field, const char* text);

}  // namespace kb::macros
