// The preview's light layer against the picture it replaces: each key's
// light drawn directly as a smoothed rounded rectangle.
#include "keys/ui/key_light_layer.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstdlib>
#include <string>
#include <vector>

namespace kb {
namespace {

constexpr QRgb kBoard = 0xff303840;
constexpr QSize kPicture(200, 80);

struct Light {
  std::size_t key;
  QRgb argb;
};

// Keys of three sizes, one of them twice.
const std::vector<QRect> kKeys = {{10, 10, 40, 40}, {55, 10, 40, 40}, {100, 10, 62, 40}, {10, 52, 150, 24}};

// The picture as the keys' lights were once drawn: a smoothed rounded
// rectangle per lit key, straight onto the board.
QImage DrawnDirectly(const std::vector<Light>& lights, qreal dpr) {
  QImage out(kPicture * dpr, QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(dpr);
  out.fill(kBoard);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (const Light& l : lights) {
    if (qAlpha(l.argb) == 0) continue;
    p.setBrush(QColor::fromRgba(l.argb));
    const QRect key = kKeys[l.key];
    p.drawRoundedRect(QRectF(key.adjusted(KeyLightLayer::kInset, KeyLightLayer::kInset, -KeyLightLayer::kInset,
                                          -KeyLightLayer::kInset)),
                      KeyLightLayer::kCorner, KeyLightLayer::kCorner);
  }
  return out;
}

QImage ThroughLayer(KeyLightLayer& layer, qreal dpr) {
  QImage out(kPicture * dpr, QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(dpr);
  out.fill(kBoard);
  QPainter p(&out);
  layer.Paint(p);
  return out;
}

// Largest difference of any channel of any pixel.
int LargestDifference(const QImage& a, const QImage& b) {
  EXPECT_EQ(a.size(), b.size());
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb pa = a.pixel(x, y);
      const QRgb pb = b.pixel(x, y);
      for (int shift : {0, 8, 16, 24}) largest = std::max(largest, std::abs(int((pa >> shift) & 0xff) - int((pb >> shift) & 0xff)));
    }
  }
  return largest;
}

TEST(KeyLightLayer, LooksAsTheLightsDrawnOneByOne) {
  const struct {
    const char* name;
    qreal dpr;
  } densities[] = {{"ordinary screen", 1.0}, {"high density", 2.0}, {"fractional scale", 1.5}};
  // Full and faint lights, a fully opaque one, and keys of every size.
  const std::vector<Light> lights = {{0, 0xccff0000}, {1, 0x2200ff80}, {2, 0xff1020ff}, {3, 0x80ffffff}};
  for (const auto& d : densities) {
    KeyLightLayer layer;
    layer.Reset(kKeys, d.dpr);
    for (const Light& l : lights) layer.SetLight(l.key, l.argb);
    EXPECT_LE(LargestDifference(ThroughLayer(layer, d.dpr), DrawnDirectly(lights, d.dpr)), 2) << d.name;
  }
}

TEST(KeyLightLayer, ChangedLightsReplaceTheirKeysOnly) {
  KeyLightLayer layer;
  layer.Reset(kKeys, 1.0);
  EXPECT_EQ(LargestDifference(ThroughLayer(layer, 1.0), DrawnDirectly({}, 1.0)), 0) << "nothing lit yet";
  layer.SetLight(0, 0xccff0000);
  layer.SetLight(1, 0xcc00ff00);
  layer.SetLight(0, 0xcc0000ff);  // recoloured
  layer.SetLight(1, 0);           // gone dark
  EXPECT_LE(LargestDifference(ThroughLayer(layer, 1.0), DrawnDirectly({{0, 0xcc0000ff}}, 1.0)), 2);
  layer.SetLight(99, 0xffffffff);  // no such key
  // Keys from a bad positions file light nothing.
  KeyLightLayer bad;
  bad.Reset({{-20, 10, 40, 40}, {10, 10, 40, 100000}, {10, 10, 5, 5}, {10, 10, 40, 40}}, 1.0);
  for (std::size_t i = 0; i < 3; ++i) bad.SetLight(i, 0xffffffff);
  EXPECT_EQ(LargestDifference(ThroughLayer(bad, 1.0), DrawnDirectly({}, 1.0)), 0) << "keys off the page";
  layer.SetLight(0, 0);
  EXPECT_EQ(LargestDifference(ThroughLayer(layer, 1.0), DrawnDirectly({}, 1.0)), 0) << "all dark again";
}

TEST(KeyLightLayer, OverlappingKeysKeepTheirNeighboursLight) {
  // A key whose rectangle reaches over its neighbour's light must not wipe
  // it out where its own shape does not reach.
  const std::vector<QRect> keys = {{10, 10, 40, 40}, {46, 10, 40, 40}};
  KeyLightLayer layer;
  layer.Reset(keys, 1.0);
  layer.SetLight(0, 0xffff0000);
  layer.SetLight(1, 0);
  QImage out(kPicture, QImage::Format_ARGB32_Premultiplied);
  out.fill(kBoard);
  {
    QPainter p(&out);
    layer.Paint(p);
  }
  EXPECT_EQ(out.pixel(45, 30), 0xffff0000) << "the first key's light inside the second's rectangle";
}

}  // namespace
}  // namespace kb
