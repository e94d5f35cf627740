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
//
// Marks: a marked key shows the "chked" image (the keyboard's own key
// table, and keys assigned here); a key with a label carries an assignment
// played by this program and shows a badge in its corner as well. The
// "keymark" control (KeyMarkSample) paints one key the same way for the
// window's legend.
//
// Lighting preview: the keys show the light of a lighting mode's record
// over the picture (tinted, or animated on the host window's timeline while
// the effect moves). In the reactive mode keys light when pressed
// (PressLightingPreviewKey) and fade out. An off preview, a still one, a
// reactive one with nothing fading and a picture without a host window
// register nothing with the timeline. A moving preview wakes only as often
// as its effect needs (LightingPreview::FrameTicks) and repaints only the
// keys whose light changed.

#include <QPixmap>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "device/keyboard_protocol.h"
#include "keys/key_map.h"
#include "keys/ui/key_light_layer.h"
#include "lighting/lighting_preview.h"
#include "platform/ui/factory.h"
#include "platform/ui/swindow.h"
#include "platform/ui/timeline.h"

namespace kb {

class CoordButtonImage : public ui::SWindow {
  KB_UI_CLASS(CoordButtonImage, ui::SWindow, "cbimg")

 public:
  explicit CoordButtonImage(QWidget* parent = nullptr);
  ~CoordButtonImage() override;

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
  // It paints keys, not its own hover or pushed state: entering and leaving
  // the picture repaint only the keys whose hover changes.
  bool PaintsState() const override { return false; }

  // Shows `mode` with `record` on the keys, in the colours of `palette`
  // (the colour buttons' colours). A mode outside 0-9 clears the preview.
  void SetLightingPreview(int mode, const device::LightingRecord& record,
                          const lighting::PreviewPalette& palette = lighting::DefaultPreviewPalette());
  void ClearLightingPreview();
  const lighting::LightingPreview& GetLightingPreview() const { return m_preview; }
  // True while the preview is registered with the host's timeline.
  bool IsLightingPreviewTicking() const;
  // Timeline ticks since the preview's effect started.
  std::int64_t LightingPreviewTick() const { return m_previewTick; }
  // A key of the keyboard went down: the reactive mode lights it. Other
  // modes, and ids that are no key of the picture, ignore it.
  void PressLightingPreviewKey(std::int32_t key_id);

  // Key `key_id` as the picture paints it, into `target`: its image, the
  // mark when `marked`, the badge of a key assigned here when `assigned`.
  void PaintKeySample(QPainter& p, const QRect& target, std::int32_t key_id, bool marked, bool assigned) const;
  // The badge of a key whose assignment this program plays.
  static void PaintAssignedBadge(QPainter& p, const QRect& key);

  // Windows-style key-state flags of a mouse event, as the listener gets them.
  static unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);

 protected:
  void OnPaint(QPainter& p) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  // Advances the preview on the host's timeline.
  class PreviewTicker final : public ui::ITimelineHandler {
   public:
    explicit PreviewTicker(CoordButtonImage& owner) : m_owner(owner) {}
    void OnNextFrame() override;
    int TickPace() const override;

   private:
    CoordButtonImage& m_owner;
  };

  void LoadPositions();
  void UpdateTooltip();
  // The keys under the pointer, where the hover image shows.
  QRect HoverArea() const;
  // Repaints what the hover image left or came to since `before`.
  void RepaintHoverChange(const QRect& before);
  static QPixmap LoadPicture(const QString& ref);
  void PaintLightingPreview(QPainter& p);
  void StartPreviewTicks();
  void StopPreviewTicks();
  void TicksForMotion();
  // The light each key shows at the current tick, as painted (0: dark).
  std::uint32_t ShownLight(std::size_t key) const;
  // Takes the lights of the current tick into the light layer; the
  // rectangle around the keys whose light changed.
  QRect TakeLights();
  // Takes the lights of the current tick; repaints the keys that changed
  // (every key when `all`).
  void RefreshPreview(bool all);
  // Every key dark, on a layer for the current keys and pixel density.
  void ResetLights();
  bool AnyPressFading() const;
  ui::STimeline* PreviewTimeline() const;

  // A picture read when first painted: the hover and mark images are large
  // and a window may show neither for a long while after start-up; the
  // picture itself is then ready, decoded ahead while the window was built.
  class LazyPicture {
   public:
    void SetSource(const QString& ref) {
      m_ref = ref;
      m_loaded.reset();
    }
    const QPixmap& Get() const {
      if (!m_loaded) m_loaded = LoadPicture(m_ref);
      return *m_loaded;
    }

   private:
    QString m_ref;
    mutable std::optional<QPixmap> m_loaded;
  };

  KeyMap m_map;
  LazyPicture m_bg;
  QSize m_bgSize;  // known before the picture is read
  LazyPicture m_chking;
  LazyPicture m_chked;
  QString m_crdxml;

  lighting::LightingPreview m_preview;
  std::vector<lighting::KeyPlace> m_places;  // of m_map.Keys(), same order
  std::int64_t m_previewTick = 0;
  std::vector<std::uint32_t> m_shown;          // ShownLight per key, as in m_lights
  KeyLightLayer m_lights;
  std::vector<std::int64_t> m_pressedAt;       // tick of each key's last press; -1 none
  PreviewTicker m_ticker{*this};
  QPointer<QObject> m_tickHost;  // host whose timeline the ticker is on
};

// One key of a keyboard picture as the picture marks it, for a legend.
// Layout attributes:
//   picture  name of the "cbimg" control in the same window
//   key      the key shown (usage id, decimal or 0x hexadecimal)
//   kind     "table" (marked: the keyboard's own key table) or "assigned"
//            (marked and badged: played by this program)
class KeyMarkSample : public ui::SWindow {
  KB_UI_CLASS(KeyMarkSample, ui::SWindow, "keymark")

 public:
  explicit KeyMarkSample(QWidget* parent = nullptr) : ui::SWindow(parent) {}
  bool SetAttribute(const QString& name, const QString& value) override;
  bool Assigned() const { return m_assigned; }

 protected:
  void OnPaint(QPainter& p) override;

 private:
  QString m_picture;
  std::int32_t m_key = 0;
  bool m_assigned = false;
};

// Registers the picture's XML class "cbimg" and the legend's "keymark".
void RegisterKeysUiControls(ui::SWindowFactoryManager& factories);

}  // namespace kb
