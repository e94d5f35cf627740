/*
 * Queries the font family list on a separate thread so the font database is filled early. The
 * destructor joins that thread.
 */
#include "platform/ui/font_warm_up.h"

#include <QFontDatabase>
#include <QStringList>

#include <system_error>

namespace kb::ui {

FontWarmUp::FontWarmUp() {
  if (std::thread::hardware_concurrency() == 1) return;
  try {
    reader_ = std::thread([] { QFontDatabase::families(); });
  } catch (const std::system_error&) {
  }
}

FontWarmUp::~FontWarmUp() {
  if (reader_.joinable()) reader_.join();
}

}  // namespace kb::ui
