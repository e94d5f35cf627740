#pragma once
// The keyboard picture (XML class "cbimg"): draws a keyboard image and
// treats the rectangles of its positions file as keys. Layout attributes:
//   bg      image over the whole control (resource "type:name" or skin name)
//   chking  image whose key rectangles show hovered keys
//   chked   image whose key rectangles show marked keys
//   crdxml  positions file, beside the application; a resource name
//           ("xml:kb_positions") is read from the resource package instead
//   type    selection mode: 0 none, 1 single, 2 multiple
// Keys are addressed by their keyboard-page usage id; kAllKeys addresses
// every key.

#include <QPixmap>

#include <optional>
#include <string_view>

#include "keys/key_map.h"
#include "platform/ui/factory.h"
#include "platform/ui/swindow.h"

namespace kb {

class CoordButtonImage : public ui::SWindow {
  KB_UI_CLASS(CoordButtonImage, ui::SWindow, "cbimg")

 public:
  explicit CoordButtonImage(QWidget* parent = nullptr);

  void SetListener(ICoordButtonClickListener* listener) { m_map.SetListener(listener); }
  void SetKeyText(std::int32_t key_id, std::string_view text);
  void SetKeyMark(std::int32_t key_id, bool on);
  void ToggleKeyMark(std::int32_t key_id);
  std::optional<MapKey> GetKey(std::int32_t key_id) const { return m_map.GetKey(key_id); }

  const KeyMap& Map() const { return m_map; }
  const QString& PositionsSource() const { return m_crdxml; }
  // Replaces the key list (tests, or a picture built from code).
  void SetKeys(std::vector<MapKey> keys);

  bool SetAttribute(const QString& name, const QString& value) override;
  void OnInitFinished() override;
  QSize GetDesiredSize() const override;

  // Windows-style key-state flags of a mouse event, as the listener gets them.
  static unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);

 protected:
  void OnPaint(QPainter& p) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void LoadPositions();
  void UpdateTooltip();
  static QPixmap LoadPicture(const QString& ref);

  KeyMap m_map;
  QPixmap m_bg;
  QPixmap m_chking;
  QPixmap m_chked;
  QString m_crdxml;
};

// Registers the picture's XML class "cbimg".
void RegisterKeysUiControls(ui::SWindowFactoryManager& factories);

}  // namespace kb
