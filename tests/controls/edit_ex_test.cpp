/*
 * Drives SEditEx through its inner QLineEdit and checks three behaviours. Return and keypad Enter
 * raise kEvtKeyEnter instead of editing. A key-enter event that no subscriber handles goes on to a
 * handler mapped on the host. A click on a disabled edit enables it without moving the caret or
 * selecting text. The fixture builds the host from layout XML and subscribes twice: once to record
 * each key-enter sender, once to count kEnChange notifications, so each test reads those records
 * after sending input.
 */
#include "controls/edit_ex.h"
#include "fixture.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace kb;

namespace {

class EditExTest : public kbtest::ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    host = MakeHost(R"(<soui size="200,100"><editex name="e" pos="0,0,@150,@24"/></soui>)");
    edit = host->FindChildByName<controls::SEditEx>(QStringLiteral("e"));
    ASSERT_NE(edit, nullptr);
    host->show();
    // The token is kept so a test can remove this subscriber later. Returning true marks the event
    // handled, which is what keeps it from reaching the host window.
    enterToken = edit->SubscribeEvent(controls::kEvtKeyEnter, [this](ui::EventArgs& e) {
      enterSenders.push_back(e.sender);
      return true;
    });
    edit->SubscribeEvent(ui::kEvtRENotify, [this](ui::EventArgs& e) {
      // A bool adds 0 or 1, so only change notifications are counted; other notify codes leave the
      // total as it is.
      changes += static_cast<ui::EventRENotify&>(e).iNotify == ui::kEnChange;
      return true;
    });
  }
  void TearDown() override {
    // The host is destroyed first, while the application that ControlsFixture::TearDown resets is
    // still alive.
    host.reset();
    ControlsFixture::TearDown();
  }
  QLineEdit* line() const { return edit->LineEdit(); }

  std::unique_ptr<ui::SHostWnd> host;
  controls::SEditEx* edit = nullptr;
  std::vector<ui::SWindow*> enterSenders;
  int changes = 0;
  int enterToken = 0;
};

}  // namespace

TEST_F(EditExTest, EnterRaisesKeyEnterAndOtherKeysEdit) {
  QSignalSpy returnPressed(line(), &QLineEdit::returnPressed);
  QTest::keyClicks(line(), QStringLiteral("ab"));
  // Neither this Return nor the keypad Enter below is expected to change the text: after backspace
  // and "c" the text is "ac", not "a" plus line breaks.
  QTest::keyClick(line(), Qt::Key_Return);
  QTest::keyClick(line(), Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(line(), Qt::Key_Backspace);
  QTest::keyClicks(line(), QStringLiteral("c"));
  EXPECT_EQ(edit->GetWindowText(), QStringLiteral("ac"));
  EXPECT_EQ(enterSenders, (std::vector<ui::SWindow*>{edit, edit}));
  EXPECT_EQ(changes, 4);  // a, b, backspace, c: Enter changed nothing
  EXPECT_EQ(returnPressed.count(), 0);  // Enter never reached the edit
}

TEST_F(EditExTest, UnhandledKeyEnterReachesTheHostWindow) {
  int seen = 0;
  // Counts an event only if both its sender and its idFrom identify the edit.
  host->MapEvent(controls::kEvtKeyEnter, QStringLiteral("e"), [&](ui::EventArgs& args) {
    seen += args.sender == edit && args.idFrom == edit->GetID();
    return true;
  });
  QTest::keyClick(line(), Qt::Key_Return);
  EXPECT_EQ(seen, 0);  // the subscriber handled it
  // With the handling subscriber gone, the next Return is unhandled and goes on to the host's
  // mapped handler.
  edit->UnsubscribeEvent(enterToken);
  QTest::keyClick(line(), Qt::Key_Return);
  EXPECT_EQ(seen, 1);
}

TEST_F(EditExTest, ClickEnablesADisabledEditAndIsNotPassedOn) {
  edit->SetWindowText(QStringLiteral("hello"));
  line()->setCursorPosition(5);
  edit->EnableWindow(false);
  ASSERT_TRUE(edit->IsDisabled());
  ASSERT_FALSE(line()->isEnabled());

  // The click lands 2 px from the left edge, which would put the caret at 0 if the line edit saw
  // it. The caret staying at 5 shows the click was consumed.
  QTest::mouseClick(line(), Qt::LeftButton, {}, QPoint(2, line()->height() / 2));
  EXPECT_FALSE(edit->IsDisabled());
  EXPECT_TRUE(line()->isEnabled());
  EXPECT_EQ(line()->cursorPosition(), 5);  // the click did not move the caret
  EXPECT_EQ(host->focusWidget(), line());   // but the edit can be typed into

  // The edit is enabled by now, yet a double click is still expected to neither move the caret nor
  // select a word.
  QTest::mouseDClick(line(), Qt::LeftButton, {}, QPoint(2, line()->height() / 2));
  EXPECT_FALSE(line()->hasSelectedText());  // nor select a word
  EXPECT_EQ(line()->cursorPosition(), 5);
  QTest::keyClicks(line(), QStringLiteral("!"));
  EXPECT_EQ(edit->GetWindowText(), QStringLiteral("hello!"));
}
