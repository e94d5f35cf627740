/*
 * Checks that the package's layouts agree with the toolkit's table of named control ids. Names are
 * gathered by walking the parsed layout XML and counted against the table. Windows built with
 * SHostWnd::Create are then searched by name and by id, to confirm that each named control carries
 * its table id and answers to the class that code looks it up with. A last test switches the
 * shared host's language on a built main window. Every test runs on the one application that
 * PackageTest opens, so each one depends on that package having opened.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <map>
#include <set>
#include <string>

#include "package_fixture.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/named_ids.h"

namespace {

// The four layouts whose names are counted: a table name declared in none of them fails the count
// below.
const char* const kLayouts[] = {"LAYOUT:XML_MAINWND", "LAYOUT:ledmode", "LAYOUT:macro",
                                "LAYOUT:SYS_XML_MSGBOX"};

// Every element name in a layout, list templates included.
void CollectNames(const pugi::xml_node& n, std::multiset<std::string>& out) {
  // Depth first over element children only, so text and comment nodes are never counted; the
  // multiset keeps repeats, which is what lets the test tell a name used twice from a name used
  // once.
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    // A missing attribute converts to false, so an unnamed element adds nothing, but its children
    // are still walked.
    if (pugi::xml_attribute a = c.attribute("name")) out.insert(a.value());
    CollectNames(c, out);
  }
}

// Cells of list rows: named in both a list's header and its row template.
const std::set<std::string> kRowCells = {"group_name", "col1", "col2", "col3", "col4",
                                         "key_code", "key_name", "key_state", "key_delay"};

// The message box's buttons, once on each page of its button switch.
const std::set<std::string> kPerPage = {"button1st", "button2nd", "button3rd"};

TEST_F(PackageTest, LayoutsHoldEveryNamedIdOnce) {
  std::multiset<std::string> names;
  for (const char* layout : kLayouts) {
    pugi::xml_document doc;
    // ASSERT stops the test at the first layout that fails to load, before any count is checked.
    ASSERT_TRUE(App().LoadXmlDocument(doc, QString::fromLatin1(layout))) << layout;
    CollectNames(doc.document_element(), names);
  }
  // The table's length must match kNamedIdCount, so the table and the constant cannot drift apart.
  const auto table = kb::ui::NamedIdTable();
  ASSERT_EQ(table.size(), kb::ui::kNamedIdCount);
  int checked = 0;
  for (const kb::ui::NamedId& row : table) {
    // Sentinel rows are skipped and are not counted in checked.
    if (row.id == kb::ui::kNamedIdSentinel) continue;
    // List row cells and message box buttons can appear several times, in a list's header and its
    // row template or once per page, so they need at least one occurrence; every other name must
    // appear exactly once across all four layouts.
    if (kRowCells.count(row.name) || kPerPage.count(row.name))
      EXPECT_GE(names.count(row.name), 1u) << row.name;
    else
      EXPECT_EQ(names.count(row.name), 1u) << row.name;
    ++checked;
  }
  // 126 non-sentinel rows, so adding or removing a table row changes this number.
  EXPECT_EQ(checked, 126);
}

// Built windows: each named control in the tree carries its table id.
TEST_F(PackageTest, BuiltControlsCarryTheirTableIds) {
  std::set<std::string> found;
  // A name found in any of these windows counts as found, and a control present in several windows
  // is checked in each one.
  for (const char* layout : {"LAYOUT:XML_MAINWND", "LAYOUT:macro", "LAYOUT:SYS_XML_MSGBOX"}) {
    kb::ui::SHostWnd wnd(QString::fromLatin1(layout));
    ASSERT_TRUE(wnd.Create()) << layout;
    for (const kb::ui::NamedId& row : kb::ui::NamedIdTable()) {
      // Names absent from this window are skipped, so the id checks apply only to controls this
      // window actually built.
      kb::ui::SWindow* c = wnd.FindChildByName(QString::fromLatin1(row.name));
      if (!c) continue;
      EXPECT_EQ(c->GetID(), row.id) << row.name;
      // The lookup by id must return the same pointer, so two controls sharing an id in one window
      // fail here.
      EXPECT_EQ(wnd.FindChildByID(row.id), c) << row.name;
      found.insert(row.name);
    }
  }
  // Only the cells of list rows live outside the control tree.
  std::set<std::string> missing;
  for (const kb::ui::NamedId& row : kb::ui::NamedIdTable())
    if (row.id != kb::ui::kNamedIdSentinel && !found.count(row.name)) missing.insert(row.name);
  // Set equality cuts both ways: every other table name must be built into some window, and any
  // row cell that turns up in a control tree makes missing smaller than kRowCells.
  EXPECT_EQ(missing, kRowCells);
}

// One case of ControlClassTest: the layout to build, the control's name, and the class that
// IsClass must accept.
struct Expected {
  const char* layout;
  const char* name;
  const char* cls;
};

// gtest prints parameters with this function, so a failing case is labelled by its control name.
void PrintTo(const Expected& e, std::ostream* os) { *os << e.name; }

// The classes code looks the controls up with.
const Expected kClasses[] = {
    {"LAYOUT:XML_MAINWND", "btn_more", "imgbtn"},
    {"LAYOUT:XML_MAINWND", "version", "text"},
    {"LAYOUT:XML_MAINWND", "img_keyboard", "cbimg"},
    {"LAYOUT:XML_MAINWND", "cmb_profile", "combobox"},
    {"LAYOUT:XML_MAINWND", "cmb_led_mode", "combobox"},
    {"LAYOUT:XML_MAINWND", "bar_speed", "sliderbar"},
    {"LAYOUT:XML_MAINWND", "bar_brightness", "sliderbar"},
    {"LAYOUT:XML_MAINWND", "bar_speed_parent", "window"},
    {"LAYOUT:XML_MAINWND", "udef_area_parent", "window"},
    {"LAYOUT:XML_MAINWND", "bar_color_parent_black", "window"},
    {"LAYOUT:XML_MAINWND", "radio_direction_right", "radio"},
    {"LAYOUT:XML_MAINWND", "bar_color77", "radio"},
    {"LAYOUT:XML_MAINWND", "udef_area6_color8", "radio"},
    {"LAYOUT:macro", "tab_macro_mode_selection", "tabctrl2"},
    {"LAYOUT:macro", "text_recording_keys", "text"},
    {"LAYOUT:macro", "macro_group", "listview"},
    {"LAYOUT:macro", "key_info", "mclistview"},
    {"LAYOUT:macro", "chk_macro_record", "checkex"},
    {"LAYOUT:macro", "chk_single_record", "checkex"},
    {"LAYOUT:macro", "chk_macro_realy_delay", "check"},
    {"LAYOUT:macro", "edit_macro_delay_time", "edit"},
    {"LAYOUT:macro", "edit_macro_repeat_times", "edit"},
    {"LAYOUT:macro", "edit_single_key", "text"},
    {"LAYOUT:macro", "cmb_media_keys", "combobox"},
    {"LAYOUT:macro", "cmb_function_keys", "combobox"},
    {"LAYOUT:macro", "btnOK", "button"},
    {"LAYOUT:SYS_XML_MSGBOX", "msgtext", "text"},
};

class ControlClassTest : public PackageTest, public ::testing::WithParamInterface<Expected> {};

// Each case builds its own window; on failure the control's actual object class is printed.
TEST_P(ControlClassTest, HasTheClassCodeLooksFor) {
  kb::ui::SHostWnd wnd(QString::fromLatin1(GetParam().layout));
  ASSERT_TRUE(wnd.Create());
  kb::ui::SWindow* c = wnd.FindChildByName(QString::fromLatin1(GetParam().name));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->IsClass(QString::fromLatin1(GetParam().cls))) << c->GetObjectClass();
}

INSTANTIATE_TEST_SUITE_P(Layouts, ControlClassTest, ::testing::ValuesIn(kClasses));

// The extended controls must be declared with their own class, not only
// be something that answers to the base class.
TEST_F(PackageTest, ExtendedControlsAreDeclaredWithTheirClass) {
  // These four are read as XML element names, which are the declared class, rather than through
  // IsClass; key_delay is a row cell, so it is absent from the built control tree and can only be
  // checked here.
  const std::map<std::string, std::string> want = {
      {"tab_macro_mode_selection", "tabctrl2"}, {"chk_macro_record", "checkex"},
      {"chk_single_record", "checkex"},         {"key_delay", "editex"}};
  pugi::xml_document doc;
  ASSERT_TRUE(App().LoadXmlDocument(doc, QStringLiteral("LAYOUT:macro")));
  for (const auto& [name, cls] : want) {
    // XPath returns the first element anywhere in the layout whose name attribute matches, in
    // document order.
    const pugi::xpath_node n = doc.select_node(("//*[@name='" + name + "']").c_str());
    ASSERT_TRUE(n) << name;
    EXPECT_EQ(std::string(n.node().name()), cls) << name;
  }
}

// The language lives on the shared host, and the test ends on "en", so the tests that run after it
// see English text.
TEST_F(PackageTest, ChineseTranslationReachesTheMainWindow) {
  ASSERT_TRUE(Host().SetLanguage(QStringLiteral("cn")));
  {
    kb::ui::SHostWnd wnd(QStringLiteral("LAYOUT:XML_MAINWND"));
    ASSERT_TRUE(wnd.Create());
    EXPECT_EQ(wnd.FindChildByName(QStringLiteral("btn_restore_factory"))->GetWindowText(),
              QString::fromUtf8("恢复出厂设置"));
    // The same window is read again after the switch, so the host's language change must
    // retranslate controls that are already built.
    ASSERT_TRUE(Host().SetLanguage(QStringLiteral("en")));
    EXPECT_EQ(wnd.FindChildByName(QStringLiteral("btn_restore_factory"))->GetWindowText(),
              QStringLiteral("Restore factory settings"));
  }
}

}  // namespace
