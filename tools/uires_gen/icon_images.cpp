#include <QLinearGradient>

#include "images.h"
#include "paint.h"

namespace uires_gen {
namespace {

// The logo: a lit keycap on a dark rounded tile.
QImage Logo(int size, bool tile) {
  QImage img = NewImage(size, size);
  QPainter p(&img);
  Antialias(p);
  const qreal u = size / 64.0;
  if (tile) Panel(p, QRectF(1 * u, 1 * u, 62 * u, 62 * u), 14 * u, pal::kRaised, pal::kBase, pal::kLine, u);
  const QRectF cap(13 * u, 12 * u, 38 * u, 38 * u);
  Glow(p, cap, 8 * u, pal::kAccent, static_cast<int>(3 * u) + 1);
  Panel(p, cap, 8 * u, pal::kAccentLo, QColor(0x06, 0x45, 0x41));
  const QRectF face = cap.adjusted(4 * u, 3 * u, -4 * u, -7 * u);
  Panel(p, face, 6 * u, pal::kAccentHi, pal::kAccent);
  Text(p, face, "K", 20 * u, QColor(0x05, 0x22, 0x20), Qt::AlignCenter, true);
  return img;
}

// The tray logo: same keycap, no tile, drawn to read at 16 px.
QImage TrayLogo(int size) {
  QImage img = NewImage(size, size);
  QPainter p(&img);
  Antialias(p);
  const qreal u = size / 32.0;
  const QRectF cap(3 * u, 3 * u, 26 * u, 26 * u);
  Panel(p, cap, 6 * u, pal::kAccent, pal::kAccentLo, pal::kBase, 1.5 * u);
  Text(p, cap.adjusted(0, -u, 0, -u), "K", 18 * u, QColor(0x05, 0x22, 0x20), Qt::AlignCenter, true);
  return img;
}

QImage TitleIcon() { return Logo(36, false); }

// Message box icons: information, question, warning, error.
QImage MessageIcons() {
  const QColor tint[] = {pal::kAccent, pal::kAccent, QColor(0xff, 0xb8, 0x3b), pal::kAlert};
  const char* mark[] = {"i", "?", "!", "\u00d7"};
  return Strip(40, 40, 4, [&](QPainter& p, QRectF r, int s) {
    const QRectF disc = r.adjusted(3, 3, -3, -3);
    Glow(p, disc, disc.width() / 2, tint[s], 2);
    p.save();
    p.setPen(QPen(tint[s], 2));
    p.setBrush(WithAlpha(tint[s], 40));
    p.drawEllipse(disc);
    p.restore();
    Text(p, disc, QString::fromUtf8(mark[s]), s == 3 ? 24 : 20, tint[s], Qt::AlignCenter, true);
  });
}

}  // namespace

void AddDesktopIcons(std::vector<NamedImage>& out) {
  // The tile's detail turns to mush below 32 px; small sizes get the
  // tray's bolder keycap.
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString folder = QStringLiteral("hicolor/%1x%1/apps/").arg(size);
    out.push_back({folder + QStringLiteral("kbconfig.png"), size < 32 ? TrayLogo(size) : Logo(size, true)});
  }
}

void AddIcons(std::vector<NamedImage>& out) {
  out.push_back({"icon/logo.png", Logo(256, true)});
  out.push_back({"icon/logo_tray.png", TrayLogo(64)});
  out.push_back({"image/table_main_icon.png", TitleIcon()});
  out.push_back({"image/msg_icons.png", MessageIcons()});
}

}  // namespace uires_gen
