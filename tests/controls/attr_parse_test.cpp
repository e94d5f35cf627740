/*
 * Tests the two attribute parsers on their own, then the attributes of the extended check and
 * radio boxes and of the animated image when set through SetAttribute. Every test is a table of
 * input texts with the parse result or control state each should give. A text that fails to parse
 * gives nullopt from a parser, and on a control it leaves the earlier value or the default. Skins
 * are registered in the fixture's SetUp so skin names can resolve.
 */
#include "controls/anim_img.h"
#include "controls/attr_parse.h"
#include "controls/check_ex.h"
#include "fixture.h"

#include <climits>
#include <optional>
#include <vector>

using kb::controls::ParseDecOrHex;
using kb::controls::ParseIntPair;

// Spaces around the number and one leading sign are allowed, and the hex prefix may be either
// case. Leading zeros stay decimal ("010" is 10). Anything past INT_MAX ("2147483648",
// "0x80000000"), trailing text, a sign after the prefix or a bare "0x" gives nullopt.
TEST(AttrParse, DecimalOrHexIntegers) {
  struct Case {
    const char* text;
    std::optional<int> want;
  };
  const Case cases[] = {
      {"0", 0},         {"12", 12},         {"-3", -3},          {"+7", 7},
      {" 5 ", 5},       {"0x1A", 26},       {"0X1a", 26},        {"-0x10", -16},
      {"010", 10},      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
      {"0x7fffffff", INT_MAX},
      {"2147483648", std::nullopt},  {"0x80000000", std::nullopt}, {"", std::nullopt},
      {"abc", std::nullopt},         {"12px", std::nullopt},       {"0x", std::nullopt},
      {"0xZZ", std::nullopt},        {"--1", std::nullopt},        {"- 1", std::nullopt},
      {"0b1", std::nullopt},         {"1.5", std::nullopt},        {"0x-5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecOrHex(QString::fromUtf8(c.text)), c.want) << c.text;
}

// Exactly two integers split by one comma, with spaces allowed around each. "0x4,2" fails, so
// unlike ParseDecOrHex the pair does not take hex.
TEST(AttrParse, IntegerPairs) {
  struct Case {
    const char* text;
    std::optional<QPoint> want;
  };
  const Case cases[] = {
      {"4,2", QPoint(4, 2)},   {" -1 , 7 ", QPoint(-1, 7)}, {"0,0", QPoint(0, 0)},
      {"4", std::nullopt},     {"4,2,1", std::nullopt},     {"a,b", std::nullopt},
      {"", std::nullopt},      {"4;2", std::nullopt},       {"4,", std::nullopt},
      {"0x4,2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIntPair(QString::fromUtf8(c.text)), c.want) << c.text;
}

namespace {

using Attrs = std::vector<std::pair<const char*, const char*>>;

// Registers the "ico" and "box" skins before each test, so iconSkin and skin values below resolve
// by name.
class AttributeTest : public kbtest::ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    AddSkin(QStringLiteral("ico"), QSize(10, 10), 8, 0);
    AddSkin(QStringLiteral("box"), QSize(40, 20), 4, 0);
  }
  // Every pair in these tables must be accepted, even unreadable values such as "x,y" or "5px". A
  // true return therefore says the name was taken, not that the value parsed.
  template <class T>
  static void Apply(T& w, const Attrs& attrs) {
    for (const auto& [n, v] : attrs)
      EXPECT_TRUE(w.SetAttribute(QString::fromUtf8(n), QString::fromUtf8(v))) << n << "=" << v;
  }
};

}  // namespace

// A value that cannot be read keeps the value set before (or the default).
TEST_F(AttributeTest, CheckExAttributes) {
  struct Case {
    Attrs attrs;
    bool icon;
    QPoint iconPos;
    int textX, textY;
  };
  // Pairs are applied in order. "iconPos" "7" is no pair, so the earlier (4,2) stays. "5px" keeps
  // textX at 5, and an empty textY keeps 0. Neither spelling in the last case leaves an icon set.
  const Case cases[] = {
      {{}, false, {0, 0}, 0, 0},
      {{{"iconSkin", "ico"}, {"iconPos", "4,2"}, {"textX", "3"}, {"textY", "-2"}}, true, {4, 2}, 3, -2},
      {{{"textX", "0x10"}, {"textY", "0X0a"}}, false, {0, 0}, 16, 10},
      {{{"iconPos", "4,2"}, {"iconPos", "7"}}, false, {4, 2}, 0, 0},
      {{{"iconPos", "x,y"}}, false, {0, 0}, 0, 0},
      {{{"textX", "5"}, {"textX", "5px"}, {"textY", ""}}, false, {0, 0}, 5, 0},
      {{{"ICONSKIN", "ico"}, {"iconskin", "missing"}}, false, {0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case runs on a fresh SCheckBoxEx and a fresh SRadioBoxEx, so no state carries over
    // between cases.
    for (bool radio : {false, true}) {
      SCOPED_TRACE(radio ? "radioex" : "checkex");
      auto check = [&](auto& ctl) {
        Apply(ctl, c.attrs);
        EXPECT_EQ(ctl.GetIconSkin() != nullptr, c.icon);
        EXPECT_EQ(ctl.GetIconPos(), c.iconPos);
        EXPECT_EQ(ctl.GetTextX(), c.textX);
        EXPECT_EQ(ctl.GetTextY(), c.textY);
      };
      if (radio) {
        kb::controls::SRadioBoxEx r;
        check(r);
      } else {
        kb::controls::SCheckBoxEx k;
        check(k);
      }
    }
  }
}

TEST_F(AttributeTest, CheckExLeavesBaseAttributesToTheBase) {
  kb::controls::SCheckBoxEx c;
  EXPECT_TRUE(c.SetAttribute(QStringLiteral("skin"), QStringLiteral("box")));
  EXPECT_TRUE(c.SetAttribute(QStringLiteral("checked"), QStringLiteral("1")));
  EXPECT_NE(c.GetSkin(), nullptr);
  EXPECT_TRUE(c.IsChecked());
  // focusSkin returns false yet reads back through GetAttribute, so false does not mean the value
  // was dropped.
  EXPECT_FALSE(c.SetAttribute(QStringLiteral("focusSkin"), QStringLiteral("box")));
  EXPECT_EQ(c.GetAttribute(QStringLiteral("focusSkin")), QStringLiteral("box"));
}

TEST_F(AttributeTest, AnimImgAttributes) {
  AddSkin(QStringLiteral("in4"), QSize(20, 16), 4, 0);
  struct Case {
    Attrs attrs;
    int interval, autorun;
    bool in, out;
  };
  // Defaults are interval 50 and autorun -1. "0x1e" reads as 30, and unreadable text keeps the
  // defaults. An unknown skin name leaves ani_in null.
  const Case cases[] = {
      {{}, 50, -1, false, false},
      {{{"interval", "20"}, {"autorun", "3"}, {"ani_in", "in4"}, {"ani_out", "in4"}}, 20, 3, true, true},
      {{{"interval", "0x1e"}, {"autorun", "0"}}, 30, 0, false, false},
      {{{"interval", "fast"}, {"autorun", "often"}}, 50, -1, false, false},
      {{{"ani_in", "nope"}}, 50, -1, false, false},
  };
  for (const Case& c : cases) {
    kb::controls::SAnimImg a;
    Apply(a, c.attrs);
    EXPECT_EQ(a.GetInterval(), c.interval);
    EXPECT_EQ(a.GetAutorun(), c.autorun);
    EXPECT_EQ(a.GetAniIn() != nullptr, c.in);
    EXPECT_EQ(a.GetAniOut() != nullptr, c.out);
    // The desired size is the ani_in skin's size (20x16), or 0x0 when there is no ani_in.
    EXPECT_EQ(a.GetDesiredSize(), c.in ? QSize(20, 16) : QSize(0, 0));
  }
}
