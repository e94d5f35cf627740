/*
 * Walks a HID report descriptor's items once and reduces it to its top-level collections, each
 * with its usage page and usage and, per input, output and feature kind, its report ids and the
 * byte length of the longest report. Global items update the current state, which push and pop
 * save and restore. Local usage items are held until the next main item. Any truncated item,
 * unbalanced collection or value beyond the limits makes the whole result nullopt.
 */
#include "platform/os/hid_descriptor.h"

#include <algorithm>
#include <array>
#include <map>

namespace kb::os {
namespace {

// Item types and tags of the short item format.
constexpr int kTypeMain = 0;
constexpr int kTypeGlobal = 1;
constexpr int kTypeLocal = 2;

constexpr int kMainInput = 0x8;
constexpr int kMainOutput = 0x9;
constexpr int kMainFeature = 0xB;
constexpr int kMainCollection = 0xA;
constexpr int kMainEndCollection = 0xC;

constexpr int kGlobalUsagePage = 0x0;
constexpr int kGlobalReportSize = 0x7;
constexpr int kGlobalReportId = 0x8;
constexpr int kGlobalReportCount = 0x9;
constexpr int kGlobalPush = 0xA;
constexpr int kGlobalPop = 0xB;

constexpr int kLocalUsage = 0x0;
constexpr int kLocalUsageMinimum = 0x1;

constexpr std::uint8_t kLongItemPrefix = 0xFE;

// The kernel's own limits: descriptors beyond them never reach a hidraw
// node, and keeping to them bounds every sum below.
constexpr std::uint32_t kMaxReportSizeBits = 256;
constexpr std::uint32_t kMaxReportCount = 12288;
constexpr std::uint64_t kMaxReportBits = (16384 - 1) * 8;
constexpr std::size_t kGlobalStackDepth = 4;

struct Globals {
  std::uint32_t usage_page = 0;
  std::uint32_t report_size = 0;
  std::uint32_t report_count = 0;
  std::uint8_t report_id = 0;
};

struct Locals {
  bool has_usage = false;
  bool extended = false;  // a 4-byte usage carries its own page
  std::uint32_t usage = 0;
};

// Bits per report id, per kind, of one top-level collection.
struct CollectionReports {
  // Index 0 is input, 1 output and 2 feature, the same order as the kind chosen for each main
  // item.
  std::array<std::map<std::uint8_t, std::uint64_t>, 3> bits;
};

HidReportKindInfo Summarise(const std::map<std::uint8_t, std::uint64_t>& reports) {
  HidReportKindInfo info;
  for (const auto& [id, bits] : reports) {
    info.report_ids.push_back(id);
    // Bits are rounded up to whole bytes and one byte is added for the id, also for id 0: 65 bits
    // gives 9 + 1 = 10.
    info.byte_length = std::max<std::size_t>(info.byte_length, (bits + 7) / 8 + 1);
  }
  return info;
}

}  // namespace

std::optional<HidDescriptorSummary> ParseHidReportDescriptor(
    std::span<const std::uint8_t> descriptor) {
  if (descriptor.size() > kMaxHidDescriptorSize) return std::nullopt;
  HidDescriptorSummary summary;
  std::vector<CollectionReports> reports;
  Globals globals;
  std::vector<Globals> stack;
  Locals locals;
  int depth = 0;

  std::size_t at = 0;
  while (at < descriptor.size()) {
    const std::uint8_t prefix = descriptor[at];
    if (prefix == kLongItemPrefix) {
      // Long items carry vendor data that no collection or report depends on.
      if (descriptor.size() - at < 3) return std::nullopt;
      // A long item is the prefix, a data-size byte and a tag byte, then that many data bytes.
      const std::size_t length = descriptor[at + 1];
      if (descriptor.size() - at - 3 < length) return std::nullopt;
      at += 3 + length;
      continue;
    }
    static constexpr std::size_t kDataSize[] = {0, 1, 2, 4};
    // Prefix 0x75, for example, gives size code 1 (one data byte), type 1 (global) and tag 7
    // (report size); size code 3 means four bytes.
    const std::size_t size = kDataSize[prefix & 0x3];
    const int type = (prefix >> 2) & 0x3;
    const int tag = prefix >> 4;
    // The subtraction cannot wrap, because the loop keeps `at` below the descriptor size.
    if (descriptor.size() - at - 1 < size) return std::nullopt;
    std::uint32_t data = 0;
    for (std::size_t i = 0; i < size; ++i) {
      // Item data is little-endian.
      data |= static_cast<std::uint32_t>(descriptor[at + 1 + i]) << (8 * i);
    }
    at += 1 + size;

    if (type == kTypeGlobal) {
      switch (tag) {
        case kGlobalUsagePage: globals.usage_page = data & 0xFFFF; break;
        case kGlobalReportSize:
          if (data > kMaxReportSizeBits) return std::nullopt;
          globals.report_size = data;
          break;
        case kGlobalReportCount:
          if (data > kMaxReportCount) return std::nullopt;
          globals.report_count = data;
          break;
        case kGlobalReportId:
          // Report ids run from 1 to 255; an id of 0 or one above 255 rejects the descriptor.
          if (data == 0 || data > 0xFF) return std::nullopt;
          globals.report_id = static_cast<std::uint8_t>(data);
          summary.uses_report_ids = true;
          break;
        case kGlobalPush:
          if (stack.size() == kGlobalStackDepth) return std::nullopt;
          stack.push_back(globals);
          break;
        case kGlobalPop:
          if (stack.empty()) return std::nullopt;
          globals = stack.back();
          stack.pop_back();
          break;
        default: break;
      }
      continue;
    }
    if (type == kTypeLocal) {
      // Only the first usage or usage minimum before a main item counts; later ones are ignored
      // until the locals are reset.
      if ((tag == kLocalUsage || tag == kLocalUsageMinimum) && !locals.has_usage) {
        locals.has_usage = true;
        // A four-byte usage holds its page in the upper 16 bits, and that page replaces the global
        // one for the collection.
        locals.extended = size == 4;
        locals.usage = data;
      }
      continue;
    }
    if (type != kTypeMain) continue;  // reserved item type

    switch (tag) {
      case kMainCollection:
        // Only outermost collections become entries, and `reports` grows with them, so both share
        // an index.
        if (depth == 0) {
          HidTopCollection collection;
          collection.usage_page = static_cast<std::uint16_t>(
              locals.extended ? locals.usage >> 16 : globals.usage_page);
          collection.usage = static_cast<std::uint16_t>(locals.usage & 0xFFFF);
          summary.collections.push_back(collection);
          reports.emplace_back();
        }
        ++depth;
        break;
      case kMainEndCollection:
        if (depth == 0) return std::nullopt;
        --depth;
        break;
      case kMainInput:
      case kMainOutput:
      case kMainFeature: {
        // Fields outside every collection belong to no interface a program
        // can open; they are skipped.
        if (depth == 0) break;
        const int kind = tag == kMainInput ? 0 : tag == kMainOutput ? 1 : 2;
        // While depth is above zero a collection exists, so back() is valid. Fields before any
        // report id item go to id 0; report size 8 with count 6 adds 48 bits.
        std::uint64_t& bits = reports.back().bits[kind][globals.report_id];
        bits += static_cast<std::uint64_t>(globals.report_size) * globals.report_count;
        // One field adds at most 256 × 12288 bits, and every total stays under the cap, so the sum
        // cannot overflow.
        if (bits > kMaxReportBits) return std::nullopt;
        break;
      }
      default: break;
    }
    // Every main item, collections included, clears the locals, while the globals carry on.
    locals = Locals{};
  }
  if (depth != 0) return std::nullopt;

  // The i-th entry of `reports` belongs to the i-th collection.
  for (std::size_t i = 0; i < summary.collections.size(); ++i) {
    summary.collections[i].input = Summarise(reports[i].bits[0]);
    summary.collections[i].output = Summarise(reports[i].bits[1]);
    summary.collections[i].feature = Summarise(reports[i].bits[2]);
  }
  return summary;
}

}  // namespace kb::os
