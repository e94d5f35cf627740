// Renders a layout of the "uires" package to a PNG, offscreen:
//   uires_preview [options] LAYOUT OUT.png
// LAYOUT is a resource name ("LAYOUT:XML_MAINWND") or a bare layout name.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include "package_host.h"
#include "preview_scene.h"

namespace {

// Options with a value name take a value, while "samples" is a plain flag. "res" defaults to the
// package folder and "lang" to en. The repeatable ones are read later with values(), which keeps
// every occurrence.
void AddOptions(QCommandLineParser& p) {
  p.setApplicationDescription(QStringLiteral("Renders a layout of the uires package to a PNG."));
  p.addHelpOption();
  p.addOptions({
      {QStringLiteral("res"), QStringLiteral("Package folder."), QStringLiteral("dir"),
       uires_tools::DefaultPackageDir()},
      {QStringLiteral("lang"), QStringLiteral("Interface language: en or cn."), QStringLiteral("lang"),
       QStringLiteral("en")},
      {QStringLiteral("size"), QStringLiteral("Window size WxH (default: the layout's)."),
       QStringLiteral("WxH")},
      {QStringLiteral("hover"), QStringLiteral("Keyboard picture: key id under the pointer."),
       QStringLiteral("id")},
      {QStringLiteral("mark"), QStringLiteral("Keyboard picture: key ids to mark, comma separated."),
       QStringLiteral("ids")},
      {QStringLiteral("label"), QStringLiteral("Keyboard picture: label a key, ID=TEXT (repeatable)."),
       QStringLiteral("id=text")},
      {QStringLiteral("show"), QStringLiteral("Show the named control (repeatable)."), QStringLiteral("name")},
      {QStringLiteral("hide"), QStringLiteral("Hide the named control (repeatable)."), QStringLiteral("name")},
      {QStringLiteral("crop"), QStringLiteral("Picture of the named control only."), QStringLiteral("name")},
      {QStringLiteral("samples"), QStringLiteral("Fill the known lists with sample rows.")},
      {QStringLiteral("text"), QStringLiteral("Set a control's text, NAME=TEXT (repeatable)."),
       QStringLiteral("name=text")},
      {QStringLiteral("tab"), QStringLiteral("Select a tab page, NAME=INDEX (repeatable)."),
       QStringLiteral("name=index")},
  });
  p.addPositionalArgument(QStringLiteral("layout"), QStringLiteral("Layout resource name."));
  p.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write."));
}

}  // namespace

int main(int argc, char** argv) {
  // This has to happen before QApplication is built, because the platform plugin is chosen at
  // construction. A platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  QTextStream err(stderr);
  QCommandLineParser parser;
  AddOptions(parser);
  // parse() reports unknown options and missing values without exiting. Exit code 2 marks
  // command-line mistakes, and 1 marks failures to load the package or to render and write.
  if (!parser.parse(qapp.arguments())) {
    err << parser.errorText() << "\n";
    return 2;
  }
  // showHelp prints the usage and ends the process with code 0.
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
  const QStringList args = parser.positionalArguments();
  if (args.size() != 2) {
    err << "usage: uires_preview [options] LAYOUT OUT.png (--help for the options)\n";
    return 2;
  }
  const QString lang = parser.value(QStringLiteral("lang"));
  if (lang != QLatin1String("en") && lang != QLatin1String("cn")) {
    err << "--lang must be en or cn\n";
    return 2;
  }
  // host lives until main returns, so RenderLayout works on the application it set up. It is
  // opened and given its language before any layout is built.
  uires_tools::PackageHost host;
  QString error;
  if (!host.Open(parser.value(QStringLiteral("res")), &error)) {
    err << error << "\n";
    return 1;
  }
  if (!host.SetLanguage(lang)) {
    err << "translator:lang_" << lang << " does not load\n";
    return 1;
  }
  uires_tools::SceneOptions opt;
  // Scene options are checked only after the package and translator load, so a broken package is
  // reported before a bad option.
  if (!uires_tools::ReadSceneOptions(parser, opt, &error)) {
    err << error << "\n";
    return 2;
  }
  if (!uires_tools::RenderLayout(args[0], args[1], opt, &error)) {
    err << error << "\n";
    return 1;
  }
  return 0;
}
