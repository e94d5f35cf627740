/*
 * Exercises resource packages: lookup of "type:name" resources, validation of index entries,
 * refusal of pipes, string and colour tables, skins cut into states or frames with lazy decoding,
 * decoder factory names, the palette and style sheet named by the UI definitions, and layout
 * images decoded ahead. Most tests use the UiTest fixture's app, while the provider, skin and
 * decoder tests build their objects directly. ImagesAhead gives an application whose render
 * factory decodes through a RecordingDecoder over packages written by WritePackage. This lets
 * tests count the decodes and see which thread ran each one.
 */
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
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace kb::ui;

TEST_F(UiTest, ResourceNamesAreCaseInsensitive) {
  // All three spellings must reach the same layout, whose root element is soui.
  for (const char* n : {"LAYOUT:XML_MAINWND", "layout:xml_mainwnd", "Layout:Xml_MainWnd"}) {
    pugi::xml_document doc;
    EXPECT_TRUE(app->LoadXmlDocument(doc, QString::fromLatin1(n))) << n;
    EXPECT_STREQ(doc.document_element().name(), "soui");
  }
  pugi::xml_document doc;
  // The type may also be passed separately from the name.
  EXPECT_TRUE(app->LoadXmlDocument(doc, QStringLiteral("lang_cn"), QStringLiteral("translator")));
}

TEST_F(UiTest, MissingBrokenOrEscapingResourcesLoadNothing) {
  pugi::xml_document doc;
  EXPECT_FALSE(app->LoadXmlDocument(doc, QStringLiteral("LAYOUT:absent")));
  EXPECT_FALSE(app->LoadXmlDocument(doc, QStringLiteral("LAYOUT:nofile")));
  EXPECT_FALSE(app->LoadXmlDocument(doc, QStringLiteral("LAYOUT:escape")));
  // A name without a colon, or with an empty type before the colon, is not a resource name.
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
  // "sub/../a.xml" is kept because it resolves to a.xml inside the folder. "sub/.." resolves to
  // the folder itself and "sub/../../a.xml" to a place above it, so both are dropped, as are
  // absolute paths, backslashes and the empty path.
  const Case cases[] = {{"a.xml", true},    {"sub/./a.xml", true}, {"sub/../a.xml", true},
                        {".", false},       {"./", false},         {"sub/..", false},
                        {"..", false},      {"../a.xml", false},   {"sub/../../a.xml", false},
                        {"/etc/a", false},  {"sub\\a.xml", false}, {"", false}};
  for (const Case& c : cases) {
    const QByteArray index =
        QByteArray("<resources><resource type='t' name='n' path='") + c.path + "'/></resources>";
    SResProvider res;
    // The index itself loads in every case; only the bad entry is left out.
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
  // An owner-only FIFO; opening it for reading would block until a writer appears.
  ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
  SResProvider res;
  ASSERT_TRUE(res.InitFromIndex(
      dir.path(), "<resources><resource type='t' name='n' path='pipe.xml'/></resources>"));
  // The read runs on another thread so that a hang can be timed out here.
  auto read = std::async(std::launch::async, [&] {
    return res.GetRawBuffer(QStringLiteral("t"), QStringLiteral("n")).size();
  });
  // If the read hangs, opening and closing the write end releases it. Without that, get() and the
  // async future's destructor would wait for ever.
  if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "reading a resource from a pipe blocked";
    ::close(::open(pipe.constData(), O_WRONLY));  // let the reader go
  }
  // A pipe yields an empty buffer.
  EXPECT_EQ(read.get(), 0);

  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QByteArray index = QFile::encodeName(other.filePath(QStringLiteral("uires.idx")));
  ASSERT_EQ(::mkfifo(index.constData(), 0600), 0);
  // Init over a folder whose index is a pipe must fail rather than block.
  auto init = std::async(std::launch::async, [&] { return SResProvider().Init(other.path()); });
  if (init.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "reading the index from a pipe blocked";
    ::close(::open(index.constData(), O_WRONLY));
  }
  EXPECT_FALSE(init.get());
}
#endif

// The system message box layout and system skin names resolve through the executable's own
// resources.
TEST_F(UiTest, SystemResourcesComeFromTheExecutable) {
  pugi::xml_document doc;
  EXPECT_TRUE(app->LoadXmlDocument(doc, QStringLiteral("LAYOUT:SYS_XML_MSGBOX")));
  EXPECT_NE(app->GetSkin(QStringLiteral("_skin.sys.btn.normal")), nullptr);
}

TEST_F(UiTest, StringAndColorTables) {
  // Indexes 0 and 1 are the first two table entries. Index 2 is past the end and -1 is negative,
  // and both give an empty string.
  EXPECT_EQ(app->GetString(0), QStringLiteral("kbconfig-test-instance"));
  EXPECT_EQ(app->GetString(1), QStringLiteral("Hello"));
  EXPECT_EQ(app->GetString(2), QString());
  EXPECT_EQ(app->GetString(-1), QString());
  EXPECT_EQ(app->GetString(QStringLiteral("hello")), QStringLiteral("Hello"));
  // The @string/ prefix resolves through the same name table as GetString by name.
  EXPECT_EQ(app->ResolveString(QStringLiteral("@string/hello")), QStringLiteral("Hello"));
  EXPECT_EQ(app->GetColor(QStringLiteral("RED")), QColor(255, 0, 0));
  // Colours may carry alpha: "half" is green at alpha 128.
  EXPECT_EQ(app->GetColor(QStringLiteral("half")), QColor(0, 255, 0, 128));
  // An unknown colour name gives an invalid QColor.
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
  // Each state s is drawn over the 20 by 16 image, and its centre pixel (10, 8) shows that state's
  // colour. State 4, past the last of the four states, draws state 3.
  const QColor expect[] = {Qt::red, Qt::green, Qt::blue, Qt::white, Qt::white /*clamped*/};
  for (int s = 0; s < 5; ++s) {
    QImage img(20, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    ok->Draw(p, img.rect(), s);
    p.end();
    EXPECT_EQ(img.pixelColor(10, 8), expect[s]) << "state " << s;
  }
  // Measuring the frames skin decodes it, so it reports loaded afterwards.
  EXPECT_EQ(frames->GetSkinSize(), QSize(6, 5));
  EXPECT_TRUE(frames->IsLoaded());
  EXPECT_EQ(frames->Part(2).toImage().pixelColor(3, 2), QColor(255, 255, 0));
  SSkin* broken = app->GetSkin(QStringLiteral("skin_broken"));
  ASSERT_NE(broken, nullptr);  // declared, image missing: draws nothing
  // A declared skin whose image is missing still exists but is null.
  EXPECT_TRUE(broken->IsNull());
}

// A 12 by 5 image cut into 3 frames gives parts 4 by 5. The decode function is not called at
// construction and runs exactly once across the size, null and part requests.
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
  // Exactly these four names are accepted, each reporting its own name as its description.
  // Matching is case-sensitive, so "imgdecoder-GDIP" gives nullptr.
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
  // The palette sets Window from a hex colour, and an unknown role name does not stop the package
  // from loading.
  write("palette.xml", "<palette><Window value='#102030'/><NoSuchRole value='#ffffff'/></palette>");
  // %PACKAGE% must be replaced by the absolute path of the package folder.
  write("look.qss", "QLabel { background-image: url(%PACKAGE%/x.png); }");

  // Palette and style sheet are application-wide, so they are saved here and restored after the
  // inner SApplication is gone, leaving later tests unaffected.
  const QPalette oldPalette = QApplication::palette();
  const QString oldSheet = qApp->styleSheet();
  {
    SApplication app;
    auto res = std::make_unique<SResProvider>();
    ASSERT_TRUE(res->Init(dir.path()));
    // Adding the provider together with its UI definition name applies the palette and the style
    // sheet at once.
    ASSERT_TRUE(app.AddResProvider(std::move(res), QStringLiteral("uidef:xml_init")));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
    EXPECT_TRUE(qApp->styleSheet().contains(QDir(dir.path()).absolutePath() + "/x.png"))
        << qApp->styleSheet().toStdString();
    EXPECT_FALSE(qApp->styleSheet().contains("%PACKAGE%"));
  }
  QApplication::setPalette(oldPalette);
  qApp->setStyleSheet(oldSheet);
}

namespace {

// Decodes through Qt and notes on which thread, so that a test can wait
// until the images decoded ahead are done.
class RecordingDecoder final : public IImgDecoderFactory {
 public:
  QString GetDescription() const override { return QStringLiteral("recording"); }
  // Decodes first, then records the calling thread under the lock and wakes WaitFor.
  QImage Decode(const QByteArray& data) const override {
    QImage image = QImage::fromData(data);
    std::lock_guard lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    done_.notify_all();
    return image;
  }
  // The threads of the decodes so far, once there are `count` of them.
  std::vector<std::thread::id> WaitFor(size_t count) const {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(20), [&] { return threads_.size() >= count; });
    return threads_;
  }

 private:
  // Mutable so that the const Decode and WaitFor can lock and record.
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  mutable std::vector<std::thread::id> threads_;
};

// A package of one window: a skin on its root, an image named by an
// included part, data that is no image, and an include of itself.
void WritePackage(const QString& dir, QColor skin_colour, QColor part_colour) {
  QDir().mkpath(dir);
  auto write = [&](const char* name, const QByteArray& text) {
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  write("uires.idx",
        "<resources><resource type='UIDEF' name='XML_INIT' path='init.xml'/>"
        "<resource type='values' name='skin' path='skin.xml'/>"
        "<resource type='LAYOUT' name='main' path='main.xml'/><resource type='LAYOUT' name='part' path='part.xml'/>"
        "<resource type='main' name='a_png' path='a.png'/><resource type='main' name='b_png' path='b.png'/>"
        "<resource type='xml' name='data' path='data.xml'/></resources>");
  write("init.xml", "<uidef><skin src='values:skin'/></uidef>");
  write("skin.xml", "<skin><imglist name='skin_a' src='main:a_png'/></skin>");
  write("main.xml",
        "<soui size='100,100'><root skin='skin_a'><window crdxml='xml:data'>"
        "<include src='LAYOUT:part'/></window></root></soui>");
  // part.xml includes itself, so prefetching must not follow it for ever, and b.png is still
  // decoded only once.
  write("part.xml", "<include><window bg='main:b_png'/><include src='LAYOUT:part'/></include>");
  write("data.xml", "<data/>");
  // a.png is 8 by 4 in the skin colour, and b.png is 3 by 3 in the part colour.
  QImage a(8, 4, QImage::Format_ARGB32);
  a.fill(skin_colour);
  ASSERT_TRUE(a.save(dir + QStringLiteral("/a.png")));
  QImage b(3, 3, QImage::Format_ARGB32);
  b.fill(part_colour);
  ASSERT_TRUE(b.save(dir + QStringLiteral("/b.png")));
}

}  // namespace

// An application decoding through a RecordingDecoder, over packages
// written by WritePackage into a folder of the test's own.
class ImagesAhead : public ::testing::Test {
 protected:
  // The decoder is set on the render factory before the application is built from that factory.
  ImagesAhead() {
    auto render = std::make_shared<SRenderFactory>();
    render->SetImgDecoderFactory(decoder_);
    app_ = std::make_unique<SApplication>(render);
  }
  // Writes a package into `sub` and puts it in front of those added before.
  void AddPackage(const QString& sub, QColor skin_colour, QColor part_colour) {
    ASSERT_TRUE(dir_.isValid());
    const QString path = dir_.filePath(sub);
    WritePackage(path, skin_colour, part_colour);
    auto res = std::make_unique<SResProvider>();
    ASSERT_TRUE(res->Init(path));
    ASSERT_TRUE(app_->AddResProvider(std::move(res), QStringLiteral("uidef:xml_init")));
  }

  QTemporaryDir dir_;
  std::shared_ptr<RecordingDecoder> decoder_ = std::make_shared<RecordingDecoder>();
  std::unique_ptr<SApplication> app_;
};

TEST_F(ImagesAhead, ALayoutsImagesDecodeOnAnotherThreadAndAreHandedOutOnce) {
  ASSERT_NO_FATAL_FAILURE(AddPackage(QStringLiteral("p"), QColor(255, 0, 0, 128), Qt::blue));
  SApplication& app = *app_;

  app.PrefetchLayoutImages(QStringLiteral("LAYOUT:main"));
  // Prefetching returns before the decoding ends, so WaitFor blocks until both images are in.
  const auto threads = decoder_->WaitFor(2);
  ASSERT_EQ(threads.size(), 2u) << "the skin's image and the included part's, once each; not the data";
  for (const auto& t : threads) EXPECT_NE(t, std::this_thread::get_id());

  const SSkin* skin = app.GetSkin(QStringLiteral("skin_a"));
  ASSERT_NE(skin, nullptr);
  // Premultiplied as the pixmap keeps it: half-transparent red.
  EXPECT_EQ(skin->Part(0).toImage().pixelColor(1, 1), QColor(255, 0, 0, 128));
  // The prefetched b.png is handed out here, so no new decode happens.
  EXPECT_EQ(app.LoadImage(QStringLiteral("main:b_png")).toImage().pixelColor(2, 2), QColor(Qt::blue));
  EXPECT_EQ(decoder_->WaitFor(2).size(), 2u) << "both were taken, none decoded again";
  EXPECT_EQ(app.LoadImage(QStringLiteral("main:b_png")).toImage().pixelColor(0, 0), QColor(Qt::blue))
      << "asked again, decoded again";
  // The third decode, made after the prefetched copy was used up, runs on the test thread.
  EXPECT_EQ(decoder_->WaitFor(3).back(), std::this_thread::get_id());
}

TEST_F(ImagesAhead, ANewPackageHidesWhatWasDecodedAheadFromTheOld) {
  ASSERT_NO_FATAL_FAILURE(AddPackage(QStringLiteral("old"), Qt::red, Qt::blue));
  app_->PrefetchLayoutImages(QStringLiteral("LAYOUT:main"));
  ASSERT_EQ(decoder_->WaitFor(2).size(), 2u);

  // The new package goes in front, and the images decoded ahead from the old package must not be
  // served for the same names.
  ASSERT_NO_FATAL_FAILURE(AddPackage(QStringLiteral("new"), Qt::green, Qt::yellow));
  EXPECT_EQ(app_->LoadImage(QStringLiteral("main:b_png")).toImage().pixelColor(1, 1), QColor(Qt::yellow));
  EXPECT_EQ(app_->GetSkin(QStringLiteral("skin_a"))->Part(0).toImage().pixelColor(1, 1), QColor(Qt::green));
}

TEST_F(ImagesAhead, ASizeIsReadFromTheHeaderWithoutDecoding) {
  ASSERT_NO_FATAL_FAILURE(AddPackage(QStringLiteral("p"), Qt::red, Qt::blue));
  const SApplication& app = *app_;

  EXPECT_EQ(app.ImageSize(QStringLiteral("main:b_png")), QSize(3, 3));
  // WaitFor(0) returns at once, and an empty list shows that no decode happened.
  EXPECT_TRUE(decoder_->WaitFor(0).empty());
  EXPECT_FALSE(app.ImageSize(QStringLiteral("xml:data")).isValid()) << "no image";
  EXPECT_FALSE(app.ImageSize(QStringLiteral("main:missing_png")).isValid());
  // A skin name gives the size of its part, 8 by 4.
  EXPECT_EQ(app.ImageSize(QStringLiteral("skin_a")), QSize(8, 4)) << "a skin's part";
}
