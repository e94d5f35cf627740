// The yardsticks for kbconfig's start-up: a bare Qt Widgets window that says
// "window: painted" once it is first painted, as the demo program does; with
// --text and --picture FILE, the same window painting one line of text and
// the picture FILE (decoded when first painted, the window its size).
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

class BareWindow : public QWidget {
 public:
  BareWindow(bool text, const char* picture) : text_(text), picture_file_(picture) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (picture_file_ != nullptr) {
      if (picture_.isNull()) picture_.load(QString::fromLocal8Bit(picture_file_));
      p.drawPixmap(0, 0, picture_);
    }
    if (text_) p.drawText(24, 40, QStringLiteral("Keyboard configuration"));
    if (painted_) return;
    painted_ = true;
    // Said once the frame is done, as the demo program says it.
    QTimer::singleShot(0, [] {
      std::fputs("window: painted\n", stdout);
      std::fflush(stdout);
    });
  }

 private:
  const bool text_;
  const char* const picture_file_;
  QPixmap picture_;
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  bool text = false;
  const char* picture = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--text") == 0) text = true;
    else if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) picture = argv[++i];
  }
  BareWindow window(text, picture);
  // kbconfig's window is its background picture's size.
  window.resize(picture != nullptr ? QSize(1080, 700) : QSize(960, 600));
  window.show();
  return app.exec();
}
