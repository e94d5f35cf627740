/*
 * Sets up the shared controls fixture: each test gets a fresh SApplication with the extended
 * controls registered, skins built from solid, distinct palette colours, and hosts whose timeline
 * only moves when ticked. PartColor and PartIndex map between a part number and its colour, so one
 * pixel read through Grab tells which skin part was drawn.
 */
#include "fixture.h"

#include "controls/register.h"

#include <QPainter>
#include <QPixmap>

QT_BEGIN_NAMESPACE
void PrintTo(const QColor& c, std::ostream* os) { *os << c.name().toStdString(); }
QT_END_NAMESPACE

namespace kbtest {

namespace {
// All sixteen colours have different RGB values, so a lookup by rgb() identifies exactly one
// index.
const QColor kPalette[] = {
    QColor(255, 64, 64),   QColor(64, 255, 64),   QColor(64, 64, 255),   QColor(255, 255, 64),
    QColor(255, 64, 255),  QColor(64, 255, 255),  QColor(255, 160, 64),  QColor(160, 64, 255),
    QColor(64, 160, 255),  QColor(160, 255, 64),  QColor(255, 64, 160),  QColor(64, 255, 160),
    QColor(200, 200, 120), QColor(120, 200, 200), QColor(200, 120, 200), QColor(230, 180, 180),
};
constexpr int kPaletteSize = static_cast<int>(std::size(kPalette));
}  // namespace

// Indices wrap every sixteen, so PartColor(17) returns the same colour as PartColor(1).
QColor PartColor(int i) { return kPalette[i % kPaletteSize]; }

int PartIndex(const QColor& c) {
  for (int i = 0; i < kPaletteSize; ++i)
    if (kPalette[i].rgb() == c.rgb()) return i;
  return -1;
}

void ControlsFixture::SetUp() {
  app = std::make_unique<kb::ui::SApplication>();
  kb::controls::RegisterExtendedControls(*app);
}

void ControlsFixture::TearDown() { app.reset(); }

void ControlsFixture::AddSkin(const QString& name, QSize partSize, int parts, int firstColor) {
  // Parts sit side by side: 4 parts of 12x12 give a 48x12 image, with part k starting at x = 12k.
  QImage img(partSize.width() * parts, partSize.height(), QImage::Format_ARGB32);
  QPainter p(&img);
  for (int k = 0; k < parts; ++k)
    p.fillRect(QRect(QPoint(k * partSize.width(), 0), partSize), PartColor(firstColor + k));
  // Painting is ended before the image is turned into a pixmap.
  p.end();
  app->Skins().Add(std::make_unique<kb::ui::SSkin>(name, QPixmap::fromImage(img), parts, false));
}

void ControlsFixture::AddSolidSkin(const QString& name, QSize size, const QColor& c) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(c);
  app->Skins().Add(std::make_unique<kb::ui::SSkin>(name, QPixmap::fromImage(img), 1, false));
}

std::unique_ptr<kb::ui::SHostWnd> ControlsFixture::MakeHost(const char* xml) {
  auto host = std::make_unique<kb::ui::SHostWnd>();
  // A manual timeline keeps animations still until a test calls Tick.
  host->Timeline().SetManual(true);
  // A bad layout is reported as a test failure, but the host is still returned to the caller.
  EXPECT_TRUE(host->CreateFromXml(QByteArray(xml)));
  return host;
}

// Converted to RGB32 so pixel reads carry no alpha and match through PartIndex.
QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace kbtest
