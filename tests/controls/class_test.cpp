/*
 * Checks that the extended controls made by the factories report their own XML class name and also
 * count as their base classes. It tests this through IsClass directly and through typed lookups by
 * name in a layout built from XML.
 */
#include "controls/anim_img.h"
#include "controls/check_ex.h"
#include "controls/edit_ex.h"
#include "controls/tab_ctrl2.h"
#include "fixture.h"

#include "platform/ui/controls.h"
#include "platform/ui/edit.h"
#include "platform/ui/tabctrl.h"

#include <memory>
#include <vector>

using namespace kb;

namespace {
class ClassTest : public kbtest::ControlsFixture {};
}  // namespace

// Code that looks a control up with a check for the base class must find
// the extended one; a check for an unrelated class must not.
TEST_F(ClassTest, EachClassIsItselfAndItsBases) {
  struct Case {
    const char* xmlClass;
    std::vector<const char*> is;
    std::vector<const char*> isNot;
  };
  // "checkex" also answers to "CheckEx". radioex is a check and a radio but not a checkex, so the
  // two extended boxes are siblings. anmimg answers only to itself and window.
  const Case cases[] = {
      {"checkex", {"checkex", "check", "window", "CheckEx"}, {"radio", "radioex", "button", "edit"}},
      {"radioex", {"radioex", "radio", "check", "window"}, {"checkex", "edit"}},
      {"editex", {"editex", "edit", "window"}, {"check", "text"}},
      {"anmimg", {"anmimg", "window"}, {"check", "img", "tabctrl"}},
      {"tabctrl2", {"tabctrl2", "tabctrl", "window"}, {"page", "page2"}},
      {"page2", {"page2", "page", "window"}, {"tabctrl", "tabctrl2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xmlClass);
    // The created control has no parent, so the unique_ptr owns and deletes it.
    std::unique_ptr<ui::SWindow> w(app->Factories().Create(QString::fromUtf8(c.xmlClass)));
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->GetObjectClass(), c.xmlClass);
    for (const char* cls : c.is) EXPECT_TRUE(w->IsClass(QString::fromUtf8(cls))) << cls;
    for (const char* cls : c.isNot) EXPECT_FALSE(w->IsClass(QString::fromUtf8(cls))) << cls;
  }
}

// FindChildByName<T> gives null when the named control is not a T. "r" is found as SCheckBox but
// not as SCheckBoxEx, and "c" is not an SEdit.
TEST_F(ClassTest, LayoutLookupsByBaseClassFindTheExtendedControls) {
  auto host = MakeHost(R"(<soui size="300,200">
      <checkex name="c" pos="0,0,@40,@20"/>
      <radioex name="r" pos="0,20,@40,@20"/>
      <editex name="e" pos="0,40,@80,@20"/>
      <anmimg name="a" pos="0,60,@20,@20"/>
      <tabctrl2 name="t" pos="100,0,-0,-0"><page2 name="p" title="A"/></tabctrl2>
    </soui>)");
  EXPECT_NE(host->FindChildByName<ui::SCheckBox>(QStringLiteral("c")), nullptr);
  EXPECT_NE(host->FindChildByName<controls::SCheckBoxEx>(QStringLiteral("c")), nullptr);
  EXPECT_NE(host->FindChildByName<ui::SRadioBox>(QStringLiteral("r")), nullptr);
  EXPECT_NE(host->FindChildByName<ui::SCheckBox>(QStringLiteral("r")), nullptr);
  EXPECT_EQ(host->FindChildByName<controls::SCheckBoxEx>(QStringLiteral("r")), nullptr);
  EXPECT_NE(host->FindChildByName<ui::SEdit>(QStringLiteral("e")), nullptr);
  EXPECT_NE(host->FindChildByName<controls::SAnimImg>(QStringLiteral("a")), nullptr);
  EXPECT_NE(host->FindChildByName<ui::STabCtrl>(QStringLiteral("t")), nullptr);
  EXPECT_NE(host->FindChildByName<ui::STabPage>(QStringLiteral("p")), nullptr);
  EXPECT_EQ(host->FindChildByName<ui::SEdit>(QStringLiteral("c")), nullptr);
}

// Registering the extended controls must leave the built-in classes creatable under their own
// names.
TEST_F(ClassTest, RegistrationKeepsTheBuiltInControls) {
  for (const char* cls : {"check", "radio", "edit", "window", "tabctrl", "page"})
    EXPECT_TRUE(app->Factories().Has(QString::fromUtf8(cls))) << cls;
}
