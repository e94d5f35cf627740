#include "platform/ui/font_warm_up.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <thread>

namespace kb::ui {
namespace {

// Text laid out on this thread while the other one reads the font list
// measures as it does afterwards; the warm-up's end waits for the reading.
TEST(FontWarmUp, TextLaidOutMeanwhileMeasuresAsAfterwards) {
  const QString text = QStringLiteral("Profile 1 \u7167\u660e");
  qreal during = 0;
  {
    const FontWarmUp fonts;
    EXPECT_EQ(fonts.Started(), std::thread::hardware_concurrency() != 1);
    during = QFontMetricsF(QFont()).horizontalAdvance(text);
  }
  EXPECT_GT(during, 0);
  EXPECT_EQ(during, QFontMetricsF(QFont()).horizontalAdvance(text));
  EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

}  // namespace
}  // namespace kb::ui
