#include "test_util.h"

#include "platform/ui/imgdecoder.h"

#include <QImage>
#include <QPainter>

#include <pugixml.hpp>

using namespace kb::ui;

TEST_F(UiTest, ResourceNamesAreCaseInsensitive) {
  for (const char* n : {"LAYOUT:XML_MAINWND", "layout:xml_mainwnd", "Layout:Xml_MainWnd"}) {
    pugi::xml_document doc;
    EXPECT_TRUE(app->LoadXmlDocument(doc, QString::fromLatin1(n))) << n;
    EXPECT_STREQ(doc.document_element().name(), "soui");
  }
  pugi::xml_document doc;
  EXPECT_TRUE(app->LoadXmlDocument(doc, QStringLiteral("lang_cn"), QStringLiteral("translator")));
}

TEST_F(UiTest, MissingBrokenOrEscapingResourcesLoadNothing) {
  pugi::xml_document doc;
  EXPECT_FALSE(app->LoadXmlDocument(doc, QStringLiteral("LAYOUT:absent")));
  EXPECT_FALSE(app->LoadXmlDocument(doc, QStringLiteral("LAYOUT:nofile")));
  EXPECT_FALSE(app->LoadXmlDocument(doc, QStringLiteral("LAYOUT:escape")));
  EXPECT_FALSE(app->LoadXmlDocument(doc, QStringLiteral("no-colon")));
  EXPECT_FALSE(app->LoadXmlDocument(doc, QStringLiteral(":name")));
  EXPECT_TRUE(app->LoadImage(QStringLiteral("main:absent")).isNull());
}

TEST_F(UiTest, SystemResourcesComeFromTheExecutable) {
  pugi::xml_document doc;
  EXPECT_TRUE(app->LoadXmlDocument(doc, QStringLiteral("LAYOUT:SYS_XML_MSGBOX")));
  EXPECT_NE(app->GetSkin(QStringLiteral("_skin.sys.btn.normal")), nullptr);
}

TEST_F(UiTest, StringAndColorTables) {
  EXPECT_EQ(app->GetString(0), QStringLiteral("kbconfig-test-instance"));
  EXPECT_EQ(app->GetString(1), QStringLiteral("Hello"));
  EXPECT_EQ(app->GetString(2), QString());
  EXPECT_EQ(app->GetString(-1), QString());
  EXPECT_EQ(app->GetString(QStringLiteral("hello")), QStringLiteral("Hello"));
  EXPECT_EQ(app->ResolveString(QStringLiteral("@string/hello")), QStringLiteral("Hello"));
  EXPECT_EQ(app->GetColor(QStringLiteral("RED")), QColor(255, 0, 0));
  EXPECT_EQ(app->GetColor(QStringLiteral("half")), QColor(0, 255, 0, 128));
  EXPECT_FALSE(app->GetColor(QStringLiteral("none")).isValid());
}

TEST_F(UiTest, SkinsCutStatesAndFrames) {
  SSkin* ok = app->GetSkin(QStringLiteral("skin_ok"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetStates(), 4);
  EXPECT_EQ(ok->GetSkinSize(), QSize(10, 8));
  const QColor expect[] = {Qt::red, Qt::green, Qt::blue, Qt::white, Qt::white /*clamped*/};
  for (int s = 0; s < 5; ++s) {
    QImage img(20, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    ok->Draw(p, img.rect(), s);
    p.end();
    EXPECT_EQ(img.pixelColor(10, 8), expect[s]) << "state " << s;
  }
  SSkin* frames = app->GetSkin(QStringLiteral("skin_frames"));
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->GetFrames(), 3);
  EXPECT_EQ(frames->GetSkinSize(), QSize(6, 5));
  EXPECT_EQ(frames->Part(2).toImage().pixelColor(3, 2), QColor(255, 255, 0));
  SSkin* broken = app->GetSkin(QStringLiteral("skin_broken"));
  ASSERT_NE(broken, nullptr);  // declared, image missing: draws nothing
  EXPECT_TRUE(broken->IsNull());
}

TEST(ImgDecoder, KnownComponentNamesOnly) {
  for (const char* n : {"imgdecoder-gdip", "imgdecoder-wic", "imgdecoder-stb", "imgdecoder-png"}) {
    auto f = CreateImgDecoderFactory(QString::fromLatin1(n));
    ASSERT_NE(f, nullptr) << n;
    EXPECT_EQ(f->GetDescription(), QString::fromLatin1(n));
  }
  for (const char* n : {"", "imgdecoder", "imgdecoder-GDIP", "imgdecoder-jpeg", "gdip"})
    EXPECT_EQ(CreateImgDecoderFactory(QString::fromLatin1(n)), nullptr) << n;
}
