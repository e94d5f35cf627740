// The program's engine without its window, for the virtual machine test: the
// driver set-up, the key event monitor on the machine's filter device (the
// companion service's socket) and the playback engine over a record.xml,
// started the way the main window starts them.
//   kb_vm_program RECORD_XML
// Prints "ready" once the monitor runs with the table of bound keys sent.
// Commands on standard input, one a line, each answered by its own name:
// "capture" sends a capture request, "reset" restarts the monitor (which
// ends a capture), "listen" prints from then on every key change the
// program hears from the filter, as "heard PAGE:USAGE:PRESSED" in hex (what
// the program could know of the keys typed). Ends at the end of its input.
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>

#include "drivers/drivers_platform.h"
#include "drivers/key_event_monitor.h"
#include "keys/key_record_store.h"
#include "platform/os/platform_drivers.h"
#include "playback/key_monitor_start.h"
#include "playback/playback_engine.h"

namespace {

// A client older than the engine's (registered first), so it hears every
// change the engine leaves on; it never consumes one.
struct Listener {
  std::atomic<bool> on{false};
  int OnKeyEvent(std::uint16_t page, std::uint16_t usage, bool pressed) {
    if (on) {
      std::printf("heard %x:%x:%d\n", page, usage, pressed ? 1 : 0);
      std::fflush(stdout);
    }
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kb_vm_program RECORD_XML\n");
    return 2;
  }
  kb::KeyRecordStore records;
  if (!records.Load(argv[1])) {
    std::fprintf(stderr, "kb_vm_program: cannot read %s\n", argv[1]);
    return 2;
  }
  if (!kb::DriverSetup()) {
    std::fprintf(stderr, "kb_vm_program: no virtual keyboard\n");
    return 3;
  }
  kb::KeyEventMonitor monitor(kb::os::PlatformControlDevices());
  kb::PlaybackEngine engine(records, kb::GetVHidev());
  Listener listener;
  const kb::MonitorRegistration listening = monitor.Register(&listener, &Listener::OnKeyEvent);
  kb::MonitorRegistration registration = kb::StartKeyMonitor(monitor, engine, records);
  if (!monitor.DeviceOpen()) {
    std::fprintf(stderr, "kb_vm_program: the filter device did not open\n");
    return 4;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "capture") {
      monitor.SendCaptureRequest();
    } else if (line == "reset") {
      monitor.Restart();
    } else if (line == "listen") {
      listener.on = true;
    } else {
      continue;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  engine.Stop();
  return 0;
}
