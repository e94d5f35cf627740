/*
 * Renders SCheckBoxEx and SRadioBoxEx to images and reads pixels back to see which skin part was
 * painted where. Each fixture skin paints its parts in consecutive indexed colours, and PartIndex
 * turns a pixel back into that index. Text placement is measured on a solid white skin: the bounds
 * of the dark pixels are compared with the same text drawn with no icon and no offsets.
 */
#include "controls/check_ex.h"
#include "fixture.h"

#include "platform/ui/skin.h"

#include <memory>
#include <optional>

using namespace kb;
using kbtest::PartColor;
using kbtest::PartIndex;

namespace {

// The 8 icon parts take colours 4..11, above box colours 0..3. "box2" starts at 12, so no two
// skins share a colour.
constexpr int kIconColor0 = 4;  // icon parts use colours 4..11

class CheckExTest : public kbtest::ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    AddSkin(QStringLiteral("box"), QSize(40, 20), 4, 0);   // normal hover pushed checked
    // With only two parts, the checked state lands on the last part, colour 12 + 1.
    AddSkin(QStringLiteral("box2"), QSize(40, 20), 2, 12);  // two parts only
    AddSkin(QStringLiteral("ico"), QSize(10, 10), 8, kIconColor0);
    AddSolidSkin(QStringLiteral("white"), QSize(120, 24), Qt::white);
  }

  // Every control gets the 10x10 "ico" icon at (4,2). It covers x 4..13 and y 2..11, which the
  // pixel probes below rely on.
  template <class T>
  std::unique_ptr<T> Make(const QString& box, QSize size) {
    auto w = std::make_unique<T>();
    w->SetAttribute(QStringLiteral("skin"), box);
    w->SetAttribute(QStringLiteral("iconSkin"), QStringLiteral("ico"));
    w->SetAttribute(QStringLiteral("iconPos"), QStringLiteral("4,2"));
    w->resize(size);
    return w;
  }
};

// Bounding box of the dark (text) pixels of img outside `skip`.
QRect DarkBounds(const QImage& img, const QRect& skip) {
  // r starts empty and grows by uniting 1x1 rects, so an image with no dark pixel gives an empty
  // rect.
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (!skip.contains(x, y) && qGray(img.pixel(x, y)) < 128) r |= QRect(x, y, 1, 1);
  return r;
}

}  // namespace

// The box follows pushed, then hover, then checked (its last part), and
// ignores disabled; the icon follows the standard check state.
TEST_F(CheckExTest, BoxAndIconStateFollowTheControlState) {
  struct Case {
    const char* what;
    unsigned state;
    const char* box;
    int boxPart;   // colour index of the box part expected
    int iconPart;  // standard state index expected for the icon
  };
  // Box parts are normal 0, hover 1, pushed 2 and checked 3. Pushed beats hover and hover beats
  // checked, and disabled is ignored, so "disabled checked" is 3. Icon indices are normal 0, hover
  // 1, pushed 2 and disabled 3, plus 4 when checked, e.g. checked pushed is 6.
  const Case cases[] = {
      {"normal", 0, "box", 0, 0},
      {"hover", ui::kStateHover, "box", 1, 1},
      {"pushed", ui::kStateHover | ui::kStatePushed, "box", 2, 2},
      {"checked", ui::kStateChecked, "box", 3, 4},
      {"checked hover", ui::kStateChecked | ui::kStateHover, "box", 1, 5},
      {"checked pushed", ui::kStateChecked | ui::kStateHover | ui::kStatePushed, "box", 2, 6},
      {"disabled", ui::kStateDisabled, "box", 0, 3},
      {"disabled checked", ui::kStateDisabled | ui::kStateChecked, "box", 3, 7},
      {"checked, two-part box", ui::kStateChecked, "box2", 12 + 1, 4},
      {"normal, two-part box", 0, "box2", 12 + 0, 0},
  };
  for (const Case& c : cases) {
    for (bool radio : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (radio ? " radioex" : " checkex"));
      std::unique_ptr<ui::SCheckBox> w;
      if (radio) w = Make<controls::SRadioBoxEx>(QString::fromUtf8(c.box), QSize(40, 20));
      else w = Make<controls::SCheckBoxEx>(QString::fromUtf8(c.box), QSize(40, 20));
      w->ModifyState(c.state, 0);
      const QImage img = kbtest::Grab(w.get());
      // Box corners (right side, clear of the icon) and the icon's centre.
      EXPECT_EQ(PartIndex(img.pixelColor(39, 19)), c.boxPart);
      EXPECT_EQ(PartIndex(img.pixelColor(0, 0)), c.boxPart);
      EXPECT_EQ(PartIndex(img.pixelColor(9, 7)), kIconColor0 + c.iconPart);
    }
  }
}

// At 90x30 the corners and the bottom middle still show part 0, so the box skin stretches to the
// control. The desired size stays the skin's own 40x20.
TEST_F(CheckExTest, BoxSkinCoversTheWholeClientArea) {
  auto w = Make<controls::SCheckBoxEx>(QStringLiteral("box"), QSize(90, 30));
  const QImage img = kbtest::Grab(w.get());
  for (QPoint pt : {QPoint(0, 29), QPoint(89, 0), QPoint(89, 29), QPoint(45, 28)})
    EXPECT_EQ(PartIndex(img.pixelColor(pt)), 0) << pt.x() << "," << pt.y();
  EXPECT_EQ(w->GetDesiredSize(), QSize(40, 20));  // the box skin's size
}

TEST_F(CheckExTest, IconSitsAtItsOffsetAtItsOwnSize) {
  auto w = Make<controls::SCheckBoxEx>(QStringLiteral("box"), QSize(40, 20));
  const QImage img = kbtest::Grab(w.get());
  const int icon = kIconColor0;
  // The probes sit on the icon's corners and one pixel outside each edge, so an icon stretched or
  // shifted would fail.
  EXPECT_EQ(PartIndex(img.pixelColor(4, 2)), icon);
  EXPECT_EQ(PartIndex(img.pixelColor(13, 11)), icon);
  EXPECT_EQ(PartIndex(img.pixelColor(3, 2)), 0);
  EXPECT_EQ(PartIndex(img.pixelColor(4, 1)), 0);
  EXPECT_EQ(PartIndex(img.pixelColor(14, 11)), 0);
  EXPECT_EQ(PartIndex(img.pixelColor(13, 12)), 0);
}

// The text moves right by icon x + icon width + textX and down by
// icon y + textY, measured against the same text drawn without offsets.
TEST_F(CheckExTest, TextIsOffsetByIconAndTextOffsets) {
  struct Case {
    const char* iconSkin;
    const char* iconPos;
    const char* textX;
    const char* textY;
    QPoint shift;
  };
  // Shift is icon x + 10 (icon width) + textX, and icon y + textY. With an empty iconSkin the
  // width counts as 0, so "4,2" with textX 5 gives (9,2). "0x3" shows textX takes hex.
  const Case cases[] = {
      {"ico", "4,2", "3", "0", {10 + 4 + 3, 2}},
      {"ico", "4,2", "0x3", "-1", {10 + 4 + 3, 1}},
      {"ico", "0,0", "5", "3", {10 + 5, 3}},
      {"", "4,2", "5", "0", {4 + 5, 2}},
      {"", "0,0", "0", "0", {0, 0}},
  };
  // A null case gives the reference render with no icon and no offsets. iconRect returns the
  // icon's area so those pixels can be left out of the text bounds.
  auto render = [&](const Case* c, QRect* iconRect) {
    controls::SCheckBoxEx w;
    w.SetAttribute(QStringLiteral("skin"), QStringLiteral("white"));
    w.SetAttribute(QStringLiteral("colorText"), QStringLiteral("#000000"));
    w.SetAttribute(QStringLiteral("font"), QStringLiteral("size:14"));
    w.SetWindowText(QStringLiteral("HH"), false);
    if (c) {
      w.SetAttribute(QStringLiteral("iconSkin"), QString::fromUtf8(c->iconSkin));
      w.SetAttribute(QStringLiteral("iconPos"), QString::fromUtf8(c->iconPos));
      w.SetAttribute(QStringLiteral("textX"), QString::fromUtf8(c->textX));
      w.SetAttribute(QStringLiteral("textY"), QString::fromUtf8(c->textY));
    }
    w.resize(120, 24);
    if (iconRect) *iconRect = w.GetIconRect();
    return kbtest::Grab(&w);
  };
  const QRect plain = DarkBounds(render(nullptr, nullptr), {});
  ASSERT_FALSE(plain.isEmpty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.iconPos) + " textX " + c.textX + " textY " + c.textY);
    QRect icon;
    const QImage img = render(&c, &icon);
    const QRect text = DarkBounds(img, icon);
    EXPECT_EQ(text.topLeft() - plain.topLeft(), c.shift);
    // Equal size shows the text only moved and was not clipped by the 120x24 area.
    EXPECT_EQ(text.size(), plain.size());
  }
}
