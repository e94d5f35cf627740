#pragma once
// Qt reads the system's list of fonts (on Linux, fontconfig's configuration
// and caches) when text is first laid out: in a window, during its first
// paint, where it was about a tenth of the program's start-up. A FontWarmUp
// has the list read on a thread of its own while the window is being built.
// Qt's font database is thread-safe; glyphs stay with the thread that draws.
#include <thread>

namespace kb::ui {

class FontWarmUp {
 public:
  // Starts the reading; made while a QGuiApplication lives. With one core
  // the thread would only take turns with the window, and none is started;
  // nor when no thread can be: the list is then read when first needed.
  FontWarmUp();
  // Waits for the reading to end.
  ~FontWarmUp();
  FontWarmUp(const FontWarmUp&) = delete;
  FontWarmUp& operator=(const FontWarmUp&) = delete;

  bool Started() const { return reader_.joinable(); }

 private:
  std::thread reader_;
};

}  // namespace kb::ui
