// Combobox, slider, translations and the language-changed broadcast.
#include "test_util.h"

#include "platform/ui/combobox.h"
#include "platform/ui/controls.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/slider.h"
#include "platform/ui/tabctrl.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QSlider>

using namespace kb::ui;

namespace {

// Adds two host windows, from the main and lists layouts, which must both be created before a test
// looks up children.
class WidgetsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    main = std::make_unique<SHostWnd>(QStringLiteral("LAYOUT:XML_MAINWND"));
    lists = std::make_unique<SHostWnd>(QStringLiteral("LAYOUT:lists"));
    ASSERT_TRUE(main->Create());
    ASSERT_TRUE(lists->Create());
  }
  // The windows go before UiTest::TearDown destroys the application they were built under.
  void TearDown() override {
    main.reset();
    lists.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<SHostWnd> main;
  std::unique_ptr<SHostWnd> lists;
};

}  // namespace

TEST_F(WidgetsTest, ComboboxSelectionAndEvents) {
  auto* cmb = lists->FindChildByName<SComboBox>(QStringLiteral("cmb_led_mode"));
  ASSERT_NE(cmb, nullptr);
  // The lists layout gives two items, the second selected, with data 10 on the first.
  EXPECT_EQ(cmb->GetCount(), 2);
  EXPECT_EQ(cmb->GetCurSel(), 1);
  EXPECT_EQ(cmb->GetItemData(0), 10);
  std::vector<int> events;
  // Records the new index carried by each selection-change event.
  cmb->SubscribeEvent(kEvtCBSelChange, [&](EventArgs& e) {
    events.push_back(static_cast<EventCBSelChange&>(e).nCurSel);
    return true;
  });
  EXPECT_TRUE(cmb->SetCurSel(0));         // silent
  EXPECT_TRUE(cmb->SetCurSel(0, true));   // raises even when unchanged
  EXPECT_FALSE(cmb->SetCurSel(2, true));  // out of range: nothing
  // Changing the Qt combo box directly raises the event too, recording index 1.
  cmb->ComboBox()->setCurrentIndex(1);    // as the user picks it
  // Index -1 appends; the return is the new item's index.
  EXPECT_EQ(cmb->InsertItem(-1, QStringLiteral("Macro"), 99), 2);
  EXPECT_EQ(cmb->GetLBText(2), QStringLiteral("Macro"));
  EXPECT_EQ(cmb->GetLBText(7), QString());
  // Only the forced SetCurSel(0, true) and the direct Qt change were recorded; the silent call,
  // the rejected index and the insert raised nothing.
  EXPECT_EQ(events, (std::vector<int>{0, 1}));
  // Emptying the list leaves no selection and raises no selection event.
  cmb->ResetContent();
  EXPECT_EQ(cmb->GetCurSel(), -1);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(WidgetsTest, SliderValueAndEvents) {
  auto* bar = lists->FindChildByName<SSliderBar>(QStringLiteral("bar_speed"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetMin(), 0);
  EXPECT_EQ(bar->GetMax(), 3);
  EXPECT_EQ(bar->GetValue(), 2);
  std::vector<int> pos;
  // Records the position carried by each slider-position event.
  bar->SubscribeEvent(kEvtSliderPos, [&](EventArgs& e) {
    pos.push_back(static_cast<EventSliderPos&>(e).nPos);
    return true;
  });
  // A plain SetValue raises nothing, so the first record comes from the forced 9, clamped to the
  // maximum 3.
  bar->SetValue(0);
  bar->SetValue(9, true);  // clamped
  bar->Slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);  // user steps back
  // The single step back from 3 records 2.
  EXPECT_EQ(pos, (std::vector<int>{3, 2}));
  bar->SetValue(0);
  bar->Slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);  // a click on the track
  EXPECT_EQ(bar->GetValue(), 1) << "one step, not the end";
}

TEST_F(WidgetsTest, TranslationsSwitchAtRunTime) {
  // Reads the current window text of a named child of the main window.
  auto text = [&](const char* name) { return main->FindChildByName(QLatin1String(name))->GetWindowText(); };
  auto* more = main->FindChildByName(QStringLiteral("btn_more"));
  auto* cmb = lists->FindChildByName<SComboBox>(QStringLiteral("cmb_led_mode"));
  auto* tab = main->FindChildByName<STabCtrl>(QStringLiteral("tab_macro_mode_selection"));
  cmb->InsertItem(-1, QStringLiteral("Macro"));  // code-given item text is not translated

  // Loading switches the language at once, but windows keep their text until a broadcast.
  ASSERT_TRUE(app->LoadTranslator(QStringLiteral("lang_cn")));
  EXPECT_EQ(app->Translators().GetLanguage(), QStringLiteral("cn"));
  EXPECT_EQ(text("title"), QStringLiteral("Keyboard"));  // not until the broadcast
  app->BroadcastLanguageChanged();
  EXPECT_EQ(text("title"), QStringLiteral("键盘"));
  EXPECT_EQ(text("version"), QStringLiteral("未连接"));  // the window's own context
  EXPECT_EQ(text("btn_close"), QStringLiteral("关闭"));   // shared context
  EXPECT_EQ(more->GetToolTipText(), QStringLiteral("更多"));
  // The layout's first item is translated, while the code-inserted third item keeps its text.
  EXPECT_EQ(cmb->GetLBText(0), QStringLiteral("宏"));
  EXPECT_EQ(cmb->GetLBText(2), QStringLiteral("Macro"));
  // The tab title is run through Tr here to check that its translation exists.
  EXPECT_EQ(tab->Tr(tab->GetItem(0)->GetTitle()), QStringLiteral("宏"));
  // Text set by code is translated as well, and keeps its source.
  main->FindChildByName(QStringLiteral("version"))->SetWindowText(QStringLiteral("Close"));
  // SetWindowText keeps Close as the source and shows its translation from the shared context.
  EXPECT_EQ(text("version"), QStringLiteral("关闭"));

  ASSERT_TRUE(app->LoadTranslator(QStringLiteral("lang_en")));
  // This broadcast goes through the main window only, and only main's children are checked
  // afterwards.
  main->BroadcastLanguageChanged();
  EXPECT_EQ(text("title"), QStringLiteral("Keyboard"));
  EXPECT_EQ(text("btn_close"), QStringLiteral("Close"));
  EXPECT_EQ(text("version"), QStringLiteral("Close"));
  // The source survives both language switches, which is what lets it be translated again later.
  EXPECT_EQ(main->FindChildByName(QStringLiteral("version"))->GetSourceText(), QStringLiteral("Close"));

  // A missing document changes nothing.
  EXPECT_FALSE(app->LoadTranslator(QStringLiteral("lang_xx")));
  // The failed load leaves English, from the previous load, in place.
  EXPECT_EQ(app->Translators().GetLanguage(), QStringLiteral("en"));
  // Back to Chinese with the translator already installed.
  app->Translators().SetLanguage(QStringLiteral("cn"));
  app->BroadcastLanguageChanged();
  EXPECT_EQ(text("title"), QStringLiteral("键盘"));
}

TEST(Fonts, ChineseTextHasAFont) {
  const auto families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  // Checks the machine rather than the code, so the Chinese strings above have a font to draw
  // with.
  EXPECT_FALSE(families.isEmpty()) << "install fonts-wqy-microhei";
}
