/*
 * Simulates a keyboard's vendor control collection. A device object checks that feature reports
 * are 8 bytes with id 7, then applies set commands to shared state. Reads are answered from an
 * armed 28-byte key-table stream, and every transfer is logged with its time. The state sits
 * behind one shared_ptr and one mutex. Both the plugged device and SimKeyboard's inspection and
 * fault-injection methods therefore see the same profile, records and traffic. PlugInto and
 * UnplugFrom each rebuild the path list from the config and rely on the same paths coming out.
 */
#include "platform/os/sim/sim_keyboard.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace kb::os::sim {
namespace {

constexpr std::uint8_t kReportId = 7;
constexpr std::size_t kReportSize = 8;
constexpr int kStreamReads = 4;
constexpr std::size_t kPayload = 7;
constexpr char kHidClassSuffix[] = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Example: the default config with interface 1, collection 2, instance "7&1a2b3c" and serial 1
// yields \\?\hid#vid_258a&pid_0049&mi_01&col02#7&1a2b3c&0&0001 followed by the class suffix. A
// negative interface or collection leaves out its part.
std::string InterfacePath(const SimKeyboardConfig& c, int interface_number, int collection,
                          const char* instance, int serial) {
  char text[96];
  std::snprintf(text, sizeof text, "\\\\?\\hid#vid_%04x&pid_%04x", c.vendor_id, c.product_id);
  std::string path = text;
  if (interface_number >= 0) {
    std::snprintf(text, sizeof text, "&mi_%02x", interface_number & 0xFF);
    path += text;
  }
  if (collection >= 0) {
    std::snprintf(text, sizeof text, "&col%02x", collection & 0xFF);
    path += text;
  }
  std::snprintf(text, sizeof text, "#%s&0&%04x", instance, serial & 0xFFFF);
  return path + text + kHidClassSuffix;
}

}  // namespace

std::array<SimKeyTables, 3> SimKeyboardConfig::DefaultTables() {
  std::array<SimKeyTables, 3> tables{};
  tables[0].first = {0x29, 0x3A, 0x3B, 0x3C, 0x3D};    // Esc, F1-F4
  tables[0].second = {0x04, 0x16, 0x07, 0x1A};         // A, S, D, W
  tables[1].first = {0x3E, 0x3F};                      // F5, F6
  tables[1].second = {0x2C};                           // Space
  tables[2].second = {0x1E, 0x1F, 0x20, 0x21, 0x22};  // 1-5
  return tables;
}

SimKeyboard::Record SimDefaultLighting(int mode) {
  if (mode == 8) return {0x00, 0x00, 0x00, 0x03, 0x00};
  return {0x01, 0x01, 0x03, 0x03, 0x00};
}

struct SimKeyboard::State {
  State(const Clock& c, SimKeyboardConfig cfg, WireLog* w) : clock(c), config(std::move(cfg)), wire(w) {}

  const Clock& clock;
  SimKeyboardConfig config;
  WireLog* wire;
  mutable std::mutex mutex;
  int profile = 0;
  std::optional<int> mode;
  std::array<Record, kModeCount> records{};
  std::array<SimKeyTables, 3> tables{};
  std::array<std::uint8_t, kStreamReads * kPayload> stream{};
  int reads_left = 0;
  int fail_next = 0;
  std::size_t short_answer = 0;
  std::vector<SimTransfer> transfers;

  // Takes the tables from config. SetKeyTables also writes to config, so tables set there survive
  // a restore.
  void Restore() {
    profile = 0;
    mode.reset();
    for (int m = 0; m < kModeCount; ++m) records[m] = SimDefaultLighting(m);
    tables = config.tables;
  }

  // Places the current profile's first table at bytes 1-12 and its second at 14-25, with the
  // filler elsewhere. Arming again restarts at the first read.
  void Arm() {
    stream.fill(config.stream_filler);
    const SimKeyTables& t = tables[profile];
    std::copy(t.first.begin(), t.first.end(), stream.begin() + 1);
    std::copy(t.second.begin(), t.second.end(), stream.begin() + 14);
    reads_left = kStreamReads;
  }

  void Log(SimTransfer::Kind kind, std::span<const std::uint8_t> bytes, bool ok) {
    const auto now = clock.Now();
    transfers.push_back({now, kind, {bytes.begin(), bytes.end()}, ok});
    if (wire) {
      std::string line = kind == SimTransfer::Kind::kSetFeature ? "set " : "get ";
      line += HexBytes(bytes);
      if (!ok) line += " (rejected)";
      wire->Add(now, std::move(line));
    }
  }

  void Apply(std::span<const std::uint8_t> r) {
    switch (r[1]) {
      case 0xFC:
        // Profiles 1-3 on the wire become 0-2. A value of 0 or 4 leaves the profile as it was.
        if (r[2] >= 1 && r[2] <= 3) profile = r[2] - 1;
        break;
      case 0xF7:
        if (r[2] < kModeCount) {
          // Bytes 3-7 of the 8-byte report (five bytes) fill the record exactly.
          std::copy(r.begin() + 3, r.end(), records[r[2]].begin());
          mode = r[2];
        }
        break;
      case 0xFB:
        if (r[2] == 0x01) Arm();
        break;
      case 0xF0:
        if (r[2] == 0xAA) Restore();
        break;
      default:
        break;  // not a command this keyboard knows
    }
  }
};

class SimKeyboard::Device final : public SimHidDevice {
 public:
  explicit Device(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool OnSetFeature(std::span<const std::uint8_t> report) override {
    std::lock_guard lock(state_->mutex);
    const bool ok = Accept(report);
    if (ok) state_->Apply(report);
    state_->Log(SimTransfer::Kind::kSetFeature, report, ok);
    return ok;
  }

  bool OnGetFeature(std::span<std::uint8_t> report) override {
    std::lock_guard lock(state_->mutex);
    if (!Accept(report)) {
      state_->Log(SimTransfer::Kind::kGetFeature, report, false);
      return false;
    }
    std::array<std::uint8_t, kReportSize> answer{kReportId};
    if (state_->reads_left > 0) {
      // The offset walks the stream 7 bytes per read: with 4 reads left it is 0, then 7, 14 and
      // 21. After the fourth read, the answer is the report id followed by zeros.
      const std::size_t at = (kStreamReads - state_->reads_left) * kPayload;
      std::copy_n(state_->stream.begin() + at, kPayload, answer.begin() + 1);
      --state_->reads_left;
    }
    // With a short answer of 3, only bytes 0-2 of the caller's buffer are written and the rest
    // keep what the caller put there. Values above 8 are capped at 8, and the stream still
    // advances a full read.
    const std::size_t count = state_->short_answer ? std::min(state_->short_answer, kReportSize)
                                                   : kReportSize;
    std::copy_n(answer.begin(), count, report.begin());
    state_->Log(SimTransfer::Kind::kGetFeature, report, true);
    return true;
  }

 private:
  bool Accept(std::span<const std::uint8_t> report) {
    // A pending failure is spent on any transfer, even a malformed one. A rejected read leaves the
    // stream where it was.
    if (state_->fail_next > 0) {
      --state_->fail_next;
      return false;
    }
    return report.size() == kReportSize && report[0] == kReportId;
  }

  std::shared_ptr<State> state_;
};

// config_ is declared before state_, so it copies config before state_'s initializer moves it
// away. Reordering the members would leave config_ moved-from. Config() keeps showing the
// constructor's tables even after SetKeyTables.
SimKeyboard::SimKeyboard(const Clock& clock, SimKeyboardConfig config, WireLog* wire)
    : config_(config),
      state_(std::make_shared<State>(clock, std::move(config), wire)),
      device_(std::make_shared<Device>(state_)) {
  state_->Restore();
}

std::vector<SimHidInterface> SimKeyboard::Interfaces() const {
  std::vector<SimHidInterface> list;
  auto make = [&](std::string path, std::uint16_t page, std::uint16_t usage) {
    SimHidInterface iface;
    iface.path = std::move(path);
    iface.attributes = HidAttributes{config_.vendor_id, config_.product_id, config_.version};
    iface.caps = HidCaps{kHidCapsSuccess, page, usage};
    iface.manufacturer = u"kbconfig";
    iface.product = u"Simulated RGB Keyboard";
    return iface;
  };
  // Any interface number other than 0, including -1, adds a separate interface-0 entry with no
  // collection part.
  if (config_.interface_number != 0) {
    list.push_back(make(InterfacePath(config_, 0, -1, "7&3c4d5e", 0), 0x01, 0x06));
  }
  if (config_.collection_number < 0) {
    list.push_back(make(ControlPath(), 0xFF00, 0x01));
    list.back().device = device_;
    return list;
  }
  // The set sorts and merges: collection 2 gives 1, 2, 3, and collection 5 gives 1, 2, 3, 5. Odd
  // non-control collections report page 0x0C; even ones report page 0x01 with usage 0x80.
  std::set<int> collections{1, 2, 3, config_.collection_number};
  for (int col : collections) {
    if (col == config_.collection_number) {
      list.push_back(make(ControlPath(), 0xFF00, 0x01));
      // Only this entry carries the device, so transfers on every other entry fail.
      list.back().device = device_;
    } else {
      const bool consumer = col % 2 == 1;
      list.push_back(make(InterfacePath(config_, config_.interface_number, col, "7&1a2b3c", col - 1),
                          consumer ? 0x0C : 0x01, consumer ? 0x01 : 0x80));
    }
  }
  return list;
}

std::string SimKeyboard::ControlPath() const {
  const int col = config_.collection_number;
  return InterfacePath(config_, config_.interface_number, col, "7&1a2b3c", col > 0 ? col - 1 : 0);
}

void SimKeyboard::PlugInto(SimHidSystem& system) {
  for (SimHidInterface& iface : Interfaces()) system.Plug(std::move(iface));
}

void SimKeyboard::UnplugFrom(SimHidSystem& system) {
  for (const SimHidInterface& iface : Interfaces()) system.Unplug(iface.path);
}

int SimKeyboard::CurrentProfile() const {
  std::lock_guard lock(state_->mutex);
  return state_->profile;
}

std::optional<int> SimKeyboard::CurrentMode() const {
  std::lock_guard lock(state_->mutex);
  return state_->mode;
}

SimKeyboard::Record SimKeyboard::LightingRecord(int mode) const {
  std::lock_guard lock(state_->mutex);
  if (mode < 0 || mode >= kModeCount) return {};
  return state_->records[mode];
}

void SimKeyboard::SetKeyTables(int profile, const SimKeyTables& tables) {
  std::lock_guard lock(state_->mutex);
  // Profiles outside 0-2 are ignored without any sign. Writing to config as well makes
  // RestoreDefaults keep these tables.
  if (profile < 0 || profile >= 3) return;
  state_->tables[profile] = tables;
  state_->config.tables[profile] = tables;
}

SimKeyTables SimKeyboard::KeyTables(int profile) const {
  std::lock_guard lock(state_->mutex);
  if (profile < 0 || profile >= 3) return {};
  return state_->tables[profile];
}

void SimKeyboard::FailNextTransfers(int count) {
  std::lock_guard lock(state_->mutex);
  state_->fail_next = count;
}

void SimKeyboard::SetShortAnswers(std::size_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->short_answer = bytes;
}

std::vector<SimTransfer> SimKeyboard::Transfers() const {
  std::lock_guard lock(state_->mutex);
  return state_->transfers;
}

std::vector<SimTransfer> SimKeyboard::TakeTransfers() {
  std::lock_guard lock(state_->mutex);
  // Leaves the log empty, so LeftoverTraffic later reports only what came after.
  return std::exchange(state_->transfers, {});
}

std::string SimKeyboard::LeftoverTraffic() const {
  std::lock_guard lock(state_->mutex);
  std::string text;
  for (const SimTransfer& t : state_->transfers) {
    text += t.kind == SimTransfer::Kind::kSetFeature ? "untaken set " : "untaken get ";
    text += HexBytes(t.bytes) + "\n";
  }
  if (state_->reads_left > 0) {
    text += "key-table reply armed with " + std::to_string(state_->reads_left) + " reads left\n";
  }
  return text;
}

void SimKeyboard::RestoreDefaults() {
  std::lock_guard lock(state_->mutex);
  state_->Restore();
}

}  // namespace kb::os::sim
