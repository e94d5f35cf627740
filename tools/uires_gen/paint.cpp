#include "paint.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <QTextStream>

namespace uires_gen {

QImage NewImage(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

void Antialias(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QColor WithAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

void Panel(QPainter& p, const QRectF& r, qreal radius, const QColor& top, const QColor& bottom,
           const QColor& border, qreal border_width) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.save();
  if (border.alpha() > 0) {
    p.setPen(QPen(border, border_width));
  } else {
    p.setPen(Qt::NoPen);
  }
  p.setBrush(g);
  const qreal inset = border.alpha() > 0 ? border_width / 2 : 0;
  p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius, radius);
  p.restore();
}

void Glow(QPainter& p, const QRectF& r, qreal radius, const QColor& c, int spread) {
  p.save();
  p.setBrush(Qt::NoBrush);
  for (int i = spread; i >= 1; --i) {
    const int alpha = c.alpha() * (spread - i + 1) / (spread * 3);
    p.setPen(QPen(WithAlpha(c, alpha), 2.0));
    p.drawRoundedRect(r.adjusted(-i, -i, i, i), radius + i, radius + i);
  }
  p.restore();
}

void Text(QPainter& p, const QRectF& r, const QString& text, qreal px, const QColor& c, int flags,
          bool bold) {
  QFont f("DejaVu Sans");
  f.setPixelSize(static_cast<int>(px));
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferNoHinting);
  p.save();
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, flags, text);
  p.restore();
}

QImage Strip(int w, int h, int states, const std::function<void(QPainter&, QRectF, int)>& frame) {
  QImage img = NewImage(w * states, h);
  QPainter p(&img);
  Antialias(p);
  for (int s = 0; s < states; ++s) frame(p, QRectF(s * w, 0, w, h), s);
  return img;
}

bool Save(const QImage& img, const QString& dir, const QString& name) {
  const QString path = dir + "/" + name;
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!img.save(path, "PNG")) {
    QTextStream(stderr) << "cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace uires_gen
