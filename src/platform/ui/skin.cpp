/*
 * Cuts a skin image into equal parts along one axis and draws one part, either stretched or as a
 * nine-patch; SkinPool owns skins under lower-cased names. The image is either given up front or
 * produced by a loader that Image() runs on first use and then drops, so every size query and draw
 * goes through Image(). PartRect takes the clamped state and the part size from GetSkinSize, and
 * both Part and Draw rely on it.
 */
#include "platform/ui/skin.h"

#include <QPainter>

#include <algorithm>

namespace kb::ui {

// parts is raised to at least 1, so the divisions in GetSkinSize never divide by zero.
SSkin::SSkin(QString name, QPixmap image, int parts, bool vertical, QMargins margin)
    : m_name(std::move(name)), m_image(std::move(image)), m_parts(std::max(1, parts)),
      m_vertical(vertical), m_margin(margin) {}

SSkin::SSkin(QString name, std::function<QPixmap()> load, int parts, bool vertical, QMargins margin)
    : m_name(std::move(name)), m_load(std::move(load)), m_parts(std::max(1, parts)), m_vertical(vertical),
      m_margin(margin) {}

const QPixmap& SSkin::Image() const {
  if (m_load) {
    m_image = m_load();
    m_load = nullptr;
  }
  return m_image;
}

QSize SSkin::GetSkinSize() const {
  const QPixmap& image = Image();
  if (image.isNull()) return {0, 0};
  // Integer division: a 102x25 image in 4 horizontal parts gives 25x25 parts, and its last 2
  // columns are never drawn.
  return m_vertical ? QSize(image.width(), image.height() / m_parts)
                    : QSize(image.width() / m_parts, image.height());
}

QRect SSkin::PartRect(int state) const {
  // With 4 horizontal parts of 25 px, state 7 clamps to part 3 at x=75, and -1 clamps to part 0.
  const int i = std::clamp(state, 0, m_parts - 1);
  const QSize s = GetSkinSize();
  return m_vertical ? QRect(QPoint(0, i * s.height()), s) : QRect(QPoint(i * s.width(), 0), s);
}

QPixmap SSkin::Part(int state) const {
  // A skin of one part is its image: shared, not copied.
  return m_parts == 1 ? Image() : Image().copy(PartRect(state));
}

void SSkin::Draw(QPainter& p, const QRect& rect, int state) const {
  const QPixmap& image = Image();
  if (image.isNull() || rect.isEmpty()) return;
  const QRect src = PartRect(state);
  if (m_margin.isNull()) {
    p.drawPixmap(rect, image, src);
    return;
  }
  // Nine-patch: corners keep their size, edges and centre stretch.
  const int l = m_margin.left(), t = m_margin.top(), r = m_margin.right(), b = m_margin.bottom();
  // These are column edges, with the right edge exclusive. A 25x25 part at x=0 with margin 4 gives
  // 0,4,21,25; drawn into a 100-wide rect, the matching dx edges are 0,4,96,100.
  const int sx[4] = {src.left(), src.left() + l, src.right() + 1 - r, src.right() + 1};
  const int sy[4] = {src.top(), src.top() + t, src.bottom() + 1 - b, src.bottom() + 1};
  const int dx[4] = {rect.left(), rect.left() + l, rect.right() + 1 - r, rect.right() + 1};
  const int dy[4] = {rect.top(), rect.top() + t, rect.bottom() + 1 - b, rect.bottom() + 1};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      const QRect s(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
      const QRect d(QPoint(dx[col], dy[row]), QPoint(dx[col + 1] - 1, dy[row + 1] - 1));
      // A cell that the margins leave without width or height is invalid and skipped.
      if (s.isValid() && d.isValid()) p.drawPixmap(d, image, s);
    }
}

SSkin* SkinPool::Get(const QString& name) const {
  if (name.isEmpty()) return nullptr;
  auto it = m_skins.find(name.toLower());
  return it == m_skins.end() ? nullptr : it->second.get();
}

void SkinPool::Add(std::unique_ptr<SSkin> skin) {
  if (!skin || skin->GetName().isEmpty()) return;
  const QString key = skin->GetName().toLower();
  // A skin with the same name is replaced, and the earlier one is destroyed.
  m_skins[key] = std::move(skin);
}

}  // namespace kb::ui
