#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

// Without a CJK font Chinese renders as empty boxes and nothing else fails.
TEST(FontsTest, HasASimplifiedChineseFamily) {
  const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  ASSERT_FALSE(families.isEmpty()) << "install fonts-wqy-microhei";
  QFont f(families.first());
  EXPECT_TRUE(QFontMetrics(f).inFont(QChar(0x952E)));  // 键
}
