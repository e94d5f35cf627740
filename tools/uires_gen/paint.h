#pragma once
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <functional>

namespace uires_gen {

// The package's palette: near-black surfaces, one cyan accent.
namespace pal {
inline const QColor kBase{0x0f, 0x11, 0x15};
inline const QColor kSurface{0x15, 0x17, 0x1c};
inline const QColor kPanel{0x1b, 0x1e, 0x25};
inline const QColor kRaised{0x24, 0x28, 0x31};
inline const QColor kLine{0x2c, 0x31, 0x3c};
inline const QColor kText{0xe6, 0xe9, 0xef};
inline const QColor kTextDim{0x8b, 0x93, 0xa3};
inline const QColor kTextOff{0x4a, 0x50, 0x5c};
inline const QColor kAccent{0x19, 0xd3, 0xc5};
inline const QColor kAccentHi{0x5c, 0xf2, 0xe5};
inline const QColor kAccentLo{0x0c, 0x8c, 0x83};
inline const QColor kAlert{0xff, 0x4d, 0x6d};
}  // namespace pal

// Button states of the strips, in skin order.
enum class State { Normal = 0, Hover = 1, Pushed = 2, Disabled = 3 };

QImage NewImage(int w, int h);
void Antialias(QPainter& p);
QColor WithAlpha(QColor c, int alpha);

// A rounded rectangle filled with a vertical gradient and an optional border.
void Panel(QPainter& p, const QRectF& r, qreal radius, const QColor& top, const QColor& bottom,
           const QColor& border = Qt::transparent, qreal border_width = 1.0);
// A soft halo around a rounded rectangle.
void Glow(QPainter& p, const QRectF& r, qreal radius, const QColor& c, int spread);
void Text(QPainter& p, const QRectF& r, const QString& text, qreal px, const QColor& c,
          int flags = Qt::AlignCenter, bool bold = false);

// A horizontal strip of `states` frames of w x h; `frame` paints one.
QImage Strip(int w, int h, int states, const std::function<void(QPainter&, QRectF, int)>& frame);

// Line glyphs for the icon buttons, drawn into a square.
enum class Glyph {
  Plus, Trash, Capture, Import, Export, Up, Down, Record, Check, Cross, Clear, More,
  Macro, Rgb, Profile, Effects, Dropdown
};
void DrawGlyph(QPainter& p, Glyph g, const QRectF& box, const QColor& c, qreal stroke = 2.0);

bool Save(const QImage& img, const QString& dir, const QString& name);

}  // namespace uires_gen
