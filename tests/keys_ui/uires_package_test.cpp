/*
 * Checks that every resource the program asks the package for by name resolves and loads as its
 * kind: images decode, layouts build, XML parses, and menus hold their items. Further tests check
 * contents the program relies on: the first string, skin image strips, the translations' language
 * names, key positions over the keyboard pictures, and a Chinese form for every visible text. The
 * file registers PackageEnvironment, which deletes the shared host after all tests have run, while
 * main's QApplication still exists. Each test reads through the single application that
 * PackageTest opens.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <QImage>
#include <QPixmap>

#include <set>
#include <string>

#include "keys/key_positions.h"
#include "keys/key_usage.h"
#include "package_fixture.h"
#include "platform/ui/host_wnd.h"

namespace {

::testing::Environment* const kPackageEnv = ::testing::AddGlobalTestEnvironment(new PackageEnvironment);

// Picks which checks ResolvesAndLoads applies to a resource.
enum class Kind { Image, Layout, Xml, Translation, Menu };

struct Resource {
  const char* name;
  Kind kind;
};

// Labels each parameterised case with its resource name.
void PrintTo(const Resource& r, std::ostream* os) { *os << r.name; }

// Every resource the program asks the package for by name.
const Resource kResources[] = {
    {"UIDEF:XML_INIT", Kind::Xml},        {"values:string", Kind::Xml},
    {"values:color", Kind::Xml},          {"values:skin", Kind::Xml},
    {"LAYOUT:XML_MAINWND", Kind::Layout}, {"LAYOUT:ledmode", Kind::Layout},
    {"LAYOUT:macro", Kind::Layout},       {"LAYOUT:SYS_XML_MSGBOX", Kind::Layout},
    {"ICON:ICON_LOGO", Kind::Image},      {"ICON:ICON_LOGO1", Kind::Image},
    {"translator:lang_cn", Kind::Translation}, {"translator:lang_en", Kind::Translation},
    {"SMENU:menu_tray", Kind::Menu},      {"SMENUEX:menu_more", Kind::Menu},
    {"kb_macro:bg_png", Kind::Image},
    {"main:table_main_bg_png", Kind::Image}, {"main:table_main_icon_png", Kind::Image},
    {"main:state_func_bg_png", Kind::Image}, {"main:ioc_func_macro_png", Kind::Image},
    {"main:ioc_func_rgb_png", Kind::Image}, {"main:cbox_profile_normal_png", Kind::Image},
    {"main:cbox_profile_selected_png", Kind::Image}, {"main:cbox_profile_ico_png", Kind::Image},
    {"main:img_keboard_normal_png", Kind::Image}, {"main:img_keboard_checked_png", Kind::Image},
    {"main:img_keboard_pressed_png", Kind::Image}, {"main:img_keboard_floating_png", Kind::Image},
    {"main:win_macro_bg_png", Kind::Image}, {"main:bg_macr_keys_png", Kind::Image},
    {"main:state_del_png", Kind::Image},   {"main:state_add_png", Kind::Image},
    {"main:state_capture_png", Kind::Image}, {"main:state_import_png", Kind::Image},
    {"main:state_export_png", Kind::Image}, {"main:state_up_png", Kind::Image},
    {"main:state_down_png", Kind::Image},  {"main:state_record_png", Kind::Image},
    {"main:state_ok_png", Kind::Image},    {"main:state_cancel_png", Kind::Image},
    {"main:bg_macro_group_png", Kind::Image}, {"main:image_bg_macro_content_png", Kind::Image},
    {"main:bg_progress_bg_png", Kind::Image}, {"main:bg_progress_pos_png", Kind::Image},
    {"main:state_progres_thum_png", Kind::Image}, {"main:icon_color_effects_png", Kind::Image},
    {"main:state_color_effects_png", Kind::Image}, {"main:state_color_select_png", Kind::Image},
    {"main:state_clear_png", Kind::Image}, {"main:more_menu_png", Kind::Image},
    {"main:img_keboard_demo_png", Kind::Image}, {"main:btn_dropdown_png", Kind::Image},
    {"main:radio_direction_png", Kind::Image}, {"main:state_auto_color_png", Kind::Image},
};

class ResourceTest : public PackageTest, public ::testing::WithParamInterface<Resource> {};

TEST_P(ResourceTest, ResolvesAndLoads) {
  const QString name = QString::fromLatin1(GetParam().name);
  // The raw buffer is checked first, so an unresolved name fails with its own message before any
  // decoding is attempted.
  const QByteArray raw = App().LoadRawBuffer(name);
  ASSERT_FALSE(raw.isEmpty()) << "not in the index or its file is missing";
  pugi::xml_document doc;
  switch (GetParam().kind) {
    case Kind::Image:
      // Images are checked twice: decoded by Qt from the raw bytes, and loaded through the
      // application's own image path.
      EXPECT_FALSE(QImage::fromData(raw).isNull()) << "does not decode";
      EXPECT_FALSE(App().LoadImage(name).isNull());
      return;
    case Kind::Layout: {
      // A layout counts as loaded only if it builds into a window with at least one child.
      kb::ui::SHostWnd wnd(name);
      EXPECT_TRUE(wnd.Create());
      EXPECT_GT(wnd.GetChildrenCount(), 0);
      return;
    }
    case Kind::Xml:
      EXPECT_TRUE(App().LoadXmlDocument(doc, name));
      return;
    case Kind::Translation:
      ASSERT_TRUE(App().LoadXmlDocument(doc, name));
      // STranslator::Load is later given this "language" root element.
      EXPECT_TRUE(doc.child("language"));
      return;
    case Kind::Menu: {
      ASSERT_TRUE(App().LoadXmlDocument(doc, name));
      std::set<int> ids;
      // as_int gives 0 for an item without an id, so such items never satisfy the checks for 1 or
      // 6.
      for (pugi::xpath_node n : doc.select_nodes("//item")) ids.insert(n.node().attribute("id").as_int());
      EXPECT_TRUE(ids.count(1)) << "no Upgrade item";
      EXPECT_TRUE(ids.count(6)) << "no Exit item";
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Package, ResourceTest, ::testing::ValuesIn(kResources));

TEST_F(PackageTest, FirstStringNamesTheSingleInstance) {
  // Index 0 of the string table.
  EXPECT_EQ(App().GetString(0), QStringLiteral("kbconfig-single-instance"));
}

TEST_F(PackageTest, EverySkinHasWholeParts) {
  pugi::xml_document doc;
  ASSERT_TRUE(App().LoadXmlDocument(doc, QStringLiteral("values:skin")));
  int count = 0;
  // Each child of the skin root supplies a name, an image src and an optional states count.
  for (pugi::xml_node n : doc.document_element().children()) {
    const QString name = QString::fromUtf8(n.attribute("name").value());
    const kb::ui::SSkin* skin = App().GetSkin(name);
    ASSERT_NE(skin, nullptr) << name.toStdString();
    EXPECT_FALSE(skin->IsNull()) << name.toStdString();
    const QPixmap img = App().LoadImage(QString::fromUtf8(n.attribute("src").value()));
    // states defaults to 1 when absent, and max turns 0 or a negative count into 1, so the modulo
    // never divides by zero; a 120 pixel strip with states="4" passes (120 % 4 == 0), a 100 pixel
    // one with states="3" fails.
    const int parts = std::max(1, n.attribute("states").as_int(1));
    EXPECT_EQ(img.width() % parts, 0) << name.toStdString() << " is not a strip of " << parts;
    ++count;
  }
  EXPECT_GT(count, 30);
}

TEST_F(PackageTest, TranslationsNameTheirLanguage) {
  for (const char* lang : {"cn", "en"}) {
    pugi::xml_document doc;
    // The two-argument form names the type separately; it reaches the same resources as
    // "translator:lang_cn".
    ASSERT_TRUE(App().LoadXmlDocument(doc, QStringLiteral("lang_") + lang, QStringLiteral("translator")));
    EXPECT_STREQ(doc.child("language").attribute("name").value(), lang);
  }
}

// The keyboard picture: one positions file over four same-sized images.
TEST_F(PackageTest, KeyboardPositionsMatchThePictures) {
  const QByteArray xml = App().LoadRawBuffer(QStringLiteral("xml:kb_positions"));
  const auto keys = kb::ParseKeyPositions(std::string_view(xml.constData(), xml.size()));
  // At least 104 keys must be parsed.
  ASSERT_GE(keys.size(), 104u);
  // The normal picture's size is the reference for the other three pictures and for every key
  // rectangle.
  const QSize size = App().LoadImage(QStringLiteral("main:img_keboard_normal_png")).size();
  for (const char* img : {"main:img_keboard_checked_png", "main:img_keboard_floating_png",
                          "main:img_keboard_pressed_png"})
    EXPECT_EQ(App().LoadImage(QString::fromLatin1(img)).size(), size) << img;
  std::set<int> ids;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const kb::MapKey& k = keys[i];
    // insert returns false in .second when the id is already present.
    EXPECT_TRUE(ids.insert(k.id).second) << "duplicate id " << k.id;
    // The key's id is used as a usage on the keyboard page; the uint16 cast keeps only the low 16
    // bits of a larger id.
    const auto& entry = kb::FindKeyUsage(kb::MakeKeyCode(kb::kPageKeyboard, static_cast<std::uint16_t>(k.id)));
    EXPECT_FALSE(entry.name.empty()) << k.id;
    EXPECT_EQ(k.name, entry.name) << k.id;
    // Right and bottom may equal the picture's size, so they act as exclusive edges.
    EXPECT_GE(k.rect.left, 0);
    EXPECT_GE(k.rect.top, 0);
    EXPECT_LE(k.rect.right, size.width());
    EXPECT_LE(k.rect.bottom, size.height());
    // Every key must be more than 20 pixels wide.
    EXPECT_GT(k.rect.right - k.rect.left, 20) << k.name;
    // Each key is compared with every earlier key. Strict comparisons let edges touch: with
    // a.right 50 and k.left 50, 50 < 50 is false, so there is no overlap.
    for (std::size_t j = 0; j < i; ++j) {
      const kb::KeyRect& a = keys[j].rect;
      const bool overlap = a.left < k.rect.right && k.rect.left < a.right && a.top < k.rect.bottom &&
                           k.rect.top < a.bottom;
      EXPECT_FALSE(overlap) << keys[j].name << " overlaps " << k.name;
    }
  }
}

}  // namespace

namespace {

// Gathers the text, tip and title attribute values of every element below n, recursively.
void CollectTexts(const pugi::xml_node& n, std::set<std::string>& out) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    for (const char* attr : {"text", "tip", "title"})
      if (const char* v = c.attribute(attr).value(); *v && !QString::fromUtf8(v).toInt())
        out.insert(v);  // numbers in edits are values, not texts
    CollectTexts(c, out);
  }
}

// Every text a user sees in the layouts and menus has its Chinese form.
TEST_F(PackageTest, ChineseCoversEveryLayoutAndMenuText) {
  pugi::xml_document cn;
  ASSERT_TRUE(App().LoadXmlDocument(cn, QStringLiteral("translator:lang_cn")));
  // The translator is loaded from the same lang_cn resource that ResolvesAndLoads checked.
  kb::ui::STranslator tr;
  ASSERT_TRUE(tr.Load(cn.child("language")));
  std::set<std::string> texts;
  for (const char* res : {"LAYOUT:XML_MAINWND", "LAYOUT:ledmode", "LAYOUT:macro", "LAYOUT:SYS_XML_MSGBOX",
                          "SMENU:menu_tray", "SMENUEX:menu_more"}) {
    pugi::xml_document doc;
    ASSERT_TRUE(App().LoadXmlDocument(doc, QString::fromLatin1(res))) << res;
    // The document node itself is passed, so the root element's own attributes are collected too.
    CollectTexts(doc, texts);
  }
  // The set removes duplicate texts, so this counts distinct ones.
  EXPECT_GT(texts.size(), 50u);
  for (const std::string& t : texts) {
    QString out;
    // An empty context is used, and only the return value is checked; the translated text is
    // discarded.
    EXPECT_TRUE(tr.Translate(QString(), QString::fromStdString(t), out)) << t;
  }
}

}  // namespace
