#pragma once
// The lighting preview's lights as one image laid over the keyboard
// picture. Each key's light is the key cap's shape (a rounded rectangle
// inside the key, smoothed once when the keys are set) tinted with the
// key's colour; only keys whose light changed are rewritten, and a frame
// costs one blend of the image instead of a smoothed shape per key.
#include <QImage>
#include <QRect>

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

class QPainter;

namespace kb {

class KeyLightLayer {
 public:
  // Light fills the key cap inside the rectangle's outline.
  static constexpr int kInset = 3;
  static constexpr qreal kCorner = 4;
  // Keys must lie within this many widget pixels of the picture's corner.
  static constexpr int kLargest = 4096;

  // The keys (widget coordinates) and the device pixel ratio the picture
  // paints at; every key dark.
  void Reset(const std::vector<QRect>& keys, qreal dpr);
  std::size_t KeyCount() const { return m_keys.size(); }
  qreal DevicePixelRatio() const { return m_dpr; }
  // Key `i` shows `argb` (0xAARRGGBB, not premultiplied; alpha 0 is dark).
  void SetLight(std::size_t i, std::uint32_t argb);
  // Draws the lit keys; the painter's clip limits the blend.
  void Paint(QPainter& p) const;

 private:
  struct Key {
    QPoint at;  // the shape's corner in the image, device pixels
    int shape = -1;
  };
  // A key cap's smoothed shape, as runs of fully covered pixels (filled
  // with the colour as it stands) and the pixels of its soft edge.
  struct Shape {
    struct Run {
      int y, x, length;
    };
    struct Edge {
      int y, x;
      int coverage;  // 1-254
    };
    QSize size;  // device pixels
    std::vector<Run> runs;
    std::vector<Edge> edges;
  };
  // Size in widget pixels, offset in device pixels (0 to 1).
  using ShapeKey = std::tuple<int, int, int, int>;
  int ShapeFor(QSize size, QPointF offset);
  static Shape Trace(const QImage& coverage);

  qreal m_dpr = 1;
  QPoint m_end;    // the image's size: past every key's shape
  QImage m_image;  // premultiplied ARGB, made when a key first lights
  std::vector<Key> m_keys;
  std::vector<Shape> m_shapes;  // per size and offset
  std::map<ShapeKey, int> m_shapeBySize;
};

}  // namespace kb
