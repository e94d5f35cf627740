// Fuzzes building windows from layout XML over the real resource package:
// every control class the program registers reads its attributes and child
// elements here, and no layout may crash, leak or hang the toolkit.
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz_check.h"
#include "package_host.h"
#include "platform/ui/app.h"
#include "platform/ui/host_wnd.h"

namespace {

// One toolkit for the whole run, as in the program.
struct Toolkit {
  std::unique_ptr<QApplication> qt;
  std::unique_ptr<uires_tools::PackageHost> host;
};

Toolkit* toolkit = nullptr;

// Layouts full of bad values make Qt warn on every input; only a fatal
// message matters, and Qt aborts on that by itself.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void Build(const QByteArray& layout) {
  auto window = std::make_unique<kb::ui::SHostWnd>(QString());
  window->CreateFromXml(layout);
  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(Quiet);
  toolkit = new Toolkit;
  toolkit->qt = std::make_unique<QApplication>(*argc, *argv);
  toolkit->host = std::make_unique<uires_tools::PackageHost>();
  QString error;
  if (!toolkit->host->Open(uires_tools::DefaultPackageDir(), &error)) {
    kb::fuzz::Require(false, "the resource package does not open");
  }
  // The first windows fill the toolkit's and Qt's caches (fonts, styles,
  // images), which would otherwise count as leaks of the first inputs.
  for (const char* layout : {"XML_MAINWND", "macro", "ledmode", "gallery"}) {
    Build(toolkit->host->App().LoadRawBuffer(QStringLiteral("LAYOUT:") + QLatin1String(layout)));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Build(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  return 0;
}
