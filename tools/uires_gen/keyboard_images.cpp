/*
 * Paints the keyboard pictures from AnsiKeyboard's key rectangles: four full boards that differ
 * only in how each cap is drawn, a half-size lighting preview, and the positions XML. Board draws
 * the case and then every cap through Cap, which picks skirt, face, ink and edge colours by look
 * and finishes with Legend. The pictures and KeyboardPositionsXml read the same geometry, so each
 * XML rect gives exactly the pixels of its key in the full-size images.
 */
#include <QLinearGradient>

#include "images.h"
#include "keyboard_layout.h"
#include "paint.h"

namespace uires_gen {
namespace {

enum class Look { Normal, Hover, Marked, Pressed };

void Case(QPainter& p, const QRectF& r) {
  Panel(p, r, 18, QColor(0x20, 0x23, 0x2b), QColor(0x11, 0x13, 0x17), QColor(0x30, 0x35, 0x41), 1.5);
  // A thin accent light bar along the top edge of the case.
  QLinearGradient bar(r.left() + 40, 0, r.right() - 40, 0);
  // The bar is transparent at both ends and most opaque in the middle, so it fades out 40 px in
  // from each side.
  bar.setColorAt(0, WithAlpha(pal::kAccent, 0));
  bar.setColorAt(0.5, WithAlpha(pal::kAccent, 200));
  bar.setColorAt(1, WithAlpha(pal::kAccent, 0));
  p.fillRect(QRectF(r.left() + 40, r.top() + 1, r.width() - 80, 2), bar);
}

void Legend(QPainter& p, const QRectF& face, const QString& legend, const QColor& c) {
  // The space bar's legend is empty and gets no text.
  if (legend.isEmpty()) return;
  const QStringList lines = legend.split('\n');
  // Two-line legends put the shifted symbol in the upper half at 10 px and the base character in
  // the lower half at 11 px.
  if (lines.size() == 2) {
    Text(p, face.adjusted(0, 1, 0, -face.height() / 2 + 2), lines[0], 10, c);
    Text(p, face.adjusted(0, face.height() / 2 - 3, 0, 0), lines[1], 11, c);
    return;
  }
  // Size goes by length: a single letter is 13 px and bold, two or three characters such as Esc
  // are 10.5 px, and longer names such as Backspace are 9 px.
  const qreal px = legend.size() == 1 ? 13 : legend.size() <= 3 ? 10.5 : 9;
  Text(p, face, legend, px, c, Qt::AlignCenter, legend.size() == 1);
}

void Cap(QPainter& p, const KeyGeometry& k, Look look) {
  // The 2.5 px inset on every side leaves a 5 px gap between neighbouring caps.
  const QRectF outer = QRectF(k.rect).adjusted(2.5, 2.5, -2.5, -2.5);
  const qreal sink = look == Look::Pressed ? 1.5 : 0;
  // The face sits 2 px below the skirt's top and 5 px above its bottom. Pressed moves both face
  // edges down 1.5 px, so the cap looks sunk.
  QRectF face = outer.adjusted(3, 2 + sink, -3, -5 + sink);
  QColor skirt_top(0x1a, 0x1d, 0x23), skirt_bottom(0x0b, 0x0c, 0x0f);
  QColor top(0x30, 0x35, 0x40), bottom(0x25, 0x29, 0x31), ink(0xc4, 0xca, 0xd6);
  // While it stays transparent, Panel draws no border; only Hover gives the face an accent
  // outline.
  QColor edge = Qt::transparent;
  switch (look) {
    case Look::Normal: break;
    case Look::Hover:
      // The glow is drawn before the panels, so the cap covers its inner part.
      Glow(p, outer, 6, pal::kAccent, 3);
      top = QColor(0x3a, 0x41, 0x4e);
      bottom = QColor(0x2d, 0x33, 0x3d);
      ink = pal::kAccentHi;
      edge = pal::kAccent;
      break;
    case Look::Marked:
      skirt_top = pal::kAccentLo;
      skirt_bottom = QColor(0x07, 0x4a, 0x45);
      top = pal::kAccentHi;
      bottom = pal::kAccent;
      ink = QColor(0x06, 0x22, 0x21);
      break;
    case Look::Pressed:
      skirt_top = QColor(0x0a, 0x5e, 0x58);
      skirt_bottom = QColor(0x05, 0x30, 0x2d);
      top = pal::kAccent;
      bottom = pal::kAccentLo;
      ink = QColor(0x02, 0x14, 0x13);
      break;
  }
  Panel(p, outer, 6, skirt_top, skirt_bottom);
  Panel(p, face, 5, top, bottom, edge, 1.2);
  // Highlight on the top edge of the face, as on a lit keycap.
  p.save();
  // The Marked face is bright, so its highlight is stronger, with alpha 90 against 22.
  p.setPen(QPen(WithAlpha(Qt::white, look == Look::Marked ? 90 : 22), 1));
  p.drawLine(face.topLeft() + QPointF(5, 1), face.topRight() + QPointF(-5, 1));
  p.restore();
  Legend(p, face, k.legend, ink);
}

QImage Board(Look look) {
  QImage img = NewImage(kKeyboardWidth, kKeyboardHeight);
  QPainter p(&img);
  Antialias(p);
  Case(p, QRectF(4, 4, kKeyboardWidth - 8, kKeyboardHeight - 8));
  for (const KeyGeometry& k : AnsiKeyboard()) Cap(p, k, look);
  return img;
}

// The lighting preview: the board lit in six colour areas, at half size.
QImage Demo() {
  QImage full = NewImage(kKeyboardWidth, kKeyboardHeight);
  {
    // The painter lives in its own block, so it has finished with full before the image is scaled.
    QPainter p(&full);
    Antialias(p);
    Case(p, QRectF(4, 4, kKeyboardWidth - 8, kKeyboardHeight - 8));
    // The gradient is in image coordinates, so each key takes the colour at its own x and the
    // colours run on across the board. The seven stops sit at i/6, from 0 to 1.
    QLinearGradient rainbow(0, 0, kKeyboardWidth, 0);
    const QColor stops[] = {QColor(0xff, 0x4d, 0x6d), QColor(0xff, 0xa6, 0x2b), QColor(0xf5, 0xe0, 0x3b),
                            QColor(0x3b, 0xe0, 0x7a), pal::kAccent, QColor(0x5b, 0x7c, 0xff),
                            QColor(0xb4, 0x5b, 0xff)};
    for (int i = 0; i < 7; ++i) rainbow.setColorAt(i / 6.0, stops[i]);
    for (const KeyGeometry& k : AnsiKeyboard()) {
      const QRectF outer = QRectF(k.rect).adjusted(2.5, 2.5, -2.5, -2.5);
      Panel(p, outer, 6, QColor(0x1a, 0x1d, 0x23), QColor(0x0b, 0x0c, 0x0f));
      const QRectF face = outer.adjusted(3, 2, -3, -5);
      p.save();
      p.setPen(Qt::NoPen);
      p.setBrush(rainbow);
      // At 85% opacity, the dark skirt beneath each face darkens it slightly.
      p.setOpacity(0.85);
      p.drawRoundedRect(face, 5, 5);
      p.restore();
    }
  }
  // The result is 480 by 160 px.
  return full.scaled(kKeyboardWidth / 2, kKeyboardHeight / 2, Qt::IgnoreAspectRatio,
                     Qt::SmoothTransformation);
}

}  // namespace

void AddKeyboardImages(std::vector<NamedImage>& out) {
  out.push_back({"image/img_keboard_normal.png", Board(Look::Normal)});
  out.push_back({"image/img_keboard_floating.png", Board(Look::Hover)});
  out.push_back({"image/img_keboard_checked.png", Board(Look::Marked)});
  out.push_back({"image/img_keboard_pressed.png", Board(Look::Pressed)});
  out.push_back({"image/img_keboard_demo.png", Demo()});
}

QString KeyboardPositionsXml() {
  QString xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<positions>\n";
  for (const KeyGeometry& k : AnsiKeyboard()) {
    const QRect& r = k.rect;
    // The name is HTML-escaped so that quote, ampersand or angle characters cannot break the
    // attribute. The rect is left, top, width and height in full-size picture pixels.
    xml += QString("\t<key id=\"%1\" name=\"%2\" rect=\"%3,%4,%5,%6\" />\n")
               .arg(k.usage)
               .arg(KeyName(k.usage).toHtmlEscaped())
               .arg(r.left())
               .arg(r.top())
               .arg(r.width())
               .arg(r.height());
  }
  return xml + "</positions>\n";
}

}  // namespace uires_gen
