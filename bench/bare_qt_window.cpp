// The yardstick for kbconfig's start-up: a bare Qt Widgets window that says
// "window: painted" once it is first painted, as the demo program does.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class BareWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), palette().window());
    if (painted_) return;
    painted_ = true;
    // Said once the frame is done, as the demo program says it.
    QTimer::singleShot(0, [] {
      std::fputs("window: painted\n", stdout);
      std::fflush(stdout);
    });
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  BareWindow window;
  window.resize(960, 600);
  window.show();
  return app.exec();
}
