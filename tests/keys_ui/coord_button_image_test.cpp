/*
 * Builds a CoordButtonImage (tag cbimg) from layout XML inside a host window and checks it end to
 * end. Covered are where its positions come from, how clicks reach a listener, selection,
 * tooltips, the painting layers, which rectangles it repaints, and label badges shared with
 * KeyMarkSample. SetUpTestSuite makes one application for all tests: it registers the controls,
 * adds three in-memory skins, and writes a resource package with an index, a picture and the
 * positions. Each test then calls Build, which swaps in a fresh host window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keys/ui/coord_button_image.h"
#include "platform/ui/app.h"
#include "platform/ui/host_wnd.h"

namespace kb {
namespace {

// The colours are all different, so one pixel read shows which layer painted it.
constexpr QRgb kBg = 0xff202020;
constexpr QRgb kHoverLeft = 0xff00c000;
constexpr QRgb kHoverRight = 0xffc0c000;
constexpr QRgb kMark = 0xffc00000;
constexpr QRgb kKeyColor = 0xff0000ff;
constexpr QRgb kPackaged = 0xff305070;

// Keys: A (4) and B (5) under an opaque picture; C (6) under a hole in it,
// with its own colour; D (7) right of the middle, where the hover image
// changes colour.
constexpr char kPositions[] = R"(<?xml version="1.0"?>
<positions>
  <key id="4" name="A" rect="10,10,40,40"/>
  <key id="5" name="B" rect="60,10,30,40"/>
  <key id="6" name="C" rect="110, 10, 30, 40" color="#ff0000ff"/>
  <key id="7" name="D" rect="150,10,40,40"/>
</positions>)";

// 200 by 100 matches the widget size that Build lays out.
QPixmap Solid(QRgb c) {
  QImage img(200, 100, QImage::Format_ARGB32);
  img.fill(c);
  return QPixmap::fromImage(img);
}

// The transparent hole covers exactly key C's rectangle (110,10,30,40), so C's own colour is the
// only thing that can show there.
QPixmap Background() {
  QImage img(200, 100, QImage::Format_ARGB32);
  img.fill(kBg);
  for (int y = 10; y < 50; ++y)
    for (int x = 110; x < 140; ++x) img.setPixel(x, y, 0);
  return QPixmap::fromImage(img);
}

// Key A lies in the left half and D in the right. A hover colour at D's spot therefore shows that
// the image is cut at the key's place, not scaled into the key.
QPixmap HalfAndHalf() {
  QImage img(200, 100, QImage::Format_ARGB32);
  img.fill(kHoverLeft);
  for (int y = 0; y < 100; ++y)
    for (int x = 100; x < 200; ++x) img.setPixel(x, y, kHoverRight);
  return QPixmap::fromImage(img);
}

struct Click {
  int id;
  std::string name;
  int phase;
  unsigned flags;
  int x, y;
};

// Keeps every call in order so tests can check phase and count.
class Recorder : public ICoordButtonClickListener {
 public:
  int OnKeyClick(int id, std::string_view name, int phase, unsigned flags, int x, int y) override {
    clicks.push_back({id, std::string(name), phase, flags, x, y});
    return 0;
  }
  std::vector<Click> clicks;
};

class CoordButtonImageTest : public ::testing::Test {
 protected:
  // The skin names must match the bg, chking and chked attributes in Build's XML. The index maps
  // "xml:keys" and "main:pic_png" to the files written next. Init comes after every file is
  // written.
  static void SetUpTestSuite() {
    app_ = new ui::SApplication();
    RegisterKeysUiControls(app_->Factories());
    app_->Skins().Add(std::make_unique<ui::SSkin>("t_bg", Background(), 1, false));
    app_->Skins().Add(std::make_unique<ui::SSkin>("t_hover", HalfAndHalf(), 1, false));
    app_->Skins().Add(std::make_unique<ui::SSkin>("t_mark", Solid(kMark), 1, false));
    package_ = new QTemporaryDir();
    QFile idx(package_->filePath("uires.idx"));
    ASSERT_TRUE(idx.open(QIODevice::WriteOnly));
    idx.write(R"(<resources><resource type="xml" name="keys" path="keys.xml"/>)"
              R"(<resource type="main" name="pic_png" path="pic.png"/></resources>)");
    idx.close();
    ASSERT_TRUE(Solid(kPackaged).save(package_->filePath("pic.png")));
    QFile keys(package_->filePath("keys.xml"));
    ASSERT_TRUE(keys.open(QIODevice::WriteOnly));
    keys.write(kPositions);
    keys.close();
    auto res = std::make_unique<ui::SResProvider>();
    ASSERT_TRUE(res->Init(package_->path()));
    app_->AddResProvider(std::move(res));
  }
  static void TearDownTestSuite() {
    delete app_;
    delete package_;
  }

  // The picture built from a layout, as the main window builds it.
  CoordButtonImage* Build(const QString& crdxml, const QString& type = QStringLiteral("0"),
                          const QString& bg = QStringLiteral("t_bg")) {
    // Replacing host_ destroys the previous window and its picture.
    host_ = std::make_unique<ui::SHostWnd>();
    // %1, %2 and %3 take crdxml, type and bg in that order. chking is the hover skin and chked the
    // mark skin.
    const QString xml = QStringLiteral(
                            "<soui size=\"200,100\"><cbimg name=\"img_keyboard\" pos=\"0,0,@200,@100\" "
                            "bg=\"%3\" chking=\"t_hover\" chked=\"t_mark\" crdxml=\"%1\" type=\"%2\"/></soui>")
                            .arg(crdxml, type, bg);
    EXPECT_TRUE(host_->CreateFromXml(xml.toUtf8()));
    host_->show();
    auto* pic = host_->FindChildByName<CoordButtonImage>(QStringLiteral("img_keyboard"));
    EXPECT_NE(pic, nullptr);
    // The listener is attached after creation, so recorder_ sees only clicks sent later.
    if (pic) pic->SetListener(&recorder_);
    return pic;
  }

  // A move carries no button, a press holds the left button, and a release holds none, which is
  // what the flags in the click test rely on.
  static void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, mods);
    QApplication::sendEvent(w, &e);
  }

  // grab renders the widget itself, so what is checked is what its painting produced.
  static QRgb Pixel(QWidget* w, int x, int y) { return w->grab().toImage().pixel(x, y); }

  static inline ui::SApplication* app_ = nullptr;
  static inline QTemporaryDir* package_ = nullptr;
  std::unique_ptr<ui::SHostWnd> host_;
  Recorder recorder_;
};

// rect "110, 10, 30, 40" is left, top, width, height, so it reads as {110, 10, 110+30, 10+40}.
TEST_F(CoordButtonImageTest, ReadsPositionsFromThePackage) {
  CoordButtonImage* pic = Build(QStringLiteral("xml:keys"));
  ASSERT_NE(pic, nullptr);
  ASSERT_EQ(pic->Map().Keys().size(), 4u);
  const auto c = pic->GetKey(6);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->name, "C");
  EXPECT_EQ(c->rect, (KeyRect{110, 10, 140, 50}));
  EXPECT_EQ(c->color, 0xff0000ffu);
  EXPECT_TRUE(pic->IsClass(QStringLiteral("cbimg")));
  EXPECT_TRUE(pic->IsClass(QStringLiteral("window")));
}

// The process id in the name keeps test runs from clashing. The leading "/" still stays inside the
// application folder. The file can be removed right after Build because the positions are read
// while the window is created.
TEST_F(CoordButtonImageTest, ReadsPositionsBesideTheApplication) {
  const QString name = QStringLiteral("cbimg_test_positions_%1.xml").arg(QCoreApplication::applicationPid());
  const QString path = QCoreApplication::applicationDirPath() + "/" + name;
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(kPositions);
  f.close();
  CoordButtonImage* pic = Build(QStringLiteral("/") + name);
  QFile::remove(path);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Map().Keys().size(), 4u);
}

TEST_F(CoordButtonImageTest, MissingPositionsFileGivesNoKeys) {
  CoordButtonImage* pic = Build(QStringLiteral("no/such/positions.xml"));
  ASSERT_NE(pic, nullptr);
  EXPECT_TRUE(pic->Map().Keys().empty());
  Mouse(pic, QEvent::MouseButtonPress, {20, 20});
  Mouse(pic, QEvent::MouseButtonRelease, {20, 20});
  EXPECT_TRUE(recorder_.clicks.empty());
}

// Both points fall inside A (10..50). The press reports left button plus shift. The release holds
// no button and no modifier, so its flags are 0.
TEST_F(CoordButtonImageTest, ClickReachesTheListenerWithKeyStateFlags) {
  CoordButtonImage* pic = Build(QStringLiteral("xml:keys"));
  ASSERT_NE(pic, nullptr);
  Mouse(pic, QEvent::MouseButtonPress, {20, 25}, Qt::ShiftModifier);
  Mouse(pic, QEvent::MouseButtonRelease, {21, 26});
  ASSERT_EQ(recorder_.clicks.size(), 2u);
  EXPECT_EQ(recorder_.clicks[0].id, 4);
  EXPECT_EQ(recorder_.clicks[0].name, "A");
  EXPECT_EQ(recorder_.clicks[0].phase, 0);
  EXPECT_EQ(recorder_.clicks[0].flags, 0x05u);  // left button + shift
  EXPECT_EQ(recorder_.clicks[0].x, 20);
  EXPECT_EQ(recorder_.clicks[1].phase, 1);
  EXPECT_EQ(recorder_.clicks[1].flags, 0u);
  EXPECT_EQ(recorder_.clicks[1].y, 26);
}

// 70,20 lies in B (60..90), so the release is not reported and only the press reaches the
// listener.
TEST_F(CoordButtonImageTest, PressOnOneKeyReleaseOnAnotherIsNoClick) {
  CoordButtonImage* pic = Build(QStringLiteral("xml:keys"));
  ASSERT_NE(pic, nullptr);
  Mouse(pic, QEvent::MouseButtonPress, {20, 20});
  Mouse(pic, QEvent::MouseButtonRelease, {70, 20});
  ASSERT_EQ(recorder_.clicks.size(), 1u);
  EXPECT_EQ(recorder_.clicks[0].phase, 0);
}

// With type 0x2, the clicks A, B, A turn A on and then off again, while B stays marked.
TEST_F(CoordButtonImageTest, MultipleSelectionFromTheLayout) {
  CoordButtonImage* pic = Build(QStringLiteral("xml:keys"), QStringLiteral("0x2"));
  ASSERT_NE(pic, nullptr);
  for (QPoint at : {QPoint(20, 20), QPoint(70, 20), QPoint(20, 20)}) {
    Mouse(pic, QEvent::MouseButtonPress, at);
    Mouse(pic, QEvent::MouseButtonRelease, at);
  }
  EXPECT_FALSE(pic->GetKey(4)->marked);
  EXPECT_TRUE(pic->GetKey(5)->marked);
}

// 55,20 lies in the gap between A (ends at 50) and B (starts at 60), so no key and no tooltip.
// Leave clears both the hover and the tooltip.
TEST_F(CoordButtonImageTest, TooltipIsLabelElseName) {
  CoordButtonImage* pic = Build(QStringLiteral("xml:keys"));
  ASSERT_NE(pic, nullptr);
  pic->SetKeyText(5, "\xE5\xAE\x8F 1");  // a Chinese label stays as given
  Mouse(pic, QEvent::MouseMove, {70, 20});
  EXPECT_EQ(pic->GetToolTipText(), QString::fromUtf8("\xE5\xAE\x8F 1"));
  Mouse(pic, QEvent::MouseMove, {20, 20});
  EXPECT_EQ(pic->GetToolTipText(), QStringLiteral("A"));
  Mouse(pic, QEvent::MouseMove, {55, 20});
  EXPECT_EQ(pic->GetToolTipText(), QString());
  Mouse(pic, QEvent::MouseMove, {70, 20});
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(pic, &leave);
  EXPECT_EQ(pic->GetToolTipText(), QString());
  EXPECT_FALSE(pic->GetKey(5)->hover);
}

// The size comes from the package picture before any paint. A missing picture falls back to the
// default window size.
TEST_F(CoordButtonImageTest, APictureFromThePackageIsSizedBeforeItIsFirstPainted) {
  CoordButtonImage* pic = Build(QStringLiteral("xml:keys"), QStringLiteral("0"), QStringLiteral("main:pic_png"));
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->GetDesiredSize(), QSize(200, 100));
  EXPECT_EQ(Pixel(pic, 20, 20), kPackaged);
  EXPECT_EQ(Build(QStringLiteral("xml:keys"), QStringLiteral("0"), QStringLiteral("main:no_such_png"))
                ->GetDesiredSize(),
            ui::SWindow().GetDesiredSize())
      << "no picture: the size of any window";
}

// The layers are picture, then key colour in the hole, then hover, then mark. The mark wins even
// over hover, and 20,80 lies below every key.
TEST_F(CoordButtonImageTest, PaintsPictureHoverAndMarksInOrder) {
  CoordButtonImage* pic = Build(QStringLiteral("xml:keys"));
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(Pixel(pic, 20, 20), kBg);
  EXPECT_EQ(Pixel(pic, 120, 20), kKeyColor) << "key colour must show through the hole";
  Mouse(pic, QEvent::MouseMove, {20, 20});
  EXPECT_EQ(Pixel(pic, 20, 20), kHoverLeft);
  EXPECT_EQ(Pixel(pic, 70, 20), kBg);
  // The hover image is cut at the key's own rectangle, not scaled into it.
  Mouse(pic, QEvent::MouseMove, {170, 20});
  EXPECT_EQ(Pixel(pic, 170, 20), kHoverRight);
  EXPECT_EQ(Pixel(pic, 20, 20), kBg);
  pic->SetKeyMark(7, true);
  EXPECT_EQ(Pixel(pic, 170, 20), kMark) << "a marked key shows marked even when hovered";
  EXPECT_EQ(Pixel(pic, 55, 20), kBg) << "outside every key";
  pic->SetKeyMark(kAllKeys, true);
  for (int x : {20, 70, 120, 170}) EXPECT_EQ(Pixel(pic, x, 20), kMark) << x;
  EXPECT_EQ(Pixel(pic, 20, 80), kBg);
  pic->ToggleKeyMark(kAllKeys);
  EXPECT_EQ(Pixel(pic, 70, 20), kBg);
}

// What a widget is asked to paint.
class PaintedRegions : public QObject {
 public:
  // The filter sees each event before the widget does.
  explicit PaintedRegions(QWidget* w) { w->installEventFilter(this); }
  // What was painted since the last call, once the pending paints are done.
  QRegion Take() {
    // Handling pending events delivers the queued updates as Paint events.
    QCoreApplication::processEvents();
    return std::exchange(painted_, QRegion());
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted_ += static_cast<QPaintEvent*>(e)->region();
    // Returning false lets the widget still paint.
    return false;
  }

 private:
  QRegion painted_;
};

// Regions are compared exactly, so repainting more than the keys involved, such as the whole
// widget, fails.
TEST_F(CoordButtonImageTest, ThePointerRepaintsOnlyTheKeysItLeavesAndReaches) {
  CoordButtonImage* pic = Build(QStringLiteral("xml:keys"));
  ASSERT_NE(pic, nullptr);
  PaintedRegions regions(pic);
  // Drains the first frame, giving up after 10 rounds if paints keep coming.
  for (int i = 0; i < 10 && !regions.Take().isEmpty(); ++i) {
  }  // the first frame, in however many paints it comes
  const QRegion a(10, 10, 40, 40);
  const QRegion b(60, 10, 30, 40);
  QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), pic->mapToGlobal(QPointF(20, 20)));
  QApplication::sendEvent(pic, &enter);
  Mouse(pic, QEvent::MouseMove, {20, 20});
  EXPECT_EQ(regions.Take(), a);
  Mouse(pic, QEvent::MouseMove, {30, 35});
  EXPECT_TRUE(regions.Take().isEmpty()) << "still on A";
  Mouse(pic, QEvent::MouseMove, {70, 20});
  EXPECT_EQ(regions.Take(), a + b);
  Mouse(pic, QEvent::MouseMove, {55, 70});
  EXPECT_EQ(regions.Take(), b) << "off every key";
  Mouse(pic, QEvent::MouseMove, {70, 20});
  regions.Take();
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(pic, &leave);
  EXPECT_EQ(regions.Take(), b);
}

// A key assigned here (it has a label) carries a badge in its top right
// corner over the mark; the legend's samples paint a key the same way.
TEST_F(CoordButtonImageTest, AssignedKeysAreBadgedAndTheLegendShowsBothMarks) {
  // The host is 150 tall so two 40 by 40 samples fit below the 100-row picture. There is no hover
  // skin. Keys "4" and "0x4" both name key A.
  host_ = std::make_unique<ui::SHostWnd>();
  ASSERT_TRUE(host_->CreateFromXml(
      "<soui size=\"200,150\"><cbimg name=\"img_keyboard\" pos=\"0,0,@200,@100\" bg=\"t_bg\" chked=\"t_mark\" "
      "crdxml=\"xml:keys\"/>"
      "<keymark name=\"table\" pos=\"0,100,@40,@40\" picture=\"img_keyboard\" key=\"4\" kind=\"table\"/>"
      "<keymark name=\"assigned\" pos=\"100,100,@40,@40\" picture=\"img_keyboard\" key=\"0x4\" kind=\"assigned\"/>"
      "</soui>"));
  host_->show();
  auto* pic = host_->FindChildByName<CoordButtonImage>(QStringLiteral("img_keyboard"));
  auto* table = host_->FindChildByName<KeyMarkSample>(QStringLiteral("table"));
  auto* assigned = host_->FindChildByName<KeyMarkSample>(QStringLiteral("assigned"));
  ASSERT_TRUE(pic && table && assigned);
  // Key A is 10,10,40,40: its badge's middle is 8 in from the right, 7 down.
  const QPoint badge_in_a(10 + 40 - 8, 10 + 7), middle_of_a(30, 40);
  pic->SetKeyMark(4, true);
  pic->SetKeyMark(5, true);
  EXPECT_EQ(Pixel(pic, badge_in_a.x(), badge_in_a.y()), kMark) << "the keyboard's own: the mark only";
  pic->SetKeyText(4, "A : Copy");
  // The badge colour itself is not fixed, only that it differs from mark and background. It is
  // kept to compare with the legend.
  const QRgb badge = Pixel(pic, badge_in_a.x(), badge_in_a.y());
  EXPECT_NE(badge, kMark);
  EXPECT_NE(badge, kBg);
  EXPECT_EQ(Pixel(pic, middle_of_a.x(), middle_of_a.y()), kMark) << "the badge leaves the mark showing";
  // B's badge spot is 60 + 30 - 8 = 82, 17.
  EXPECT_EQ(Pixel(pic, 60 + 30 - 8, 17), kMark) << "key B has no label, no badge";

  // A sample is 40 by 40 like key A, so its badge spot is 32,7.
  const QPoint badge_in_sample(40 - 8, 7), middle_of_sample(20, 20);
  EXPECT_EQ(Pixel(table, middle_of_sample.x(), middle_of_sample.y()), kMark);
  EXPECT_EQ(Pixel(table, badge_in_sample.x(), badge_in_sample.y()), kMark);
  EXPECT_EQ(Pixel(assigned, middle_of_sample.x(), middle_of_sample.y()), kMark);
  EXPECT_EQ(Pixel(assigned, badge_in_sample.x(), badge_in_sample.y()), badge) << "the legend's badge is the picture's";
  EXPECT_TRUE(assigned->Assigned());
  EXPECT_FALSE(table->Assigned());

  // Clearing the label removes the assignment and with it the badge.
  pic->SetKeyText(4, "");
  EXPECT_EQ(Pixel(pic, badge_in_a.x(), badge_in_a.y()), kMark) << "the assignment removed, the badge goes";
}

}  // namespace
}  // namespace kb
