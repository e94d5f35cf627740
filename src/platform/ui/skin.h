#pragma once
// Skins: an image cut into equal parts, addressed as states (normal, hover,
// pushed, disabled, then the same four checked) or as animation frames.
// Declared in the resource "values:skin":
//   <skin>
//     <imglist name="btn_ok" src="main:state_ok_png" states="4"/>
//     <imgframe name="spin" src="main:spin_png" frames="8" vertical="1"/>
//   </skin>
// Any element name is accepted; attributes: name, src (resource "type:name"),
// states or frames (part count, default 1), vertical (parts stacked top to
// bottom instead of left to right), margin "l,t,r,b" (parts drawn nine-patch
// so that the borders keep their size when stretched).
// A skin from the package decodes its image when it is first drawn or
// measured: a window uses a few of the package's skins, and decoding all of
// them up front was most of the program's start-up.

#include <QMargins>
#include <QPixmap>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QPainter;

namespace kb::ui {

class SSkin {
 public:
  SSkin(QString name, QPixmap image, int parts, bool vertical, QMargins margin = {});
  // The image comes from `load`, called once, when it is first needed.
  SSkin(QString name, std::function<QPixmap()> load, int parts, bool vertical, QMargins margin = {});
  const QString& GetName() const { return m_name; }
  int GetStates() const { return m_parts; }
  int GetFrames() const { return m_parts; }
  QSize GetSkinSize() const;  // size of one part
  // Draws part `state` (clamped to the last part) stretched over rect.
  void Draw(QPainter& p, const QRect& rect, int state) const;
  QPixmap Part(int state) const;
  bool IsNull() const { return Image().isNull(); }
  // Whether the image has been decoded (a lazy skin not yet used: false).
  bool IsLoaded() const { return !m_load; }

 private:
  const QPixmap& Image() const;
  QRect PartRect(int state) const;
  QString m_name;
  mutable QPixmap m_image;
  mutable std::function<QPixmap()> m_load;  // empty once loaded
  int m_parts;
  bool m_vertical;
  QMargins m_margin;
};

class SkinPool {
 public:
  SSkin* Get(const QString& name) const;  // case-insensitive, nullptr if none
  void Add(std::unique_ptr<SSkin> skin);
  void Clear() { m_skins.clear(); }
  int Count() const { return static_cast<int>(m_skins.size()); }

 private:
  std::map<QString, std::unique_ptr<SSkin>> m_skins;  // key lower case
};

}  // namespace kb::ui
