#include "test_util.h"

#include "platform/ui/imgdecoder.h"
#include "platform/ui/res_provider.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <QPainter>

#include <pugixml.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <future>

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

// An index entry must name something inside the folder: not above it, and
// not the folder itself.
TEST(ResProvider, IndexEntriesStayInsideTheFolder) {
  struct Case {
    const char* path;
    bool kept;
  };
  const Case cases[] = {{"a.xml", true},    {"sub/./a.xml", true}, {"sub/../a.xml", true},
                        {".", false},       {"./", false},         {"sub/..", false},
                        {"..", false},      {"../a.xml", false},   {"sub/../../a.xml", false},
                        {"/etc/a", false},  {"sub\\a.xml", false}, {"", false}};
  for (const Case& c : cases) {
    const QByteArray index =
        QByteArray("<resources><resource type='t' name='n' path='") + c.path + "'/></resources>";
    SResProvider res;
    ASSERT_TRUE(res.InitFromIndex(QStringLiteral("/opt/kb/uires"), index));
    EXPECT_EQ(res.HasResource(QStringLiteral("t"), QStringLiteral("n")), c.kept) << c.path;
  }
}

#ifndef _WIN32  // named pipes in the file system are a POSIX thing
// Resources and the index are read only from ordinary files; opening a pipe
// would wait for a writer for ever. The limit only turns a hang into a failure.
TEST(ResProvider, PipesAreNotOpened) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray pipe = QFile::encodeName(dir.filePath(QStringLiteral("pipe.xml")));
  ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
  SResProvider res;
  ASSERT_TRUE(res.InitFromIndex(
      dir.path(), "<resources><resource type='t' name='n' path='pipe.xml'/></resources>"));
  auto read = std::async(std::launch::async, [&] {
    return res.GetRawBuffer(QStringLiteral("t"), QStringLiteral("n")).size();
  });
  if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "reading a resource from a pipe blocked";
    ::close(::open(pipe.constData(), O_WRONLY));  // let the reader go
  }
  EXPECT_EQ(read.get(), 0);

  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QByteArray index = QFile::encodeName(other.filePath(QStringLiteral("uires.idx")));
  ASSERT_EQ(::mkfifo(index.constData(), 0600), 0);
  auto init = std::async(std::launch::async, [&] { return SResProvider().Init(other.path()); });
  if (init.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "reading the index from a pipe blocked";
    ::close(::open(index.constData(), O_WRONLY));
  }
  EXPECT_FALSE(init.get());
}
#endif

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
  SSkin* frames = app->GetSkin(QStringLiteral("skin_frames"));
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->GetFrames(), 3);
  EXPECT_FALSE(frames->IsLoaded()) << "a skin nobody drew or measured is not decoded yet";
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
  EXPECT_EQ(frames->GetSkinSize(), QSize(6, 5));
  EXPECT_TRUE(frames->IsLoaded());
  EXPECT_EQ(frames->Part(2).toImage().pixelColor(3, 2), QColor(255, 255, 0));
  SSkin* broken = app->GetSkin(QStringLiteral("skin_broken"));
  ASSERT_NE(broken, nullptr);  // declared, image missing: draws nothing
  EXPECT_TRUE(broken->IsNull());
}

TEST(Skin, DecodesItsImageOnceWhenFirstNeeded) {
  QImage image(12, 5, QImage::Format_ARGB32);
  image.fill(Qt::red);
  int decodes = 0;
  const SSkin skin(QStringLiteral("lazy"), [&] {
    ++decodes;
    return QPixmap::fromImage(image);
  }, 3, false);
  EXPECT_EQ(decodes, 0);
  EXPECT_FALSE(skin.IsLoaded());
  EXPECT_EQ(skin.GetSkinSize(), QSize(4, 5));
  EXPECT_FALSE(skin.IsNull());
  EXPECT_EQ(skin.Part(2).toImage().pixelColor(1, 1), QColor(Qt::red));
  EXPECT_TRUE(skin.IsLoaded());
  EXPECT_EQ(decodes, 1);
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

// The UI definitions name a palette and a style sheet for the widgets Qt
// draws itself; both apply to the whole application when the package loads.
TEST(NativeLook, PaletteAndStyleSheetFromTheUiDefinitions) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto write = [&](const char* name, const QByteArray& text) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  };
  write("uires.idx",
        "<resources><resource type='UIDEF' name='XML_INIT' path='init.xml'/>"
        "<resource type='values' name='palette' path='palette.xml'/>"
        "<resource type='values' name='qss' path='look.qss'/></resources>");
  write("init.xml", "<uidef><palette src='values:palette'/><qss src='values:qss'/></uidef>");
  write("palette.xml", "<palette><Window value='#102030'/><NoSuchRole value='#ffffff'/></palette>");
  write("look.qss", "QLabel { background-image: url(%PACKAGE%/x.png); }");

  const QPalette oldPalette = QApplication::palette();
  const QString oldSheet = qApp->styleSheet();
  {
    SApplication app;
    auto res = std::make_unique<SResProvider>();
    ASSERT_TRUE(res->Init(dir.path()));
    ASSERT_TRUE(app.AddResProvider(std::move(res), QStringLiteral("uidef:xml_init")));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
    EXPECT_TRUE(qApp->styleSheet().contains(QDir(dir.path()).absolutePath() + "/x.png"))
        << qApp->styleSheet().toStdString();
    EXPECT_FALSE(qApp->styleSheet().contains("%PACKAGE%"));
  }
  QApplication::setPalette(oldPalette);
  qApp->setStyleSheet(oldSheet);
}
