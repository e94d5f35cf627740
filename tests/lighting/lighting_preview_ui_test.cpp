// The keyboard picture's lighting preview: which keys it lights, and that
// only a moving effect takes the host's timeline.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <memory>
#include <vector>

#include "keys/ui/coord_button_image.h"
#include "package_fixture.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/skin.h"

namespace kb::lighting {
namespace {

// Opaque dark grey covering the whole board, so any pixel still equal to it is unlit.
constexpr QRgb kBoard = 0xff202020;

// Three rows of two keys, 20 x 20, on a plain dark board.
std::vector<MapKey> Keys() {
  std::vector<MapKey> keys;
  // Ids start at 4 and run along each row, so id 7 is the second row's right-hand key.
  int id = 4;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 2; ++col) {
      MapKey k;
      k.id = id++;
      // Keys are 20 pixels square at x 10–30 and 70–90, with rows at y 10, 40 and 70, leaving gaps
      // the preview must not tint.
      k.rect = KeyRect{10 + col * 60, 10 + row * 30, 30 + col * 60, 30 + row * 30};
      keys.push_back(k);
    }
  }
  return keys;
}

// Centre of the key at that row and column; by contrast, (45, 20) falls in the gap of the first
// row.
QPoint Centre(int row, int col) { return {20 + col * 60, 20 + row * 30}; }

class PreviewTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    if (HasFatalFailure()) return;
    if (!App().GetSkin(QStringLiteral("t_preview_board"))) {
      QImage board(200, 100, QImage::Format_ARGB32);
      board.fill(kBoard);
      App().Skins().Add(
          std::make_unique<ui::SSkin>("t_preview_board", QPixmap::fromImage(board), 1, false));
    }
    host_ = std::make_unique<ui::SHostWnd>();
    ASSERT_TRUE(host_->CreateFromXml(
        R"(<soui size="200,100"><cbimg name="img_keyboard" pos="0,0,@200,@100" bg="t_preview_board"/></soui>)"));
    // A manual timeline moves only on Tick calls, so each test sets the preview's clock exactly.
    host_->Timeline().SetManual(true);
    pic_ = host_->FindChildByName<CoordButtonImage>(QStringLiteral("img_keyboard"));
    ASSERT_NE(pic_, nullptr);
    pic_->SetKeys(Keys());
  }

  // Renders the picture afresh and reads one pixel, so each check sees the current preview.
  QRgb Pixel(QPoint at) const { return pic_->grab().toImage().pixel(at); }
  // The board under a light of `colour` at `level` of the preview's opacity.
  static QRgb Lit(QRgb colour, double level) {
    // The light is drawn at 0.8 opacity times the level over the board, rounded to nearest. Full
    // blue gives 255 × 0.8 + 32 × 0.2 = 210.4, so 210.
    const double a = 0.8 * level;
    auto mix = [a](int c, int b) { return static_cast<int>(c * a + b * (1 - a) + 0.5); };
    return qRgb(mix(qRed(colour), qRed(kBoard)), mix(qGreen(colour), qGreen(kBoard)),
                mix(qBlue(colour), qBlue(kBoard)));
  }
  static void ExpectNear(QRgb actual, QRgb expected, const char* where) {
    // Two units per channel absorb rounding in the drawing.
    EXPECT_NEAR(qRed(actual), qRed(expected), 2) << where;
    EXPECT_NEAR(qGreen(actual), qGreen(expected), 2) << where;
    EXPECT_NEAR(qBlue(actual), qBlue(expected), 2) << where;
  }
  // Number of handlers on the host's timeline: a moving preview holds one, a still or empty one
  // holds none.
  int Handlers() const { return host_->Timeline().Count(); }

  std::unique_ptr<ui::SHostWnd> host_;
  CoordButtonImage* pic_ = nullptr;
};

TEST_F(PreviewTest, StaticAreaColoursTintTheirRowsOnly) {
  const PreviewPalette palette = DefaultPreviewPalette();
  // Area 1 tints the first row, 15 leaves the second dark, and 6 tints the third.
  pic_->SetLightingPreview(8, device::LightingRecord::Areas({1, 15, 6, 0, 0, 0}, 3), palette);
  for (int col = 0; col < 2; ++col) {
    ExpectNear(Pixel(Centre(0, col)), Lit(palette.colours[1], 1.0), "row 1");
    EXPECT_EQ(Pixel(Centre(1, col)), kBoard) << "an area on the off button stays dark";
    ExpectNear(Pixel(Centre(2, col)), Lit(palette.colours[6], 1.0), "row 3");
  }
  EXPECT_EQ(Pixel({45, 20}), kBoard) << "between the keys";
  EXPECT_EQ(Handlers(), 0) << "a still preview needs no ticks";
}

TEST_F(PreviewTest, BrightnessDimsTheTint) {
  PreviewPalette palette;
  palette.colours.fill(0xff0000);
  // Mode 3 draws nothing until a key is pressed, so pressing key 7 is what puts the dimmed light
  // on screen.
  pic_->SetLightingPreview(3, device::LightingRecord::Standard(4, 1, 3, 1), palette);
  pic_->PressLightingPreviewKey(7);
  ExpectNear(Pixel(Centre(1, 1)), Lit(0xffff0000, 1.0 / 3.0), "brightness 1");
}

TEST_F(PreviewTest, ReactiveLightsPressedKeysUntilTheyFade) {
  PreviewPalette palette;
  palette.colours.fill(0x0000ff);
  pic_->SetLightingPreview(3, device::LightingRecord::Standard(2, 1, 3, 3), palette);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 2; ++col) EXPECT_EQ(Pixel(Centre(row, col)), kBoard) << "nothing pressed yet";
  EXPECT_EQ(Handlers(), 0);

  pic_->PressLightingPreviewKey(7);  // second row, right
  ExpectNear(Pixel(Centre(1, 1)), Lit(0xff0000ff, 1.0), "pressed");
  EXPECT_EQ(Pixel(Centre(1, 0)), kBoard) << "its neighbour";
  EXPECT_TRUE(pic_->IsLightingPreviewTicking());
  // Half a fade in, the key must lie clearly between the bare board and the full light.
  host_->Timeline().Tick(static_cast<int>(LightingPreview::kPressFadeTicks / 2));
  const QRgb fading = Pixel(Centre(1, 1));
  EXPECT_GT(qBlue(fading), qBlue(kBoard) + 10) << "still lit half way";
  EXPECT_LT(qBlue(fading), qBlue(Lit(0xff0000ff, 1.0)) - 10) << "dimmer half way";
  // A further full fade runs past the end, after which the preview stops taking ticks.
  host_->Timeline().Tick(static_cast<int>(LightingPreview::kPressFadeTicks));
  EXPECT_EQ(Pixel(Centre(1, 1)), kBoard) << "faded out";
  EXPECT_FALSE(pic_->IsLightingPreviewTicking()) << "a board at rest takes no ticks";

  // Id 99 is not among the picture's keys, so nothing starts ticking.
  pic_->PressLightingPreviewKey(99);
  EXPECT_EQ(Handlers(), 0) << "no key of the picture";
  pic_->SetLightingPreview(7, device::LightingRecord::Default(7), palette);
  pic_->PressLightingPreviewKey(7);
  EXPECT_EQ(Handlers(), 0) << "a still rainbow does not react";
}

TEST_F(PreviewTest, OffPreviewsDrawNothingAndTakeNoTicks) {
  const std::vector<std::pair<int, device::LightingRecord>> offs = {
      {8, device::LightingRecord::Areas({15, 15, 15, 15, 15, 15}, 3)},
      {1, device::LightingRecord::Standard(1, 1, 3, 0)},
      {12, device::LightingRecord::Default(0)}};
  // Each round first starts mode 1, which holds one handler, so the off case must release it; mode
  // 12 is outside the modes.
  for (const auto& [mode, record] : offs) {
    pic_->SetLightingPreview(1, device::LightingRecord::Default(1));
    EXPECT_EQ(Handlers(), 1);
    pic_->SetLightingPreview(mode, record);
    EXPECT_EQ(Handlers(), 0) << mode;
    EXPECT_FALSE(pic_->IsLightingPreviewTicking());
    for (int row = 0; row < 3; ++row) EXPECT_EQ(Pixel(Centre(row, 0)), kBoard) << mode;
  }
  pic_->SetLightingPreview(5, device::LightingRecord::Default(5));
  // Clearing a moving preview also releases its handler.
  pic_->ClearLightingPreview();
  EXPECT_EQ(Handlers(), 0);
  EXPECT_EQ(Pixel(Centre(0, 0)), kBoard);
}

TEST_F(PreviewTest, MovingEffectsAdvanceOnTheTimeline) {
  PreviewPalette palette;
  palette.colours.fill(0x00ff00);
  // Flash at speed 3: on for the first 50 ticks of every 100.
  pic_->SetLightingPreview(4, device::LightingRecord::Standard(2, 1, 3, 3), palette);
  EXPECT_TRUE(pic_->IsLightingPreviewTicking());
  ExpectNear(Pixel(Centre(0, 0)), Lit(0xff00ff00, 1.0), "on");
  host_->Timeline().Tick(60);
  // The picture reports the effect's own clock, which has followed the timeline.
  EXPECT_EQ(pic_->LightingPreviewTick(), 60);
  EXPECT_EQ(Pixel(Centre(0, 0)), kBoard);
  // A new speed for the same mode keeps the effect's clock running.
  pic_->SetLightingPreview(4, device::LightingRecord::Standard(2, 1, 2, 3), palette);
  EXPECT_EQ(pic_->LightingPreviewTick(), 60);
  // Still exactly one handler, so the change did not register a second one.
  EXPECT_EQ(Handlers(), 1);
  // Another mode starts over.
  pic_->SetLightingPreview(5, device::LightingRecord::Default(5));
  EXPECT_EQ(pic_->LightingPreviewTick(), 0);
}

TEST_F(PreviewTest, DestroyedPictureLeavesNoHandlerBehind) {
  pic_->SetLightingPreview(0, device::LightingRecord::Default(0));
  ASSERT_EQ(Handlers(), 1);
  // Destroying the picture takes its handler off the timeline. The fixture's pointer is cleared
  // because it no longer refers to a live picture.
  host_->DestroyChild(pic_);
  pic_ = nullptr;
  EXPECT_EQ(Handlers(), 0);
}

}  // namespace
}  // namespace kb::lighting
