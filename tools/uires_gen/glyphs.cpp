/*
 * Draws small line icons in a given colour. DrawGlyph maps the caller's box onto a 24 by 24 grid,
 * sets a round-capped pen and no brush, and hands off to Simple. Simple's switch draws the chosen
 * glyph in grid coordinates, using Arrow and Tray as shared pieces. All of it runs between save
 * and restore, so the caller's pen, brush and transform come back unchanged.
 */
#include <QPainterPath>

#include "paint.h"

namespace uires_gen {
namespace {

// Glyphs are drawn on a 24-unit grid scaled into the box.
void Arrow(QPainter& p, bool up) {
  // The chevron's arms start at y 12 and meet at the tip, at y 5 for up and 19 for down, which are
  // the ends of the stem.
  const qreal tip = up ? 5 : 19, base = up ? 12 : 12;
  p.drawLine(QPointF(12, 5), QPointF(12, 19));
  p.drawPolyline(QPolygonF({QPointF(6, base), QPointF(12, tip), QPointF(18, base)}));
}

void Tray(QPainter& p) {
  p.drawPolyline(QPolygonF({QPointF(4, 14), QPointF(4, 20), QPointF(20, 20), QPointF(20, 14)}));
}

void Simple(QPainter& p, Glyph g, const QColor& c) {
  switch (g) {
    case Glyph::Plus:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case Glyph::Trash:
      p.drawLine(QPointF(4, 7), QPointF(20, 7));
      p.drawLine(QPointF(9, 7), QPointF(10, 4));
      p.drawLine(QPointF(10, 4), QPointF(14, 4));
      p.drawLine(QPointF(14, 4), QPointF(15, 7));
      p.drawPolyline(QPolygonF({QPointF(6, 7), QPointF(7, 20), QPointF(17, 20), QPointF(18, 7)}));
      p.drawLine(QPointF(10, 11), QPointF(10, 16));
      p.drawLine(QPointF(14, 11), QPointF(14, 16));
      break;
    // The inner dot is the only filled part, so the brush is cleared again right after it.
    case Glyph::Capture:
      p.drawEllipse(QPointF(12, 12), 7, 7);
      p.setBrush(c);
      p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
      p.setBrush(Qt::NoBrush);
      for (auto [a, b] : {std::pair{QPointF(12, 2), QPointF(12, 5)}, {QPointF(12, 19), QPointF(12, 22)},
                          {QPointF(2, 12), QPointF(5, 12)}, {QPointF(19, 12), QPointF(22, 12)}})
        p.drawLine(a, b);
      break;
    case Glyph::Import:
      p.drawLine(QPointF(12, 3), QPointF(12, 15));
      p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
      Tray(p);
      break;
    case Glyph::Export:
      p.drawLine(QPointF(12, 15), QPointF(12, 3));
      p.drawPolyline(QPolygonF({QPointF(7, 8), QPointF(12, 3), QPointF(17, 8)}));
      Tray(p);
      break;
    case Glyph::Up: Arrow(p, true); break;
    case Glyph::Down: Arrow(p, false); break;
    case Glyph::Record:
      // A filled disc with no outline; DrawGlyph's restore brings the pen back.
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QPointF(12, 12), 6, 6);
      break;
    case Glyph::Check:
      p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
      break;
    case Glyph::Cross:
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case Glyph::Clear:
      p.drawEllipse(QPointF(12, 12), 8, 8);
      p.drawLine(QPointF(6.5, 17.5), QPointF(17.5, 6.5));
      break;
    case Glyph::More:
      for (qreal y : {7.0, 12.0, 17.0}) p.drawLine(QPointF(5, y), QPointF(19, y));
      break;
    case Glyph::Macro: {
      p.drawRoundedRect(QRectF(3, 6, 18, 12), 2.5, 2.5);
      // With the round-cap pen, each point renders as a dot as wide as the stroke.
      for (qreal x : {7.0, 11.0, 15.0}) p.drawPoint(QPointF(x, 10));
      p.drawLine(QPointF(8, 14.5), QPointF(16, 14.5));
      break;
    }
    case Glyph::Rgb:
      p.drawEllipse(QPointF(9, 9.5), 5.5, 5.5);
      p.drawEllipse(QPointF(15, 9.5), 5.5, 5.5);
      p.drawEllipse(QPointF(12, 15), 5.5, 5.5);
      break;
    case Glyph::Profile:
      p.drawEllipse(QPointF(12, 8.5), 4, 4);
      // Qt arc angles are in sixteenths of a degree, so 0 to 180*16 draws only the upper half of
      // the ellipse, from y 14 to 20.
      p.drawArc(QRectF(4.5, 14, 15, 12), 0, 180 * 16);
      break;
    case Glyph::Effects: {
      // Four points at the grid's edges are joined by quadratic curves whose control points sit
      // near the centre, which pinches the shape into a four-pointed sparkle.
      QPainterPath star;
      star.moveTo(12, 3);
      star.quadTo(13, 11, 21, 12);
      star.quadTo(13, 13, 12, 21);
      star.quadTo(11, 13, 3, 12);
      star.quadTo(11, 11, 12, 3);
      p.drawPath(star);
      break;
    }
    case Glyph::Dropdown:
      p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
      break;
  }
}

}  // namespace

void DrawGlyph(QPainter& p, Glyph g, const QRectF& box, const QColor& c, qreal stroke) {
  p.save();
  p.translate(box.topLeft());
  // After this, (0,0) to (24,24) fills the box, and a non-square box stretches the glyph.
  p.scale(box.width() / 24.0, box.height() / 24.0);
  // The scale also widens the pen, so the stroke is divided by the horizontal scale to stay in
  // device pixels: a 16 px box with stroke 1.5 gives a pen of 2.25 grid units, drawn 1.5 px wide.
  QPen pen(c, stroke * 24.0 / box.width());
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  Simple(p, g, c);
  p.restore();
}

}  // namespace uires_gen
