// Fuzzes building windows from layout XML over the real resource package:
// every control class the program registers reads its attributes and child
// elements here, and no layout may crash, leak or hang the toolkit.
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "controls/register.h"
#include "fuzz_check.h"
#include "keys/ui/coord_button_image.h"
#include "platform/ui/app.h"
#include "platform/ui/host_wnd.h"
#include "platform/ui/imgdecoder.h"
#include "platform/ui/named_ids.h"
#include "platform/ui/res_provider.h"

namespace {

// Images come only from the package, and decoding them is Qt's work, the
// same for every input: each is decoded once, and kept in the form pixmaps
// use, so that an input's time is spent on the layout and the big keyboard
// pictures do not pass for hangs.
class DecodeOnce final : public kb::ui::IImgDecoderFactory {
 public:
  QString GetDescription() const override { return QStringLiteral("imgdecoder-fuzz"); }
  QImage Decode(const QByteArray& data) const override {
    auto it = decoded_.find(data);
    if (it == decoded_.end()) {
      const QImage image = QImage::fromData(data);
      it = decoded_
               .emplace(data, image.convertToFormat(image.hasAlphaChannel()
                                                        ? QImage::Format_ARGB32_Premultiplied
                                                        : QImage::Format_RGB32))
               .first;
    }
    return it->second;
  }

 private:
  mutable std::map<QByteArray, QImage> decoded_;
};

// Layouts full of bad values make Qt warn on every input; only a fatal
// message matters, and Qt aborts on that by itself.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// One toolkit for the whole run, as in the program.
struct Toolkit {
  std::unique_ptr<QApplication> qt;
  std::unique_ptr<kb::ui::SApplication> app;
};

Toolkit* toolkit = nullptr;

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
  auto render = std::make_shared<kb::ui::SRenderFactory>();
  render->SetImgDecoderFactory(std::make_shared<DecodeOnce>());
  toolkit->app = std::make_unique<kb::ui::SApplication>(render);
  kb::ui::SApplication& app = *toolkit->app;
  auto res = std::make_unique<kb::ui::SResProvider>();
  kb::fuzz::Require(res->Init(QStringLiteral(KB_UIRES_DIR)), "the resource package does not open");
  app.RegisterNamedIds(kb::ui::NamedIdTable());
  app.LoadSystemResources();
  kb::fuzz::Require(app.AddResProvider(std::move(res), QStringLiteral("uidef:xml_init")),
                    "the package's UI definitions do not load");
  kb::RegisterKeysUiControls(app.Factories());
  kb::controls::RegisterExtendedControls(app.Factories());
  // The first windows fill the toolkit's and Qt's caches (fonts, styles,
  // images), which would otherwise count as leaks of the first inputs.
  for (const char* layout : {"XML_MAINWND", "macro", "ledmode", "gallery", "SYS_XML_MSGBOX"}) {
    Build(app.LoadRawBuffer(QStringLiteral("LAYOUT:") + QLatin1String(layout)));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Build(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  return 0;
}
