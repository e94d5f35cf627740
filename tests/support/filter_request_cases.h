/*
 * Defines table-driven cases for the key filter's control protocol, plus a runner that plays any
 * case against a FilterUnderTest. A case lists steps: injected key changes, raw control requests
 * with an expected status, and waits that must complete with a given event. It also lists the keys
 * that must have reached the desktop by its end. Steps run strictly in order, so each wait reads
 * an event queued by an earlier key step, and a bind or capture affects only keys injected after
 * it. The filter_steps helpers build the common steps, FilterRequestCases holds the cases and
 * RunFilterCase executes one.
 */
#pragma once
// The request cases every filter passes: the simulated filter driver, the
// Linux companion service (through its socket) and the Windows hook filter
// run this same table, so they cannot drift apart.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "contracts/filter_protocol.h"
#include "platform/os/device_control.h"

namespace kb::testing {

// A key change, as the keyboard made it and as it reached the desktop.
struct FilterKey {
  // The page is one byte and the usage two; in the cases, the KeyCode 0x70004 matches page 0x07
  // with usage 0x04.
  std::uint8_t page = 0;
  std::uint16_t usage = 0;
  bool pressed = false;
  // The defaulted comparison lets ReachedDesktop's list be compared directly with a case's
  // expected list.
  friend bool operator==(const FilterKey&, const FilterKey&) = default;
};

// Lets gtest print a mismatch in hex, as "7:4 down" for a.
inline void PrintTo(const FilterKey& k, std::ostream* os) {
  *os << std::hex << int(k.page) << ":" << k.usage << (k.pressed ? " down" : " up");
}

// A filter under test, with a read+write handle open on it.
class FilterUnderTest {
 public:
  virtual ~FilterUnderTest() = default;
  // The same handle serves both requests and waits for a whole case.
  virtual os::ControlHandle& Handle() = 0;
  // The keyboard reports a change; returns once the filter has taken it.
  virtual void InjectKey(FilterKey key) = 0;
  // Every key change that passed the filter, in order; it is checked once, at the end of a case.
  virtual std::vector<FilterKey> ReachedDesktop() = 0;
};

struct FilterStep {
  enum class Kind { kRequest, kKey, kWait };
  Kind kind = Kind::kRequest;
  // Used only by kRequest; kWait always sends IOCTL_WAIT_KEY_EVENT and kKey sends nothing.
  std::uint32_t code = 0;
  std::vector<std::uint8_t> input;
  // Size of the zeroed output buffer for kRequest only; kWait sizes its buffer to KeyEventRecord.
  std::size_t output_size = 0;
  // Checked only for kRequest; a kWait must complete.
  os::ControlStatus expect = os::ControlStatus::kCompleted;
  FilterKey key;  // kKey: injected; kWait: the event the wait completes with
};

struct FilterCase {
  const char* what = "";
  std::vector<FilterStep> steps;
  std::vector<FilterKey> reached;  // what the desktop got, in order
};

inline void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.what; }

// Fills a zeroed table of full size with each code's entry at consecutive kSize offsets from the
// start. The bytes after the last entry stay zero, so Bind({}) sends an all-zero full-size table.
inline std::vector<std::uint8_t> BoundTable(std::initializer_list<KeyCode> codes) {
  std::vector<std::uint8_t> table(kBoundKeyTableBytes, 0);
  std::size_t at = 0;
  for (KeyCode code : codes) {
    const auto entry = BoundKeyEntry::FromKeyCode(code).ToBytes();
    std::copy(entry.begin(), entry.end(), table.begin() + static_cast<std::ptrdiff_t>(at));
    at += BoundKeyEntry::kSize;
  }
  return table;
}

namespace filter_steps {

inline FilterStep Bind(std::initializer_list<KeyCode> codes) {
  // A full-length table, unlike the short clearing table of kBoundKeyClearBytes used in one case.
  return {FilterStep::Kind::kRequest, IOCTL_SET_BOUND_KEYS, BoundTable(codes), 0, os::ControlStatus::kCompleted, {}};
}
inline FilterStep Raw(std::uint32_t code, std::vector<std::uint8_t> input, os::ControlStatus expect,
                      std::size_t output_size = 0) {
  return {FilterStep::Kind::kRequest, code, std::move(input), output_size, expect, {}};
}
// A four-byte zero value; the two-byte form is refused in one case.
inline FilterStep Capture() { return Raw(IOCTL_CAPTURE_REQUEST, {0, 0, 0, 0}, os::ControlStatus::kCompleted); }
inline FilterStep ResetFirst() { return Raw(IOCTL_RESET_FIRST, {}, os::ControlStatus::kCompleted); }
inline FilterStep ResetSecond() { return Raw(IOCTL_RESET_SECOND, {}, os::ControlStatus::kCompleted); }
inline FilterStep Key(FilterKey key) { return {FilterStep::Kind::kKey, 0, {}, 0, os::ControlStatus::kCompleted, key}; }
// A wait that completes at once with `event`, reported earlier.
inline FilterStep Wait(FilterKey event) {
  // output_size is recorded, but RunFilterCase sizes the wait buffer itself.
  return {FilterStep::Kind::kWait, IOCTL_WAIT_KEY_EVENT, {}, KeyEventRecord::kSize, os::ControlStatus::kCompleted, event};
}
// The report of a key that is neither bound nor captured: only that some key
// went down or up.
inline FilterKey Unnamed(bool pressed) { return {kAnonymousKeyPage, kAnonymousKeyUsage, pressed}; }

}  // namespace filter_steps

inline std::vector<FilterCase> FilterRequestCases() {
  using namespace filter_steps;
  using os::ControlStatus;
  const FilterKey a{0x07, 0x04, true}, a_up{0x07, 0x04, false};
  const FilterKey b{0x07, 0x05, true}, b_up{0x07, 0x05, false};
  const FilterKey mute{0x0C, 0xE2, true}, mute_up{0x0C, 0xE2, false};
  const FilterKey page_c_a{0x0C, 0x04, true};
  // The case "an entry without flags binds nothing" relies on byte 3 of this one entry being
  // zeroed.
  std::vector<std::uint8_t> unflagged = BoundTable({0x70004});
  unflagged[3] = 0;
  // One byte over the full table size; the filter must refuse it and keep the table already set.
  std::vector<std::uint8_t> oversized(kBoundKeyTableBytes + 1, 0);
  // A release follows its press: once the press has passed, the release passes even after binding,
  // and once the press was kept, the release stays kept even after unbinding. A release whose
  // press was never seen reaches the desktop, and it is named if bound. Waits come after the keys
  // and read the oldest queued event first.
  return {
      {"nothing bound: every key passes and is reported in order, without naming it",
       {Key(a), Key(b), Key(a_up), Wait(Unnamed(true)), Wait(Unnamed(true)), Wait(Unnamed(false))},
       {a, b, a_up}},
      {"a bound key is kept from the desktop and named, others pass unnamed",
       {Bind({0x70004}), Key(a), Key(b), Key(mute), Key(a_up), Wait(a), Wait(Unnamed(true)), Wait(Unnamed(true)),
        Wait(a_up)},
       {b, mute}},
      {"a media key can be bound too, and is named",
       {Bind({0xC00E2}), Key(mute), Key(mute_up), Key(a), Wait(mute), Wait(mute_up), Wait(Unnamed(true))},
       {a}},
      {"matching (and naming) takes the page as well as the usage",
       {Bind({0x70004}), Key(page_c_a), Key(a), Wait(Unnamed(true)), Wait(a)},
       {page_c_a}},
      {"an entry without flags binds nothing",
       {Raw(IOCTL_SET_BOUND_KEYS, unflagged, ControlStatus::kCompleted), Key(a)},
       {a}},
      {"a later table replaces the earlier one",
       {Bind({0x70004}), Bind({0x70005}), Key(a), Key(b)},
       {a}},
      {"the short clearing table unbinds every key",
       {Bind({0x70004}), Raw(IOCTL_SET_BOUND_KEYS, std::vector<std::uint8_t>(kBoundKeyClearBytes, 0),
                             ControlStatus::kCompleted),
        Key(a)},
       {a}},
      {"a table longer than 1024 bytes is refused and the old one stays",
       {Bind({0x70004}), Raw(IOCTL_SET_BOUND_KEYS, oversized, ControlStatus::kFailed), Key(a), Key(b)},
       {b}},
      {"capture keeps every key until a reset, and names each",
       {Capture(), Key(a), Key(mute), Key(b), Wait(a), Wait(mute), Wait(b)},
       {}},
      {"after a reset ends capture, unbound keys go unnamed again",
       {Bind({0x70004}), Capture(), Key(b), Key(b_up), ResetFirst(), Key(b), Key(a), Wait(b), Wait(b_up),
        Wait(Unnamed(true)), Wait(a)},
       {b}},
      {"a release is named as its press was, even after unbinding",
       {Bind({0x70004}), Key(a), Bind({}), Key(a_up), Key(a), Wait(a), Wait(a_up), Wait(Unnamed(true))},
       {a}},
      {"a key pressed before capture is released unnamed",
       {Key(b), Capture(), Key(b_up), Wait(Unnamed(true)), Wait(Unnamed(false))},
       {b, b_up}},
      {"a release of a bound key whose press was never seen is named",
       {Bind({0x70004}), Key(a_up), Key(b_up), Wait(a_up), Wait(Unnamed(false))},
       {a_up, b_up}},
      {"the first reset ends capture",
       {Bind({0x70005}), Capture(), Key(a), Key(a_up), ResetFirst(), Key(a), Key(b)},
       {a}},
      {"the second reset ends capture too",
       {Capture(), Key(b), Key(b_up), ResetSecond(), Key(b)},
       {b}},
      {"a capture request without its value is refused",
       {Raw(IOCTL_CAPTURE_REQUEST, {0, 0}, ControlStatus::kFailed), Key(a)},
       {a}},
      {"a release follows its press to the desktop after the key is bound",
       {Key(a), Bind({0x70004}), Key(a_up), Key(a)},
       {a, a_up}},
      {"a release stays kept when its press was kept, even after unbinding",
       {Bind({0x70004}), Key(a), Bind({}), Key(a_up), Key(a)},
       {a}},
      {"a release after capture follows its press",
       {Key(b), Capture(), Key(b_up), Key(a), Key(a_up)},
       {b, b_up}},
      {"a release whose press was never seen reaches the desktop",
       {Bind({0x70004}), Key(a_up)},
       {a_up}},
      {"an unknown request is refused",
       {Raw(0x226000, {}, ControlStatus::kFailed), Raw(0x22A004, {1, 2, 3, 4}, ControlStatus::kFailed)},
       {}},
      {"a wait without room for the event is refused",
       {Raw(IOCTL_WAIT_KEY_EVENT, {}, ControlStatus::kFailed, 2), Key(a), Wait(Unnamed(true))},
       {a}},
  };
}

// Runs the steps in order and checks the desktop list last. A failed ASSERT on a wait returns from
// this function, so the later steps and the desktop check are skipped.
inline void RunFilterCase(FilterUnderTest& filter, const FilterCase& c) {
  for (const FilterStep& step : c.steps) {
    switch (step.kind) {
      case FilterStep::Kind::kKey:
        filter.InjectKey(step.key);
        break;
      case FilterStep::Kind::kRequest: {
        // Only the status is checked for requests, not the output bytes or bytes_returned.
        std::vector<std::uint8_t> out(step.output_size, 0);
        const auto result = filter.Handle().Control(step.code, step.input, out, nullptr);
        EXPECT_EQ(result.status, step.expect) << "request " << std::hex << step.code;
        break;
      }
      case FilterStep::Kind::kWait: {
        std::array<std::uint8_t, KeyEventRecord::kSize> out{};
        const auto result = filter.Handle().Control(IOCTL_WAIT_KEY_EVENT, {}, out, nullptr);
        ASSERT_EQ(result.status, os::ControlStatus::kCompleted);
        EXPECT_EQ(result.bytes_returned, out.size());
        // KeyEventRecord lists usage, then page, then pressed, so a wait for a expects {0x04,
        // 0x07, true}.
        EXPECT_EQ(KeyEventRecord::FromBytes(out), (KeyEventRecord{step.key.usage, step.key.page, step.key.pressed}));
        break;
      }
    }
  }
  EXPECT_EQ(filter.ReachedDesktop(), c.reached);
}

}  // namespace kb::testing
