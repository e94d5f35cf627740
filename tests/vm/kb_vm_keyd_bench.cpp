// The companion service's figures in the virtual machine (part of
// kb_vm_bench): a DirectKey record's latency from the key change on the test
// keyboard to the typed key on the virtual keyboard's evdev node; the latency
// that forwarding through the grab and the clone adds to an unbound key,
// against reading the keyboard's own node in the same run; and the service's
// processor time while no key moves.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keyd_guest.h"
#include "vm_keyboard.h"

namespace kbvm {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRecordXml[] = "/tmp/kbconfig-bench-record.xml";
constexpr char kRecords[] = R"(<?xml version="1.0"?>
<record code="7002c" play="1" type="1" repeat="1" name="Space" group="bench">
	<item code="70005" state="1" delay="0" name="B" />
</record>
)";
constexpr std::uint8_t kSpace = 0x2C, kG = 0x0A;
constexpr int kSamples = 300;

struct Spread {
  double p50 = 0, p99 = 0;
};

Spread Percentiles(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))]; };
  return {at(0.50), at(0.99)};
}

// Microseconds from `start` to the next key event of `reader`; negative
// when none came.
double Latency(EvdevReader& reader, Clock::time_point start) {
  const auto event = reader.NextKey();
  if (!event) return -1;
  return std::chrono::duration<double, std::micro>(EvdevReader::When(*event) - start).count();
}

// Key changes on the test keyboard, each timed to the next key event of
// `reader`: the press of `usage` and its release.
bool TimeKeys(VmKeyboard& keyboard, EvdevReader& reader, std::uint8_t usage, std::vector<double>& out) {
  for (int i = 0; i < kSamples; ++i) {
    for (bool down : {true, false}) {
      const auto start = Clock::now();
      if (!(down ? keyboard.Keys({usage}) : keyboard.Keys({}))) return false;
      const double us = Latency(reader, start);
      if (us < 0) return false;
      out.push_back(us);
    }
  }
  return true;
}

// The process's user and system time so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

bool RunKeydFigures() {
  PrepareKeydSocket();
  std::string error;
  auto keyboard = VmKeyboard::Plug("keydbench", &error);
  if (!keyboard || !WriteFile(kRecordXml, kRecords)) {
    std::fprintf(stderr, "kb_vm_bench: %s\n", error.c_str());
    return false;
  }
  std::vector<double> direct, forwarded, direct_key;
  {
    // The keyboard's own node, read as the desktop reads it without the
    // service.
    EvdevReader own(KeyboardNodes(keyboard->Tag()));
    if (!TimeKeys(*keyboard, own, kG, direct)) return false;
  }
  KeydProcess service;
  if (!service.WaitReady(KeyboardNodes(keyboard->Tag()).size(), &error)) {
    std::fprintf(stderr, "kb_vm_bench: %s\n", error.c_str());
    return false;
  }
  EvdevReader desktop(CloneNodes());
  EvdevReader typed(VirtualNodes());
  EngineProcess program(kRecordXml);
  if (!program.WaitLine("ready")) {
    std::fprintf(stderr, "kb_vm_bench: the program did not start\n");
    return false;
  }
  if (!TimeKeys(*keyboard, desktop, kG, forwarded) || !TimeKeys(*keyboard, typed, kSpace, direct_key)) {
    std::fprintf(stderr, "kb_vm_bench: a key went missing\n");
    return false;
  }

  // Idle: the program's wait is pending, no key moves.
  constexpr auto kIdle = std::chrono::seconds(10);
  const double before = CpuSeconds(service.Pid());
  std::this_thread::sleep_for(kIdle);
  const double after = CpuSeconds(service.Pid());

  const Spread d = Percentiles(direct), f = Percentiles(forwarded), k = Percentiles(direct_key);
  std::printf("companion service (kbconfig-keyd), %d presses and %d releases each:\n", kSamples, kSamples);
  std::printf("  DirectKey, key change to typed key   p50 %8.1f us  p99 %8.1f us\n", k.p50, k.p99);
  std::printf("  unbound key, keyboard's own node     p50 %8.1f us  p99 %8.1f us\n", d.p50, d.p99);
  std::printf("  unbound key, through the clone       p50 %8.1f us  p99 %8.1f us\n", f.p50, f.p99);
  std::printf("  added by forwarding                  p50 %8.1f us  p99 %8.1f us\n", f.p50 - d.p50, f.p99 - d.p99);
  std::printf("  service CPU while idle (%lld s)       %.3f %% of a core\n",
              static_cast<long long>(kIdle.count()), (after - before) / static_cast<double>(kIdle.count()) * 100.0);
  return true;
}

}  // namespace kbvm
