// Figures of the real Linux HID layer in the virtual machine (run with
// scripts/vm-test.sh --bench): enumeration time with 20 HID devices present,
// and the feature report round trip through the layer against a bare hidapi
// call on the same node in the same run; then the companion service's
// (kb_vm_keyd_bench.cpp).
#include <hidapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/platform_hid.h"
#include "uhid_device.h"
#include "vm_keyboard.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Spread {
  double p50, p99;
};

// The samples come by value, so sorting leaves the caller's vector alone; the index truncates q
// times n-1, so with 30 samples p50 is element 14 (14.5) and p99 element 28 (28.71).
Spread Percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
  return {at(0.50), at(0.99)};
}

}  // namespace

namespace kbvm {
// Defined in the companion bench; it plugs its own keyboard and reports its own success.
bool RunKeydFigures();  // kb_vm_keyd_bench.cpp
}

int main() {
  std::string error;
  auto keyboard = kbvm::VmKeyboard::Plug("bench", &error);
  if (!keyboard) {
    std::fprintf(stderr, "kb_vm_bench: %s\n", error.c_str());
    return 1;
  }
  // The keyboard has two nodes; 18 more devices make 20.
  std::vector<std::unique_ptr<kbvm::UhidDevice>> others;
  for (int i = 0; i < 18; ++i) {
    auto mouse = kbvm::PlugMouse("bench" + std::to_string(i), &error);
    if (!mouse) {
      std::fprintf(stderr, "kb_vm_bench: %s\n", error.c_str());
      return 1;
    }
    others.push_back(std::move(mouse));
  }

  kb::os::HidSystem& hid = kb::os::PlatformHidSystem();
  constexpr int kEnumerations = 30;
  std::vector<double> enumerate, bare_enumerate;
  std::size_t paths = 0;
  // Each run times the layer and then bare hidapi back to back on the same device set; paths keeps
  // the last run's count, 0 if the layer's enumeration failed.
  for (int i = 0; i < kEnumerations; ++i) {
    auto start = Clock::now();
    auto entries = hid.EnumerateInterfaces();
    enumerate.push_back(Micros(Clock::now() - start));
    paths = entries ? entries->size() : 0;
    start = Clock::now();
    hid_device_info* list = hid_enumerate(0, 0);
    bare_enumerate.push_back(Micros(Clock::now() - start));
    hid_free_enumeration(list);
  }
  const Spread e = Percentiles(enumerate);
  const Spread b = Percentiles(bare_enumerate);
  std::printf("enumeration, 20 HID devices (%zu interface paths), %d runs:\n", paths, kEnumerations);
  std::printf("  layer        p50 %8.0f us  p99 %8.0f us\n", e.p50, e.p99);
  std::printf("  bare hidapi  p50 %8.0f us  p99 %8.0f us\n", b.p50, b.p99);

  // The layer is opened through a Windows-style interface path with the control node embedded,
  // while hidapi opens the same node by its /dev path.
  const std::string path = "\\\\?\\hid#vid_258a&pid_0049&mi_01&col02#" + keyboard->ControlNode() +
                           "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  auto opened = hid.Open(path, kb::os::HidOpenMode::kOverlapped);
  hid_device* bare = hid_open_path(("/dev/" + keyboard->ControlNode()).c_str());
  if (!opened.handle || !bare) {
    std::fprintf(stderr, "kb_vm_bench: cannot open the keyboard\n");
    return 1;
  }
  constexpr int kRoundTrips = 2000;
  std::vector<double> layer, direct;
  // Byte 0 is report id 7, restored after each call because the reply is read into the same
  // buffer.
  unsigned char report[8] = {7};
  bool ok = true;
  for (int i = 0; i < kRoundTrips; ++i) {
    auto start = Clock::now();
    // ok is combined after the call, so one failure never skips the later calls.
    ok = opened.handle->GetFeature(std::span<std::uint8_t>(report, 8)) && ok;
    layer.push_back(Micros(Clock::now() - start));
    report[0] = 7;
    start = Clock::now();
    // hidapi returns the byte count, which must fill all 8 bytes.
    ok = hid_get_feature_report(bare, report, sizeof report) == 8 && ok;
    direct.push_back(Micros(Clock::now() - start));
    report[0] = 7;
  }
  hid_close(bare);
  const Spread l = Percentiles(layer);
  const Spread d = Percentiles(direct);
  std::printf("feature report round trip (8 bytes, uhid answering), %d each, interleaved:\n", kRoundTrips);
  std::printf("  layer        p50 %8.1f us  p99 %8.1f us\n", l.p50, l.p99);
  std::printf("  bare hidapi  p50 %8.1f us  p99 %8.1f us\n", d.p50, d.p99);
  // A ratio above 1 means the layer is slower than the direct call.
  std::printf("  ratio        p50 %8.2fx    p99 %8.2fx\n", l.p50 / d.p50, l.p99 / d.p99);
  if (!ok) std::fprintf(stderr, "kb_vm_bench: some transfers failed\n");
  keyboard->TakeWire();
  keyboard.reset();
  // All these HID devices are removed before the companion figures start.
  others.clear();
  const bool keyd = kbvm::RunKeydFigures();
  // Exits with 1 if any transfer or the companion figures failed.
  return ok && keyd ? 0 : 1;
}
