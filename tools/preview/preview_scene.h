#pragma once
#include <QSize>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class QCommandLineParser;

namespace uires_tools {

// What the preview does to the layout before it takes the picture.
struct SceneOptions {
  QSize size;                      // empty: the layout's own
  int hover_key = -1;              // key id of the keyboard picture, -1 none
  std::vector<int> marked_keys;
  std::map<int, QString> labels;
  QStringList show, hide;
  std::map<QString, int> tabs;     // tab control name -> page
  std::map<QString, QString> texts;  // control name -> text shown
  bool samples = false;            // sample rows in the known lists
  QString crop;                    // picture of this named control only
};

bool ReadSceneOptions(const QCommandLineParser& p, SceneOptions& opt, QString* error);

// Builds the layout as a host window, applies the options and writes a PNG.
bool RenderLayout(const QString& layout, const QString& out_png, const SceneOptions& opt,
                  QString* error);

}  // namespace uires_tools
