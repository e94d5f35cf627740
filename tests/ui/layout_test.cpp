/*
 * Tests how a layout becomes a tree of controls: class tests that include base classes, lookup by
 * name and id with a class filter, controls that are missing or of another class, included and
 * self-including layouts, positions and pos parsing, attributes and style classes, and controls
 * built by a registered factory. The fixture builds a host from the main layout resource, with the
 * timeline left in its default mode.
 */
#include "test_util.h"

#include "platform/ui/controls.h"
#include "platform/ui/edit.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/tabctrl.h"

using namespace kb::ui;

namespace {

class LayoutTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = std::make_unique<SHostWnd>(QStringLiteral("LAYOUT:XML_MAINWND"));
    ASSERT_TRUE(host->Create());
  }
  void TearDown() override {
    host.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<SHostWnd> host;
};

}  // namespace

// IsClass holds for a control's own XML class and each base class, so imgbtn is also button and
// window but not check, and radio is also check. "EDIT" matching the edit shows that class names
// compare without regard to case.
TEST_F(LayoutTest, ClassTestCoversBaseClasses) {
  struct Row {
    const char* name;
    const char* cls;
    bool is;
  };
  static constexpr Row kRows[] = {
      {"btn_more", "imgbtn", true},   {"btn_more", "button", true},
      {"btn_more", "window", true},   {"btn_more", "check", false},
      {"radio_a", "radio", true},     {"radio_a", "check", true},
      {"chk_plain", "radio", false},  {"edit_macro_delay_time", "EDIT", true},
      {"title", "text", true},        {"title", "button", false},
      {"tab_macro_mode_selection", "tabctrl", true},
  };
  for (const Row& r : kRows) {
    // Names are ASCII literals, so fromLatin1 is enough.
    SWindow* w = host->FindChildByName(QString::fromLatin1(r.name));
    ASSERT_NE(w, nullptr) << r.name;
    EXPECT_EQ(w->IsClass(QString::fromLatin1(r.cls)), r.is) << r.name << " " << r.cls;
  }
}

TEST_F(LayoutTest, FindsByNameAndIdWithClassCheck) {
  EXPECT_NE(host->FindChildByName<SImageButton>(QStringLiteral("btn_more")), nullptr);
  EXPECT_NE(host->FindChildByID<SImageButton>(65537), nullptr);  // id from the table
  EXPECT_NE(host->FindChildByID<SButton>(65537), nullptr);
  // A control whose class does not match the requested type counts as absent, even though 65537
  // exists.
  EXPECT_EQ(host->FindChildByID<SCheckBox>(65537), nullptr);     // wrong class: absent
  EXPECT_NE(host->FindChildByID<SStatic>(65543), nullptr);       // version
  EXPECT_NE(host->FindChildByID<SCheckBox>(900), nullptr);       // explicit id
  EXPECT_NE(host->FindChildByID(10000500), nullptr);
  EXPECT_EQ(host->FindChildByName(QStringLiteral("btn_close"))->GetID(), 0);  // not in table
  EXPECT_EQ(host->FindChildByName(QStringLiteral("absent")), nullptr);
  // Id 0 matches nothing, even though btn_close has id 0.
  EXPECT_EQ(host->FindChildByID(0), nullptr);
  // Controls of an included layout are part of the tree.
  SRadioBox* area3 = host->FindChildByID<SRadioBox>(65622);
  ASSERT_NE(area3, nullptr);
  EXPECT_EQ(area3->GetName(), QStringLiteral("udef_area3_color1"));
  EXPECT_EQ(host->FindChildByName<SWindow>(QStringLiteral("udef_area_parent"))->IsVisible(), false);
  // An unknown class is skipped with its subtree.
  EXPECT_EQ(host->FindChildByName(QStringLiteral("ghost")), nullptr);
  EXPECT_EQ(host->FindChildByName(QStringLiteral("under_ghost")), nullptr);
}

// In missing_ctrls, version is a button, so lookups as SStatic fail by name and by id alike. A
// layout that does not exist makes Create return false and leaves an empty tree. A layout that
// includes itself still loads, with its control again present.
TEST_F(LayoutTest, MissingOrWronglyClassedControlsAreAbsent) {
  SHostWnd other(QStringLiteral("LAYOUT:missing_ctrls"));
  ASSERT_TRUE(other.Create());
  EXPECT_EQ(other.FindChildByName<SStatic>(QStringLiteral("version")), nullptr);
  EXPECT_EQ(other.FindChildByID<SStatic>(65543), nullptr);
  EXPECT_NE(other.FindChildByName<SButton>(QStringLiteral("version")), nullptr);
  EXPECT_EQ(other.FindChildByName<SCheckBox>(QStringLiteral("cmb_profile")), nullptr);
  EXPECT_EQ(other.FindChildByName<SEdit>(QStringLiteral("edit_macro_delay_time")), nullptr);

  SHostWnd none(QStringLiteral("LAYOUT:nofile"));
  EXPECT_FALSE(none.Create());
  EXPECT_EQ(none.FindChildByName(QStringLiteral("title")), nullptr);

  SHostWnd loop(QStringLiteral("LAYOUT:self_include"));
  ASSERT_TRUE(loop.Create());  // a layout including itself stops, it does not recurse forever
  EXPECT_NE(loop.FindChildByName(QStringLiteral("again")), nullptr);
}

TEST_F(LayoutTest, PositionsFollowPosAttribute) {
  host->resize(600, 400);
  // Rects are recomputed from the pos attributes only when UpdateChildrenPosition runs after the
  // resize.
  host->UpdateChildrenPosition();
  EXPECT_EQ(host->FindChildByName(QStringLiteral("title"))->GetWindowRect(), QRect(10, 10, 200, 20));
  EXPECT_EQ(host->FindChildByName(QStringLiteral("btn_more"))->GetWindowRect(), QRect(560, 10, 30, 30));
  EXPECT_EQ(host->FindChildByName(QStringLiteral("version"))->GetWindowRect(), QRect(10, 370, 100, 20));
  EXPECT_EQ(host->FindChildByName(QStringLiteral("tab_macro_mode_selection"))->GetWindowRect(),
            QRect(200, 100, 390, 260));
  // x,y only: the control's desired size (here the skin's).
  auto* check = host->FindChildByName(QStringLiteral("chk_plain"));
  EXPECT_EQ(check->GetWindowRect().topLeft(), QPoint(10, 40));
  struct Case {
    const char* in;
    int count;
  };
  // Only 2 or 4 numbers parse. One or three numbers, non-numbers, or @ on the first value all give
  // count 0, while @ and a minus sign on later values are accepted.
  for (Case c : {Case{"1,2", 2}, Case{"1,2,3,4", 4}, Case{"1,2,@3,-4", 4}, Case{"1", 0},
                 Case{"1,2,3", 0}, Case{"a,b", 0}, Case{"@1,2", 0}})
    EXPECT_EQ(PosSpec::Parse(QString::fromLatin1(c.in)).count, c.count) << c.in;
}

// Text colour and tooltip come from the style class cls_red. The skin is the very object the
// application holds under skin_ok. The tab has two items with item 1 selected, and the window
// title comes from the layout.
TEST_F(LayoutTest, AttributesAndStyles) {
  SWindow* version = host->FindChildByName(QStringLiteral("version"));
  EXPECT_EQ(version->GetTextColor(), QColor(255, 0, 0));  // from style class cls_red
  EXPECT_EQ(version->GetToolTipText(), QStringLiteral("styled"));
  EXPECT_EQ(host->FindChildByName(QStringLiteral("btn_more"))->GetSkin(),
            app->GetSkin(QStringLiteral("skin_ok")));
  EXPECT_TRUE(host->FindChildByName<SRadioBox>(QStringLiteral("radio_a"))->IsChecked());
  EXPECT_EQ(host->FindChildByName<SEdit>(QStringLiteral("edit_macro_delay_time"))->GetWindowText(),
            QStringLiteral("15"));
  auto* tab = host->FindChildByName<STabCtrl>(QStringLiteral("tab_macro_mode_selection"));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetItemCount(), 2);
  EXPECT_EQ(tab->GetCurSel(), 1);
  EXPECT_EQ(host->windowTitle(), QStringLiteral("Main"));
}

// A control class of the program's own, registered by XML class name.
namespace {
// Takes the attribute speed itself and passes every other attribute to SWindow. That is how text
// still sets the window text and the unknown other stays readable through GetAttribute.
class SDemoCtrl : public SWindow {
  KB_UI_CLASS(SDemoCtrl, SWindow, "democtrl")
 public:
  bool SetAttribute(const QString& name, const QString& value) override {
    if (name == QLatin1String("speed")) {
      speed = value.toInt();
      return true;
    }
    return SWindow::SetAttribute(name, value);
  }
  int speed = 0;
  bool finished = false;
  // The test sees this flag set after CreateFromXml, so creation from XML calls it.
  void OnInitFinished() override { finished = true; }
};
}  // namespace

// A registered class name builds the custom control inside an ordinary window, and the control is
// not found as SStatic. Unregistering by the upper-case name succeeds, after which the factory
// creates nothing for democtrl.
TEST_F(UiTest, RegisteredFactoryBuildsCustomControls) {
  ASSERT_TRUE(app->Factories().Register<SDemoCtrl>());
  SHostWnd host;
  ASSERT_TRUE(host.CreateFromXml(
      "<soui><window name='box'><democtrl name='d' speed='7' other='x' text='t'/></window></soui>"));
  auto* d = host.FindChildByName<SDemoCtrl>(QStringLiteral("d"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->speed, 7);
  EXPECT_TRUE(d->finished);
  EXPECT_EQ(d->GetAttribute(QStringLiteral("other")), QStringLiteral("x"));
  EXPECT_EQ(d->GetWindowText(), QStringLiteral("t"));
  EXPECT_EQ(host.FindChildByName<SStatic>(QStringLiteral("d")), nullptr);
  EXPECT_TRUE(app->Factories().Unregister(QStringLiteral("DEMOCTRL")));
  EXPECT_EQ(app->Factories().Create(QStringLiteral("democtrl")), nullptr);
}
