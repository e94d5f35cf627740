/*
 * Paints the window-level background, frame, watermark and progress-bar images and appends each,
 * paired with its resource path, to a caller's list through AddWindowImages. Each helper creates a
 * new image with NewImage, paints it with an antialiased QPainter using the shared palette, and
 * returns it. WindowBackground stacks a bordered gradient panel, a clipped corner glow, a dot
 * grid, a title-bar gradient and an accent rule, in that order.
 */
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "images.h"
#include "keyboard_layout.h"
#include "paint.h"

namespace uires_gen {
namespace {

// Window backgrounds are frameless: rounded, with a faint dot grid and a
// soft accent glow in one corner.
QImage WindowBackground(int w, int h, int title_h, QPointF glow_at) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Antialias(p);
  // The half-pixel offset centers Panel's 1-pixel border on whole pixels.
  const QRectF r(0.5, 0.5, w - 1, h - 1);
  Panel(p, r, 12, pal::kSurface, pal::kBase, pal::kLine);
  p.save();
  QPainterPath clip;
  // Insetting by 1 with radius 11 keeps the glow, dots and title inside the border and its rounded
  // corners.
  clip.addRoundedRect(r.adjusted(1, 1, -1, -1), 11, 11);
  p.setClipPath(clip);
  // The glow radius is 45% of the width, so 486 px for the 1080-wide main window.
  QRadialGradient g(glow_at, w * 0.45);
  g.setColorAt(0, WithAlpha(pal::kAccent, 38));
  g.setColorAt(1, WithAlpha(pal::kAccent, 0));
  p.fillRect(r, g);
  p.setPen(Qt::NoPen);
  p.setBrush(WithAlpha(Qt::white, 9));
  // Dots start 14 px below the title bar on an 18 px grid; for 1080x700 with title 56 that gives
  // rows 70 to 682 and columns 12 to 1074.
  for (int y = title_h + 14; y < h; y += 18)
    for (int x = 12; x < w; x += 18) p.drawEllipse(QPointF(x, y), 0.9, 0.9);
  QLinearGradient title(0, 0, 0, title_h);
  title.setColorAt(0, QColor(0x1e, 0x21, 0x28));
  title.setColorAt(1, QColor(0x17, 0x19, 0x1f));
  p.fillRect(QRectF(0, 0, w, title_h), title);
  QLinearGradient line(0, 0, w, 0);
  line.setColorAt(0, WithAlpha(pal::kAccent, 0));
  line.setColorAt(0.2, WithAlpha(pal::kAccent, 150));
  line.setColorAt(0.8, WithAlpha(pal::kAccent, 150));
  line.setColorAt(1, WithAlpha(pal::kAccent, 0));
  // This is the title bar's bottom row: transparent at both ends, full strength between 20% and
  // 80% of the width.
  p.fillRect(QRectF(0, title_h - 1, w, 1), line);
  p.restore();
  return img;
}

QImage Frame(int w, int h, qreal radius, QColor top, QColor bottom, QColor border) {
  QImage img = NewImage(w, h);
  QPainter p(&img);
  Antialias(p);
  Panel(p, QRectF(0, 0, w, h), radius, top, bottom, border);
  return img;
}

QImage Watermark() {
  // A faint keyboard outline for the single-key page.
  QImage img = NewImage(400, 140);
  QPainter p(&img);
  Antialias(p);
  // Scaling lets the AnsiKeyboard key rects be drawn in layout units; pen widths scale with them.
  p.scale(400.0 / kKeyboardWidth, 140.0 / kKeyboardHeight);
  p.setPen(QPen(WithAlpha(pal::kAccent, 70), 2.5));
  p.setBrush(WithAlpha(pal::kAccent, 14));
  p.drawRoundedRect(QRectF(4, 4, kKeyboardWidth - 8, kKeyboardHeight - 8), 18, 18);
  p.setPen(QPen(WithAlpha(pal::kTextDim, 90), 2));
  p.setBrush(Qt::NoBrush);
  for (const KeyGeometry& k : AnsiKeyboard())
    p.drawRoundedRect(QRectF(k.rect).adjusted(4, 4, -4, -4), 6, 6);
  return img;
}

QImage ProgressBar(bool filled) {
  QImage img = NewImage(200, 8);
  QPainter p(&img);
  Antialias(p);
  if (filled) {
    QLinearGradient g(0, 0, 200, 0);
    g.setColorAt(0, pal::kAccentLo);
    g.setColorAt(1, pal::kAccentHi);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // Drawing from y=1 with height 6 leaves a transparent row above and below, and radius 3 fully
    // rounds the ends.
    p.drawRoundedRect(QRectF(0, 1, 200, 6), 3, 3);
  } else {
    Panel(p, QRectF(0, 1, 200, 6), 3, QColor(0x0b, 0x0c, 0x0f), QColor(0x22, 0x26, 0x2e));
  }
  return img;
}

}  // namespace

void AddWindowImages(std::vector<NamedImage>& out) {
  out.push_back({"image/table_main_bg.png", WindowBackground(1080, 700, 56, QPointF(80, 680))});
  out.push_back({"image/win_macro_bg.png", WindowBackground(880, 600, 48, QPointF(840, 40))});
  out.push_back({"image/kb_macro_bg.png", Watermark()});
  out.push_back({"image/bg_macr_keys.png",
                 Frame(300, 36, 8, QColor(0x10, 0x12, 0x16), QColor(0x14, 0x16, 0x1b), pal::kLine)});
  out.push_back({"image/bg_macro_group.png",
                 Frame(220, 360, 10, pal::kPanel, QColor(0x17, 0x19, 0x1f), pal::kLine)});
  out.push_back({"image/image_bg_macro_content.png",
                 Frame(560, 360, 10, pal::kPanel, QColor(0x17, 0x19, 0x1f), pal::kLine)});
  out.push_back({"image/cbox_profile_normal.png",
                 Frame(200, 34, 8, pal::kRaised, pal::kPanel, pal::kLine)});
  out.push_back({"image/cbox_profile_selected.png",
                 Frame(200, 34, 8, QColor(0x1d, 0x3b, 0x3c), QColor(0x17, 0x2a, 0x2c), pal::kAccent)});
  out.push_back({"image/bg_progress_bg.png", ProgressBar(false)});
  out.push_back({"image/bg_progress_pos.png", ProgressBar(true)});
}

}  // namespace uires_gen
