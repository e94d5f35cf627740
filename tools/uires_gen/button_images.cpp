/*
 * Draws the package's button art in code rather than loading it. Most helpers call Strip with a
 * frame size, a state count and a callback that paints frame s into rect r. State indexes follow
 * State (normal, hover, pushed, disabled) unless a helper's comment gives another order. Colours
 * come from pal and shapes from DrawGlyph. AddButtonImages runs each helper and appends its image
 * under a package path.
 */
#include <QConicalGradient>
#include <QLinearGradient>

#include "images.h"
#include "paint.h"

namespace uires_gen {
namespace {

// Square icon button: flat until hovered. States: normal, hover, pushed, disabled.
QImage IconButton(Glyph g, int size, QColor tint = pal::kTextDim) {
  // The normal frame has no panel, only the glyph in the tint.
  return Strip(size, size, 4, [&](QPainter& p, QRectF r, int s) {
    const auto st = static_cast<State>(s);
    QColor ink = tint;
    if (st == State::Hover) {
      Panel(p, r.adjusted(1, 1, -1, -1), 7, pal::kRaised, pal::kPanel, WithAlpha(pal::kAccent, 120));
      ink = pal::kAccentHi;
    } else if (st == State::Pushed) {
      Panel(p, r.adjusted(1, 1, -1, -1), 7, QColor(0x10, 0x12, 0x16), pal::kPanel, pal::kAccentLo);
      ink = pal::kAccent;
    } else if (st == State::Disabled) {
      ink = pal::kTextOff;
    }
    // The glyph is inset by a fifth of the size on each side: a 30 px button gives m = 6.
    const qreal m = size * 0.2;
    DrawGlyph(p, g, r.adjusted(m, m, -m, -m), ink, 1.8);
  });
}

// Wide text button. `primary` is filled with the accent, others are outlined.
QImage TextButton(int w, int h, bool primary) {
  return Strip(w, h, 4, [&](QPainter& p, QRectF r, int s) {
    const auto st = static_cast<State>(s);
    const QRectF b = r.adjusted(1, 1, -1, -1);
    if (primary) {
      // The defaults are the hover colours; normal, pushed and disabled override them.
      QColor top = pal::kAccentHi, bottom = pal::kAccent;
      if (st == State::Normal) top = pal::kAccent, bottom = pal::kAccentLo;
      if (st == State::Pushed) top = pal::kAccentLo, bottom = pal::kAccentLo.darker(120);
      if (st == State::Disabled) top = bottom = pal::kRaised;
      // The glow is painted before the panel so it stays behind it.
      if (st == State::Hover) Glow(p, b, 8, pal::kAccent, 2);
      Panel(p, b, 8, top, bottom);
    } else {
      // Outlined buttons get an accent border on hover, a panel-coloured one when disabled, and a
      // darker fill when pushed.
      QColor border = st == State::Hover ? pal::kAccent : pal::kLine;
      if (st == State::Disabled) border = pal::kPanel;
      Panel(p, b, 8, st == State::Pushed ? pal::kPanel : pal::kRaised, pal::kPanel, border, 1.2);
    }
  });
}

// Record toggle; the last state is "recording" (checked).
QImage RecordButton() {
  return Strip(128, 34, 4, [&](QPainter& p, QRectF r, int s) {
    const QRectF b = r.adjusted(1, 1, -1, -1);
    // s 1 is hover (alert border), s 2 is pushed (darker dot), and s 3 is recording (dark red
    // fill, alert border and glow).
    const bool on = s == 3;
    Panel(p, b, 17, on ? QColor(0x3a, 0x16, 0x1f) : pal::kRaised, pal::kPanel,
          on || s == 1 ? pal::kAlert : pal::kLine, 1.2);
    if (on) Glow(p, b, 17, pal::kAlert, 2);
    const QColor dot = s == 2 ? pal::kAlert.darker(130) : pal::kAlert;
    DrawGlyph(p, Glyph::Record, QRectF(b.left() + 8, b.top() + 6, 20, 20), dot);
  });
}

// Round colour ring; the centre stays clear for the swatch colour under it.
// States: normal, hover, pushed, checked.
QImage ColorRing() {
  return Strip(28, 28, 4, [&](QPainter& p, QRectF r, int s) {
    const QRectF b = r.adjusted(3, 3, -3, -3);
    p.save();
    p.setBrush(Qt::NoBrush);
    // Only rings are drawn: dim white in normal, accent in hover and pushed, and a thicker
    // accent-hi in checked. The checked state adds an inner ring in the base colour to set it
    // apart from the swatch.
    p.setPen(QPen(s == 0 ? WithAlpha(Qt::white, 40) : s == 3 ? pal::kAccentHi : pal::kAccent,
                  s == 3 ? 2.5 : 1.5));
    p.drawEllipse(b);
    if (s == 3) {
      p.setPen(QPen(pal::kBase, 1.5));
      p.drawEllipse(b.adjusted(2.5, 2.5, -2.5, -2.5));
    }
    p.restore();
  });
}

// A filled colour swatch inside the ring; `off` draws a struck-out dark disc.
QImage Swatch(QColor fill, bool off) {
  return Strip(26, 26, 4, [&](QPainter& p, QRectF r, int s) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(off ? QColor(0x0b, 0x0c, 0x0f) : fill);
    // Hover lightens the fill by 15%. The off disc stays dark in every state, with a stroke from
    // (9,17) to (17,9) across it.
    if (s == 1 && !off) p.setBrush(fill.lighter(115));
    p.drawEllipse(r.adjusted(5.5, 5.5, -5.5, -5.5));
    if (off) {
      p.setPen(QPen(pal::kTextDim, 1.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(r.topLeft() + QPointF(9, 17), r.topLeft() + QPointF(17, 9));
    }
    p.setBrush(Qt::NoBrush);
    // The outer ring uses the same state colours as ColorRing.
    p.setPen(QPen(s == 0 ? WithAlpha(Qt::white, 40) : s == 3 ? pal::kAccentHi : pal::kAccent,
                  s == 3 ? 2.2 : 1.4));
    p.drawEllipse(r.adjusted(2.5, 2.5, -2.5, -2.5));
    p.restore();
  });
}

// Window frame buttons: normal, hover, pushed, disabled.
QImage FrameButton(bool close) {
  return Strip(36, 28, 4, [&](QPainter& p, QRectF r, int s) {
    // A background appears only in hover (1) and pushed (2): red shades for close, panel colours
    // otherwise. The ink is dim in normal, off in disabled and full text in between.
    if (s == 1 || s == 2) {
      const QColor bg = close ? (s == 1 ? QColor(0xe0, 0x3a, 0x52) : QColor(0xb0, 0x2a, 0x40))
                              : (s == 1 ? pal::kRaised : pal::kPanel);
      Panel(p, r.adjusted(1, 1, -1, -1), 6, bg, bg);
    }
    const QColor ink = s == 3 ? pal::kTextOff : s == 0 ? pal::kTextDim : pal::kText;
    p.save();
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    if (close) {
      p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
      p.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
    } else {
      p.drawLine(c + QPointF(-6, 0.5), c + QPointF(6, 0.5));
    }
    p.restore();
  });
}

QImage AutoColor() {
  return Strip(28, 28, 4, [&](QPainter& p, QRectF r, int s) {
    // The gradient starts at 90 degrees with six colours at i/6. The stop at 1 repeats the first
    // colour, so the seam matches.
    QConicalGradient g(r.center(), 90);
    const QColor c[] = {QColor(0xff, 0x4d, 0x6d), QColor(0xf5, 0xe0, 0x3b), QColor(0x3b, 0xe0, 0x7a),
                        pal::kAccent, QColor(0x5b, 0x7c, 0xff), QColor(0xb4, 0x5b, 0xff)};
    for (int i = 0; i < 6; ++i) g.setColorAt(i / 6.0, c[i]);
    g.setColorAt(1, c[0]);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r.adjusted(6, 6, -6, -6));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(s == 0 ? WithAlpha(Qt::white, 40) : s == 3 ? pal::kAccentHi : pal::kAccent,
                  s == 3 ? 2.5 : 1.5));
    p.drawEllipse(r.adjusted(3, 3, -3, -3));
    p.restore();
  });
}

// Radio for the direction choice; the last state is checked.
QImage Radio() {
  return Strip(18, 18, 4, [&](QPainter& p, QRectF r, int s) {
    const QRectF b = r.adjusted(1.5, 1.5, -1.5, -1.5);
    p.save();
    p.setBrush(QColor(0x10, 0x12, 0x16));
    // Normal gets a dim border and every other state an accent one; only state 3 adds the inner
    // dot.
    p.setPen(QPen(s == 0 ? pal::kLine.lighter(130) : pal::kAccent, 1.5));
    p.drawEllipse(b);
    if (s == 3) {
      p.setPen(Qt::NoPen);
      p.setBrush(pal::kAccent);
      p.drawEllipse(b.adjusted(3.5, 3.5, -3.5, -3.5));
    }
    p.restore();
  });
}

// The toolkit's own check and radio boxes: normal, hover, pushed, disabled,
// then the same four checked.
QImage StandardBox(bool round) {
  return Strip(18, 18, 8, [&](QPainter& p, QRectF r, int s) {
    // s 0-3 are unchecked and 4-7 checked, with st = s % 4, so s 6 is checked and pushed. Disabled
    // (st 3) gets the kLine edge, no tint and off-coloured ink.
    const bool checked = s >= 4;
    const int st = s % 4;
    const QRectF b = r.adjusted(1.5, 1.5, -1.5, -1.5);
    const QColor edge = st == 3 ? pal::kLine : (st == 0 && !checked) ? pal::kLine.lighter(130) : pal::kAccent;
    p.save();
    p.setPen(QPen(edge, 1.5));
    p.setBrush(checked && st != 3 ? WithAlpha(pal::kAccent, 40) : QColor(0x10, 0x12, 0x16));
    if (round) p.drawEllipse(b); else p.drawRoundedRect(b, 4, 4);
    if (checked) {
      const QColor ink = st == 3 ? pal::kTextOff : pal::kAccent;
      if (round) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(b.adjusted(3.5, 3.5, -3.5, -3.5));
      } else {
        // The painter is restored before DrawGlyph, and the return skips the second restore, so
        // save and restore stay paired for checked squares.
        p.restore();
        DrawGlyph(p, Glyph::Check, b.adjusted(1.5, 1.5, -1.5, -1.5), ink, 2.2);
        return;
      }
    }
    p.restore();
  });
}

QImage Thumb() {
  return Strip(18, 18, 4, [&](QPainter& p, QRectF r, int s) {
    const QRectF b = r.adjusted(2, 2, -2, -2);
    // The glow appears in hover and pushed, and pushed also fills with the accent.
    if (s == 1 || s == 2) Glow(p, b, 7, pal::kAccent, 2);
    p.save();
    p.setPen(QPen(s == 3 ? pal::kTextOff : pal::kAccent, 2));
    p.setBrush(s == 2 ? pal::kAccent : pal::kText);
    p.drawEllipse(b);
    p.restore();
  });
}

// Tab head behind the function icons: normal, hover, selected.
QImage FuncTab() {
  return Strip(150, 40, 3, [&](QPainter& p, QRectF r, int s) {
    // The normal frame stays empty.
    if (s == 0) return;
    const QRectF b = r.adjusted(2, 2, -2, 0);
    Panel(p, b, 8, s == 2 ? QColor(0x1d, 0x3b, 0x3c) : pal::kRaised, pal::kPanel);
    // The underline is 2.5 px high and inset 16 px each side: b is 146 px wide, so the line is 114
    // px.
    if (s == 2) p.fillRect(QRectF(b.left() + 16, b.bottom() - 2.5, b.width() - 32, 2.5), pal::kAccent);
  });
}

// The drop-down box of the mode list: normal, hover, pushed, disabled.
QImage DropBox() {
  return Strip(200, 34, 4, [&](QPainter& p, QRectF r, int s) {
    // The border is accent in hover and pushed; the disabled state fills with the panel colour.
    const QColor border = s == 1 || s == 2 ? pal::kAccent : pal::kLine;
    Panel(p, r.adjusted(1, 1, -1, -1), 8, s == 3 ? pal::kPanel : pal::kRaised, pal::kPanel, border);
  });
}

// A single frame with no states, glyph across the whole square.
QImage Icon(Glyph g, int size, QColor c) {
  QImage img = NewImage(size, size);
  QPainter p(&img);
  Antialias(p);
  DrawGlyph(p, g, QRectF(0, 0, size, size), c, 1.8);
  return img;
}

}  // namespace

QColor SwatchColor(int n) {
  static const QColor colours[] = {QColor(0xff, 0x3b, 0x4e), QColor(0x3b, 0xe0, 0x7a),
                                   QColor(0x3b, 0x7b, 0xff), QColor(0xff, 0xd2, 0x3b),
                                   QColor(0x3b, 0xd8, 0xff), QColor(0xd0, 0x4b, 0xff),
                                   QColor(0xf2, 0xf4, 0xf8)};
  // n from 1 to 7 picks colours[n - 1], so SwatchColor(3) is the third entry; 0, 8 or anything
  // else gives black.
  return n >= 1 && n <= 7 ? colours[n - 1] : QColor(Qt::black);
}

void AddButtonImages(std::vector<NamedImage>& out) {
  const std::pair<const char*, Glyph> icons[] = {
      {"state_del", Glyph::Trash},      {"state_add", Glyph::Plus},     {"state_capture", Glyph::Capture},
      {"state_import", Glyph::Import},  {"state_export", Glyph::Export}, {"state_up", Glyph::Up},
      {"state_down", Glyph::Down},      {"state_clear", Glyph::Clear},  {"more_menu", Glyph::More}};
  for (const auto& [name, glyph] : icons)
    out.push_back({QString("image/%1.png").arg(name), IconButton(glyph, 30)});
  out.push_back({"image/btn_dropdown.png", IconButton(Glyph::Dropdown, 20)});
  out.push_back({"image/state_ok.png", TextButton(110, 34, true)});
  out.push_back({"image/state_cancel.png", TextButton(110, 34, false)});
  out.push_back({"image/state_record.png", RecordButton()});
  out.push_back({"image/state_color_select.png", ColorRing()});
  out.push_back({"image/state_auto_color.png", AutoColor()});
  // The index in each file name is the one passed to SwatchColor. The off swatch below never uses
  // its fill colour.
  for (int i = 1; i <= 7; ++i)
    out.push_back({QString("image/swatch_%1.png").arg(i), Swatch(SwatchColor(i), false)});
  out.push_back({"image/swatch_off.png", Swatch(Qt::black, true)});
  out.push_back({"image/sys_min.png", FrameButton(false)});
  out.push_back({"image/sys_close.png", FrameButton(true)});
  out.push_back({"image/radio_direction.png", Radio()});
  out.push_back({"image/check_box.png", StandardBox(false)});
  // Lets a clickable text (a link) be a button without a frame.
  out.push_back({"image/transparent.png", NewImage(4, 4)});
  out.push_back({"image/radio_box.png", StandardBox(true)});
  out.push_back({"image/state_progres_thum.png", Thumb()});
  out.push_back({"image/state_func_bg.png", FuncTab()});
  out.push_back({"image/state_color_effects.png", DropBox()});
  out.push_back({"image/ioc_func_macro.png", Icon(Glyph::Macro, 24, pal::kAccent)});
  out.push_back({"image/ioc_func_rgb.png", Icon(Glyph::Rgb, 24, pal::kAccent)});
  out.push_back({"image/icon_color_effects.png", Icon(Glyph::Effects, 24, pal::kAccent)});
  out.push_back({"image/cbox_profile_ico.png", Icon(Glyph::Profile, 20, pal::kAccent)});
  out.push_back({"image/combo_arrow.png", Icon(Glyph::Dropdown, 12, pal::kTextDim)});
}

}  // namespace uires_gen
