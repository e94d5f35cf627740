// The udev rules of the package, evaluated for the devices they meet: which
// nodes the seat's user gets an access list on (uaccess), which a group may
// open. The test machines run no udev daemon, so the rules are read here by
// a small evaluator of the keys they use; a key it does not know fails the
// test rather than being skipped.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "datafiles/app_config.h"

namespace kb {
namespace {

// One device of the chain from the node up to the root, as sysfs shows it.
struct SysDevice {
  // The kernel's subsystem name, matched by SUBSYSTEM on the node and by SUBSYSTEMS on any device
  // of the chain.
  std::string subsystem;
  std::string kernel;
  // Read by ATTRS{name} and by usb_id; an absent name gives no value, so == fails and != holds.
  std::map<std::string, std::string> attrs;
};

struct UdevEvent {
  std::string action = "add";
  std::vector<SysDevice> chain;  // the node first, then its parents
};

// Tags pile up across rules in a set; GROUP and MODE keep whichever rule assigned them last, and
// stay empty if none did.
struct Outcome {
  std::set<std::string> tags;
  std::string group;
  std::string mode;
};

// One key of a rule: ATTRS{idVendor}=="1234" gives key ATTRS, attr idVendor, op ==, value 1234;
// attr is empty without braces.
struct Token {
  std::string key;
  std::string attr;
  std::string op;
  std::string value;
};

// Splits the pattern at '|' and fnmatch-es each part, so "hidraw*|event*" matches "event3"; an
// empty pattern matches nothing.
bool GlobMatches(const std::string& pattern, const std::string& value) {
  std::stringstream alternatives(pattern);
  std::string one;
  while (std::getline(alternatives, one, '|')) {
    if (::fnmatch(one.c_str(), value.c_str(), 0) == 0) return true;
  }
  return false;
}

// A missing value never equals, so for an ENV or ATTRS the event lacks, == fails and != succeeds.
bool Compare(const Token& token, const std::optional<std::string>& value) {
  const bool equal = value && GlobMatches(token.value, *value);
  return token.op == "==" ? equal : !equal;
}

bool IsParentKey(const std::string& key) { return key == "SUBSYSTEMS" || key == "KERNELS" || key == "ATTRS"; }

// What usb_id sets for a node: the interface number from the first USB
// interface above it, the ids from the USB device above that; nothing on a
// device without a USB parent.
std::map<std::string, std::string> UsbIdProperties(const UdevEvent& event) {
  // Stops one short of the end so that chain[i + 1], the USB device holding the ids, exists; the
  // first USB interface going upward wins.
  for (std::size_t i = 0; i + 1 < event.chain.size(); ++i) {
    const SysDevice& interface = event.chain[i];
    if (interface.subsystem != "usb" || interface.attrs.count("bInterfaceNumber") == 0) continue;
    const SysDevice& usb = event.chain[i + 1];
    return {{"ID_USB_INTERFACE_NUM", interface.attrs.at("bInterfaceNumber")},
            {"ID_VENDOR_ID", usb.attrs.at("idVendor")},
            {"ID_MODEL_ID", usb.attrs.at("idProduct")}};
  }
  return {};
}

class RuleFile {
 public:
  explicit RuleFile(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    // Captures the key, an optional braced attribute, one of five operators and the double-quoted
    // value, with an optional trailing comma; each rule is one line.
    const std::regex token_pattern(R"re(\s*([A-Z_]+)(\{([^}]*)\})?\s*(==|!=|\+=|:=|=)\s*"([^"]*)"\s*,?)re");
    for (std::string line; std::getline(in, line);) {
      // Blank lines and lines starting with '#' hold no rule.
      if (line.empty() || line[0] == '#') continue;
      std::vector<Token> rule;
      for (std::sregex_iterator it(line.begin(), line.end(), token_pattern), end; it != end; ++it) {
        rule.push_back({(*it)[1], (*it)[3], (*it)[4], (*it)[5]});
      }
      EXPECT_FALSE(rule.empty()) << "cannot read the rule: " << line;
      rules_.push_back(std::move(rule));
    }
  }

  // Runs the rules top to bottom: a rule whose match keys all hold applies its TAG, GROUP and
  // MODE, then follows any GOTO.
  Outcome Evaluate(const UdevEvent& event) const {
    Outcome outcome;
    // Properties imported by usb_id, kept across rules so that a later rule's ENV keys see them.
    std::map<std::string, std::string> env;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      const std::vector<Token>& rule = rules_[i];
      if (rule[0].key == "LABEL" || !Matches(rule, event, env)) continue;
      std::optional<std::string> jump;
      for (const Token& token : rule) {
        if (token.key == "TAG" && token.op == "+=") {
          outcome.tags.insert(token.value);
        } else if (token.key == "GROUP") {
          outcome.group = token.value;
        } else if (token.key == "MODE") {
          outcome.mode = token.value;
        } else if (token.key == "GOTO") {
          jump = token.value;
        }
      }
      // Setting i to the label's index lets ++i resume with the rule after it; a missing label
      // yields rules_.size() and ends the loop.
      if (jump) i = LabelIndex(*jump);
    }
    return outcome;
  }

 private:
  // Checks the node keys in order and returns at the first failure; parent keys are gathered and
  // checked together at the end.
  bool Matches(const std::vector<Token>& rule, const UdevEvent& event,
               std::map<std::string, std::string>& env) const {
    const SysDevice& node = event.chain.front();
    std::vector<Token> parent_keys;
    for (const Token& token : rule) {
      // Assignments are actions, not matches; IMPORT alone acts here, filling env when reached, so
      // it runs only if no earlier node key of the rule failed.
      if (token.op != "==" && token.op != "!=") {
        if (token.key == "IMPORT") {
          EXPECT_EQ(token.attr, "builtin");
          EXPECT_EQ(token.value, "usb_id") << "the evaluator knows only usb_id";
          for (const auto& [name, value] : UsbIdProperties(event)) env[name] = value;
        } else if (token.key != "TAG" && token.key != "GROUP" && token.key != "MODE" && token.key != "GOTO") {
          ADD_FAILURE() << "the evaluator does not know the key " << token.key;
        }
        continue;
      }
      if (IsParentKey(token.key)) {
        parent_keys.push_back(token);
        continue;
      }
      std::optional<std::string> value;
      if (token.key == "ACTION") {
        value = event.action;
      } else if (token.key == "SUBSYSTEM") {
        value = node.subsystem;
      } else if (token.key == "KERNEL") {
        value = node.kernel;
      } else if (token.key == "ENV") {
        if (auto it = env.find(token.attr); it != env.end()) value = it->second;
      } else {
        ADD_FAILURE() << "the evaluator does not know the key " << token.key;
        return false;
      }
      if (!Compare(token, value)) return false;
    }
    return parent_keys.empty() || OneDeviceMatches(parent_keys, event);
  }

  // udev matches every parent key of a rule against one and the same device
  // of the chain (the node itself included).
  static bool OneDeviceMatches(const std::vector<Token>& keys, const UdevEvent& event) {
    for (const SysDevice& device : event.chain) {
      bool all = true;
      for (const Token& token : keys) {
        std::optional<std::string> value;
        if (token.key == "SUBSYSTEMS") {
          value = device.subsystem;
        } else if (token.key == "KERNELS") {
          value = device.kernel;
        } else if (auto it = device.attrs.find(token.attr); it != device.attrs.end()) {
          value = it->second;
        }
        // Every key is checked against this one device, so a device where one key fails does not
        // count even if another device satisfies that key.
        all = all && Compare(token, value);
      }
      if (all) return true;
    }
    return false;
  }

  std::size_t LabelIndex(const std::string& label) const {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      if (rules_[i][0].key == "LABEL" && rules_[i][0].value == label) return i;
    }
    ADD_FAILURE() << "GOTO to a missing label " << label;
    return rules_.size();
  }

  std::vector<std::vector<Token>> rules_;
};

// Lower-case hex padded to the given width: Hex(0x1d, 4) is "001d" and Hex(2, 2) is "02".
std::string Hex(int value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(value));
  return text;
}

// A hidraw node of a USB HID interface, with the chain sysfs shows above it.
UdevEvent UsbHidraw(int vendor, int product, int interface) {
  // The hid device's kernel name in upper case: vendor 0x1d and product 0xab give
  // "0003:001D:00AB.0007".
  const std::string ids = Hex(vendor, 4) + ":" + Hex(product, 4);
  std::string hid = "0003:" + ids + ".0007";
  for (char& c : hid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // hidrawN, then its hid device, then USB interface N, then the USB device with the ids, and a
  // PCI controller at the top.
  return {"add",
          {{"hidraw", "hidraw" + std::to_string(interface), {}},
           {"hid", hid, {}},
           {"usb", "1-2:1." + std::to_string(interface), {{"bInterfaceNumber", Hex(interface, 2)}}},
           {"usb", "1-2", {{"idVendor", Hex(vendor, 4)}, {"idProduct", Hex(product, 4)}}},
           {"pci", "0000:00:14.0", {}}}};
}

// The companion service's virtual keyboard: a uhid device, no USB parent.
UdevEvent VirtualKeyboardHidraw() {
  // With no USB device in the chain, usb_id imports nothing, so rules keyed on its ENV properties
  // cannot match.
  return {"add", {{"hidraw", "hidraw9", {}}, {"hid", "0003:DEED:FEED.0009", {}}, {"misc", "uhid", {}}}};
}

class UdevRulesTest : public ::testing::Test {
 protected:
  // The rule file is read at construction, before SetUp; a config that fails to load stops each
  // test here.
  void SetUp() override { ASSERT_TRUE(config.Load(KB_CONFIG_XML)) << KB_CONFIG_XML; }

  AppConfig config;
  RuleFile rules{KB_UDEV_RULES};
};

struct Case {
  const char* what;
  UdevEvent event;
  bool uaccess;
};

TEST_F(UdevRulesTest, OnlyTheConfiguredInterfaceIsOpenToTheSeatsUser) {
  const int vendor = config.vendor_id(), product = config.product_id();
  const int configured = config.interface_number();
  // Interface 0 is a case that must stay closed, so the configured interface has to differ from
  // it.
  ASSERT_NE(configured, 0) << "config.xml names the key interface as the one to configure";
  UdevEvent removed = UsbHidraw(vendor, product, configured);
  removed.action = "remove";
  UdevEvent input_node = UsbHidraw(vendor, product, 0);
  // Only the node changes: the USB parents still match, so the subsystem and kernel keys alone
  // must turn it away.
  input_node.chain.front() = {"input", "event3", {}};
  const std::vector<Case> cases = {
      {"the configured interface", UsbHidraw(vendor, product, configured), true},
      {"interface 0, which carries every key stroke", UsbHidraw(vendor, product, 0), false},
      {"another interface of the keyboard", UsbHidraw(vendor, product, configured + 1), false},
      {"another vendor's device at that interface", UsbHidraw(vendor ^ 0x1111, product, configured), false},
      {"another product at that interface", UsbHidraw(vendor, product ^ 0x1111, configured), false},
      {"the keyboard's event node", input_node, false},
      {"the configured interface going away", removed, false},
  };
  for (const Case& c : cases) {
    const Outcome outcome = rules.Evaluate(c.event);
    EXPECT_EQ(outcome.tags.count("uaccess") == 1, c.uaccess) << c.what;
    // A denied node must also get no GROUP or MODE, either of which could open it another way; the
    // allowed case's group and mode are not checked.
    if (!c.uaccess) {
      EXPECT_EQ(outcome.group, "") << c.what;
      EXPECT_EQ(outcome.mode, "") << c.what;
    }
  }
}

// The virtual keyboard's node must get no uaccess tag, group or mode from these rules.
TEST_F(UdevRulesTest, TheVirtualKeyboardsNodeStaysRoots) {
  const Outcome outcome = rules.Evaluate(VirtualKeyboardHidraw());
  EXPECT_EQ(outcome.tags.count("uaccess"), 0u);
  EXPECT_EQ(outcome.group, "");
  EXPECT_EQ(outcome.mode, "");
}

}  // namespace
}  // namespace kb
