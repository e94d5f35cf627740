#include "keys/ui/key_light_layer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kb {
void KeyLightLayer::Reset(const std::vector<QRect>& keys, qreal dpr) {
  m_dpr = dpr > 0 ? dpr : 1;
  m_end = QPoint();
  m_image = QImage();
  m_keys.clear();
  m_shapes.clear();
  m_shapeBySize.clear();
  for (const QRect& k : keys) {
    // A key off the picture's page, or too small for a cap, shows no light
    // (positions files are written by hand).
    if (k.left() < 0 || k.top() < 0 || k.right() >= kLargest || k.bottom() >= kLargest ||
        k.width() <= 2 * kInset || k.height() <= 2 * kInset) {
      m_keys.push_back({});
      continue;
    }
    // Where the key falls between device pixels is part of its shape, so
    // that at a fractional scale each key looks as if drawn where it is.
    const QPointF at = QPointF(k.topLeft()) * m_dpr;
    const QPoint whole(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
    const Key key{whole, ShapeFor(k.size(), at - QPointF(whole))};
    m_keys.push_back(key);
    const QSize size = m_shapes[static_cast<std::size_t>(key.shape)].size;
    m_end.setX(std::max(m_end.x(), whole.x() + size.width()));
    m_end.setY(std::max(m_end.y(), whole.y() + size.height()));
  }
}

// The shape is smoothed by the same painter that once drew each key's light
// directly, so the tinted copies look as those did.
int KeyLightLayer::ShapeFor(QSize size, QPointF offset) {
  // Offsets in 64ths of a device pixel: finer than the smoothing shows.
  const ShapeKey id{size.width(), size.height(), static_cast<int>(std::lround(offset.x() * 64)),
                    static_cast<int>(std::lround(offset.y() * 64))};
  if (auto found = m_shapeBySize.find(id); found != m_shapeBySize.end()) return found->second;
  const QSize device(static_cast<int>(std::ceil(offset.x() + size.width() * m_dpr)),
                     static_cast<int>(std::ceil(offset.y() + size.height() * m_dpr)));
  QImage shape(device, QImage::Format_Alpha8);
  shape.fill(0);
  if (!shape.isNull()) {
    QPainter p(&shape);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.translate(offset);
    p.scale(m_dpr, m_dpr);
    p.drawRoundedRect(QRectF(kInset, kInset, size.width() - 2 * kInset, size.height() - 2 * kInset), kCorner,
                      kCorner);
  }
  m_shapes.push_back(Trace(shape));
  m_shapeBySize.emplace(id, static_cast<int>(m_shapes.size()) - 1);
  return static_cast<int>(m_shapes.size()) - 1;
}

KeyLightLayer::Shape KeyLightLayer::Trace(const QImage& coverage) {
  Shape shape;
  shape.size = coverage.size();
  for (int y = 0; y < coverage.height(); ++y) {
    const uchar* line = coverage.constScanLine(y);
    for (int x = 0; x < coverage.width();) {
      if (line[x] == 255) {
        const int from = x;
        while (x < coverage.width() && line[x] == 255) ++x;
        shape.runs.push_back({y, from, x - from});
        continue;
      }
      if (line[x] != 0) shape.edges.push_back({y, x, line[x]});
      ++x;
    }
  }
  return shape;
}

void KeyLightLayer::SetLight(std::size_t i, std::uint32_t argb) {
  if (i >= m_keys.size() || m_keys[i].shape < 0) return;
  if (m_image.isNull()) {
    if (qAlpha(argb) == 0) return;  // dark on a layer that shows nothing yet
    // From the picture's corner, so that it lies on whole device pixels.
    m_image = QImage(m_end.x(), m_end.y(), QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
    m_image.setDevicePixelRatio(m_dpr);
  }
  const Key& key = m_keys[i];
  const Shape& shape = m_shapes[static_cast<std::size_t>(key.shape)];
  // Only the shape's own pixels are written: a neighbour's light that
  // reaches into this key's rectangle stays. The image holds every shape
  // whole (it is made to their extent).
  // One look at the pixels for the whole key: each scanLine() call would
  // check again whether the image is shared.
  uchar* bits = m_image.bits();
  const qsizetype stride = m_image.bytesPerLine();
  const auto pixel = [&](int y, int x) {
    return reinterpret_cast<QRgb*>(bits + (key.at.y() + y) * stride) + key.at.x() + x;
  };
  const QRgb full = qPremultiply(argb);
  for (const Shape::Run& run : shape.runs) std::fill_n(pixel(run.y, run.x), run.length, full);
  const int alpha = qAlpha(argb);
  for (const Shape::Edge& edge : shape.edges) {
    *pixel(edge.y, edge.x) =
        qPremultiply(qRgba(qRed(argb), qGreen(argb), qBlue(argb), (alpha * edge.coverage + 127) / 255));
  }
}

void KeyLightLayer::Paint(QPainter& p) const {
  if (!m_image.isNull()) p.drawImage(QPoint(0, 0), m_image);
}

}  // namespace kb
