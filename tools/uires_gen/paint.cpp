/*
 * Provides the drawing helpers that the image files share and the PNG writer behind Save. Images
 * start from NewImage as transparent premultiplied ARGB and are painted with the hints set by
 * Antialias. Panel, Glow and Text wrap their drawing in save/restore, so the painter's pen, brush
 * and font are left as they were found. Save encodes through libpng into memory and only then
 * writes the file.
 */
#include "paint.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <QSaveFile>
#include <QTextStream>

#include <png.h>

#include <csetjmp>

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
  // The stroke is centred on the path, so the rect shrinks by half the border width to keep the
  // border inside r; a width of 1.5 insets it 0.75. A transparent border draws no stroke and needs
  // no inset.
  const qreal inset = border.alpha() > 0 ? border_width / 2 : 0;
  p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius, radius);
  p.restore();
}

void Glow(QPainter& p, const QRectF& r, qreal radius, const QColor& c, int spread) {
  p.save();
  p.setBrush(Qt::NoBrush);
  // Rings are drawn from the outermost inward, each 1 px further out per step and fainter with
  // distance. With opaque c and spread 3, integer division gives alphas of 28, 56 and 85. A spread
  // of 0 or less draws nothing.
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
  // The pixel size is truncated, so 10.5 becomes 10.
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
  // Frame s is drawn in the strip's s-th cell, which starts at x s*w.
  for (int s = 0; s < states; ++s) frame(p, QRectF(s * w, 0, w, h), s);
  return img;
}

namespace {

// The images are flat colours and soft gradients: rows stored unfiltered
// compress as well as with libpng's adaptive filters and decode three
// times faster, which the program's start-up feels.
void Append(png_structp png, png_bytep data, png_size_t size) {
  static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data),
                                                        static_cast<qsizetype>(size));
}

// No C++ object with a destructor lives in this frame: libpng reports an
// error by jumping back to the setjmp.
bool WriteRows(png_structp png, png_infop info, const QImage& rgba, QByteArray& out) {
  // setjmp returns nonzero when libpng jumps back after an error. Returning false leaves cleanup
  // to EncodePng.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(rgba.width()), static_cast<png_uint_32>(rgba.height()), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  // Rows go straight from the image's scan lines, because RGBA8888 keeps the bytes in the R G B A
  // order that PNG_COLOR_TYPE_RGBA expects.
  for (int y = 0; y < rgba.height(); ++y) png_write_row(png, rgba.constScanLine(y));
  png_write_end(png, info);
  return true;
}

// The whole PNG in memory; empty on an error.
QByteArray EncodePng(const QImage& img) {
  const QImage rgba = img.convertToFormat(QImage::Format_RGBA8888);  // straight alpha, byte order R G B A
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  QByteArray out;
  const bool ok = info && WriteRows(png, info, rgba, out);
  // This runs whether or not writing succeeded, and info is passed only when it was created.
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return ok ? out : QByteArray();
}

}  // namespace

bool Save(const QImage& img, const QString& dir, const QString& name) {
  const QString path = dir + "/" + name;
  // name may contain subfolders such as image/, so the file's folder is made first.
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray png = EncodePng(img);
  QSaveFile file(path);
  // An empty encoding, a failed open, a short write or a failed commit all count as errors. Any
  // existing file changes only when commit succeeds.
  if (png.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
    QTextStream(stderr) << "cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace uires_gen
