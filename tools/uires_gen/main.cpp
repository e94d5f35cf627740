// Paints the images of the "uires" package, or with --desktop-icons the
// program's icon for the desktop's menus. Run by hand (or through the
// uires_images and desktop_icons targets) when the look changes; the PNGs
// are committed.
#include <QSaveFile>
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

#include "images.h"
#include "keys/key_usage.h"
#include "paint.h"

namespace uires_gen {

// Looks up the key's name on the keyboard usage page. The name is copied with its explicit length,
// so it needs no terminating null.
QString KeyName(int keyboard_usage) {
  const auto& entry = kb::FindKeyUsage(kb::MakeKeyCode(kb::kPageKeyboard,
                                                       static_cast<std::uint16_t>(keyboard_usage)));
  return QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size()));
}

}  // namespace uires_gen

int main(int argc, char** argv) {
  // Uses the offscreen platform unless the caller already chose one, so no display is needed.
  // QGuiApplication is still required for the fonts that text drawing uses.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == QStringLiteral("--desktop-icons")) {
    std::vector<uires_gen::NamedImage> icons;
    uires_gen::AddDesktopIcons(icons);
    bool ok = true;
    // Save is evaluated before the &&, so every icon is attempted even after one fails, while ok
    // keeps the failure.
    for (const auto& [file, image] : icons) ok = uires_gen::Save(image, args[2], file) && ok;
    QTextStream(stdout) << icons.size() << " desktop icons written to " << args[2] << "\n";
    return ok ? 0 : 1;
  }
  // Any other argument count, or a leading dash, ends with exit status 2.
  if (args.size() != 2 || args[1].startsWith('-')) {
    QTextStream(stderr) << "usage: uires_gen PACKAGE_DIR\n"
                           "       uires_gen --desktop-icons ICONS_DIR\n";
    return 2;
  }
  const QString dir = args[1];
  std::vector<uires_gen::NamedImage> images;
  uires_gen::AddKeyboardImages(images);
  uires_gen::AddWindowImages(images);
  uires_gen::AddButtonImages(images);
  uires_gen::AddIcons(images);
  bool ok = true;
  for (const auto& [file, image] : images) ok = uires_gen::Save(image, dir, file) && ok;
  // The xml folder is made first. commit replaces the file only after the whole document has been
  // written.
  QDir().mkpath(dir + "/xml");
  QSaveFile positions(dir + "/xml/kb_positions.xml");
  if (!positions.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    QTextStream(stderr) << "cannot write " << positions.fileName() << "\n";
    return 1;
  }
  positions.write(uires_gen::KeyboardPositionsXml().toUtf8());
  // A failed write also shows up here, because commit fails when an earlier write did.
  if (!positions.commit()) {
    QTextStream(stderr) << "cannot write " << positions.fileName() << "\n";
    return 1;
  }
  QTextStream(stdout) << images.size() << " images and the key positions written to " << dir << "\n";
  return ok ? 0 : 1;
}
