// Loading and saving the macro library and the key record store, next to the
// XML library parsing and printing the same documents bare. The stores should
// stay within one and a half times the bare cost; the ratios are printed at
// the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "keys/key_record_store.h"
#include "macros/macro_library.h"

namespace {

// Builds 1000 groups of 100 events each; event e is a press or release (e % 2) of one of 40 usages
// from 0x70004, with a delay of 10 + e, so 10 to 109.
std::string MacroDocument() {
  kb::MacroLibrary library;
  for (int g = 0; g < 1000; ++g) {
    kb::MacroGroup group("Group " + std::to_string(g));
    for (std::uint32_t e = 0; e < 100; ++e) {
      group.AppendEvent({0x70004 + e % 40, e % 2, 10 + e, "Key " + std::to_string(e % 40)});
    }
    library.mutable_groups().push_back(std::move(group));
  }
  return library.ToText();
}

// Builds 10000 records with codes 0x70000 to 0x70000 + 9999, spread over 50 group names, each
// holding a press and a release of 0x70004 10 apart.
std::string RecordDocument() {
  kb::KeyRecordStore store;
  for (std::uint32_t r = 0; r < 10000; ++r) {
    store.AddOrReplace({0x70000 + r,
                        0,
                        8,
                        1,
                        "Key " + std::to_string(r),
                        "Group " + std::to_string(r % 50),
                        {{0x70004, 1, 10, "A"}, {0x70004, 0, 10, "A"}}});
  }
  return store.ToText();
}

// The function-local static is built once, on the first call, and that call comes before any timed
// loop starts, so building the document is never timed.
const std::string& MacroText() {
  static const std::string text = MacroDocument();
  return text;
}

const std::string& RecordText() {
  static const std::string text = RecordDocument();
  return text;
}

// Prints into a string, the cheapest sink the XML library offers.
struct StringWriter : pugi::xml_writer {
  std::string text;
  // The XML library may call this several times per save, one chunk each time, so chunks are
  // appended rather than assigned.
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

// Parses and prints once per iteration, the same work as a store's LoadFromText plus ToText, so
// the two costs can be divided. Bytes processed are counted from the input size, as in the store
// benchmarks, so the throughputs compare.
void BareParsePrint(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    StringWriter out;
    doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    // Using the printed size keeps the compiler from dropping the print as unused.
    benchmark::DoNotOptimize(out.text.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_MacroBare(benchmark::State& state) { BareParsePrint(state, MacroText()); }
void BM_RecordBare(benchmark::State& state) { BareParsePrint(state, RecordText()); }

// The library is made inside the loop, so each iteration also pays for constructing and destroying
// it.
void BM_MacroLoadSave(benchmark::State& state) {
  const std::string& text = MacroText();
  for (auto _ : state) {
    kb::MacroLibrary library;
    library.LoadFromText(text);
    benchmark::DoNotOptimize(library.ToText().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_RecordLoadSave(benchmark::State& state) {
  const std::string& text = RecordText();
  for (auto _ : state) {
    kb::KeyRecordStore store;
    store.LoadFromText(text);
    benchmark::DoNotOptimize(store.ToText().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_MacroBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MacroLoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordLoadSave)->Unit(benchmark::kMillisecond);

// Console output plus the store/bare ratios once every benchmark has run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps only per-iteration runs, not aggregates such as mean or median when repetitions are
  // asked for; the key is the function name that PrintRatio looks up.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // CPU time: the machine is shared, so wall time carries other loads.
      if (run.run_type == Run::RT_Iteration)
        times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Runs after every benchmark has reported, so the ratios come after the console table.
  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintRatio("macro.xml  (1000 groups x 100 events)", "BM_MacroLoadSave", "BM_MacroBare");
    PrintRatio("record.xml (10000 records)           ", "BM_RecordLoadSave", "BM_RecordBare");
  }

 private:
  void PrintRatio(const char* what, const std::string& ours, const std::string& bare) {
    // A benchmark left out by a filter, or a bare time of zero, gives no ratio instead of a lookup
    // of a missing time or a division by zero.
    if (!times_.count(ours) || !times_.count(bare) || times_[bare] <= 0) return;
    std::printf("%s load+save / bare parse+print = %.2f (CPU time) (target < 1.50)\n", what,
                times_[ours] / times_[bare]);
  }

  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows; anything left over ends the program with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
