/*
 * Paints the keyboard picture and forwards mouse input over its key rectangles to the KeyMap, with
 * the lighting preview drawn between the background and the hover and mark images. Keys come from
 * the positions source once init finishes; SetKeys derives lighting places, resets press ticks and
 * the light layer, and repaints. TicksForMotion keeps the ticker on the host window's timeline
 * only while the effect animates or a press fades, and each refresh repaints only keys whose
 * painted light changed. KeyMarkSample reuses PaintKeySample to draw one key for a legend.
 */
#include "keys/ui/coord_button_image.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/ui/app.h"
#include "platform/ui/host_wnd.h"

namespace kb {
namespace {

// Windows key-state flags, which the listener interface speaks.
constexpr unsigned kMkLButton = 0x01;
constexpr unsigned kMkRButton = 0x02;
constexpr unsigned kMkShift = 0x04;
constexpr unsigned kMkControl = 0x08;
constexpr unsigned kMkMButton = 0x10;

// Key rectangles exclude their right and bottom edges while the two-point QRect includes them,
// hence the minus one: left 10, right 20 gives x 10 to 19, width 10.
QRect ToQRect(const KeyRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// The light shows over the key caps without hiding their legends.
constexpr double kPreviewOpacity = 0.8;

}  // namespace

// Mouse tracking delivers moves with no button held, which keeps the hover and tooltip current.
CoordButtonImage::CoordButtonImage(QWidget* parent) : ui::SWindow(parent) {
  setMouseTracking(true);
}

CoordButtonImage::~CoordButtonImage() { StopPreviewTicks(); }

// Left button with Shift held gives 0x01 | 0x04 = 0x05.
unsigned CoordButtonImage::MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  unsigned f = 0;
  if (buttons & Qt::LeftButton) f |= kMkLButton;
  if (buttons & Qt::RightButton) f |= kMkRButton;
  if (buttons & Qt::MiddleButton) f |= kMkMButton;
  if (mods & Qt::ShiftModifier) f |= kMkShift;
  if (mods & Qt::ControlModifier) f |= kMkControl;
  return f;
}

// A skin's first part wins over a plain image of the same name; no application or an empty name
// gives a null pixmap.
QPixmap CoordButtonImage::LoadPicture(const QString& ref) {
  const ui::SApplication* app = ui::SApplication::Get();
  if (!app || ref.isEmpty()) return {};
  if (const ui::SSkin* skin = app->GetSkin(ref)) return skin->Part(0);
  return app->LoadImage(ref);
}

bool CoordButtonImage::SetAttribute(const QString& raw_name, const QString& value) {
  // Names match in any case; unknown ones go to the base class, and every name handled here
  // repaints and reports true.
  const QString name = raw_name.toLower();
  if (name == QLatin1String("bg")) {
    m_bg.SetSource(value);
    const ui::SApplication* app = ui::SApplication::Get();
    m_bgSize = app ? app->ImageSize(value) : QSize();
  } else if (name == QLatin1String("chking")) {
    m_chking.SetSource(value);
  } else if (name == QLatin1String("chked")) {
    m_chked.SetSource(value);
  } else if (name == QLatin1String("crdxml")) {
    m_crdxml = value;
  } else if (name == QLatin1String("type")) {
    m_map.SetSelectionMode(ParseSelectionMode(value.trimmed().toStdString()));
  } else {
    return ui::SWindow::SetAttribute(raw_name, value);
  }
  Invalidate();
  return true;
}

// Positions load only after every attribute is set, so crdxml may come before or after the others.
void CoordButtonImage::OnInitFinished() {
  if (!m_crdxml.isEmpty()) LoadPositions();
  ui::SWindow::OnInitFinished();
}

void CoordButtonImage::LoadPositions() {
  const ui::SApplication* app = ui::SApplication::Get();
  // A resource name keeps the positions inside the package; anything else
  // is a file beside the application.
  if (app && m_crdxml.contains(QLatin1Char(':'))) {
    const QByteArray xml = app->LoadRawBuffer(m_crdxml);
    if (!xml.isEmpty()) {
      SetKeys(ParseKeyPositions(std::string_view(xml.constData(), static_cast<std::size_t>(xml.size()))));
      return;
    }
  }
  // Reached for a name without a colon, with no application, or when the resource reads empty: the
  // name is resolved as a file path against the application directory.
  const QString dir = app ? app->GetAppDir() : QString();
  SetKeys(LoadKeyPositions(ResolvePositionsPath(dir.toStdString(), m_crdxml.toStdString())));
}

// The lighting places, press ticks and light layer are all sized from the new key list, so every
// key index stays valid across them.
void CoordButtonImage::SetKeys(std::vector<MapKey> keys) {
  m_map.SetKeys(std::move(keys));
  std::vector<KeyRect> rects;
  rects.reserve(m_map.Keys().size());
  for (const MapKey& k : m_map.Keys()) rects.push_back(k.rect);
  m_places = lighting::PlaceKeys(rects);
  m_pressedAt.assign(m_map.Keys().size(), -1);
  ResetLights();
  RefreshPreview(true);
}

void CoordButtonImage::ResetLights() {
  std::vector<QRect> rects;
  rects.reserve(m_map.Keys().size());
  for (const MapKey& k : m_map.Keys()) rects.push_back(ToQRect(k.rect));
  m_lights.Reset(rects, devicePixelRatioF());
  // Zero matches the layer's dark keys, so the next TakeLights touches only keys that show light.
  m_shown.assign(m_map.Keys().size(), 0);
}

QSize CoordButtonImage::GetDesiredSize() const {
  if (m_bgSize.isValid() && !m_bgSize.isEmpty()) return m_bgSize;
  return ui::SWindow::GetDesiredSize();
}

void CoordButtonImage::SetKeyText(std::int32_t key_id, std::string_view text) {
  m_map.SetKeyText(key_id, text);
  UpdateTooltip();
  Invalidate();
}

void CoordButtonImage::SetKeyMark(std::int32_t key_id, bool on) {
  m_map.SetKeyMark(key_id, on);
  Invalidate();
}

void CoordButtonImage::ToggleKeyMark(std::int32_t key_id) {
  m_map.ToggleKeyMark(key_id);
  Invalidate();
}

void CoordButtonImage::OnPaint(QPainter& p) {
  // Key colours go under the picture and show where it is transparent; the
  // value is ARGB, so a colour without alpha (the default) paints nothing.
  for (const MapKey& k : m_map.Keys()) p.fillRect(ToQRect(k.rect), QColor::fromRgba(k.color));
  if (!m_bg.Get().isNull()) p.drawPixmap(GetClientRect(), m_bg.Get());
  PaintLightingPreview(p);
  // Hover and mark images are cut at the key rectangles as they stand.
  for (const MapKey& k : m_map.Keys())
    if (k.hover && !m_chking.Get().isNull()) p.drawPixmap(ToQRect(k.rect), m_chking.Get(), ToQRect(k.rect));
  for (const MapKey& k : m_map.Keys())
    if (k.marked && !m_chked.Get().isNull()) p.drawPixmap(ToQRect(k.rect), m_chked.Get(), ToQRect(k.rect));
  for (const MapKey& k : m_map.Keys())
    if (!k.label.empty()) PaintAssignedBadge(p, ToQRect(k.rect));
}

void CoordButtonImage::PaintAssignedBadge(QPainter& p, const QRect& key) {
  // Amber, apart from the teal of the mark and of the lighting's hues at
  // full brightness, with a dark ring so it stands on any key colour.
  constexpr int kSize = 9;
  constexpr int kInset = 3;
  // For a key spanning x 0 to 49 and y 0 to 29, the dot covers x 38 to 46 and y 3 to 11, three
  // pixels in from the top and right.
  const QRectF dot(key.right() - kInset - kSize + 1, key.top() + kInset, kSize, kSize);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x10, 0x14, 0x1c), 1.5));
  p.setBrush(QColor(0xff, 0xb3, 0x1a));
  p.drawEllipse(dot);
  p.restore();
}

void CoordButtonImage::PaintKeySample(QPainter& p, const QRect& target, std::int32_t key_id, bool marked,
                                      bool assigned) const {
  // An id not on the picture paints nothing; otherwise the key's own rectangle of the full-size
  // images is scaled into target.
  const std::optional<MapKey> key = m_map.GetKey(key_id);
  if (!key) return;
  const QRect source = ToQRect(key->rect);
  if (!m_bg.Get().isNull()) p.drawPixmap(target, m_bg.Get(), source);
  if (marked && !m_chked.Get().isNull()) p.drawPixmap(target, m_chked.Get(), source);
  if (assigned) PaintAssignedBadge(p, target);
}

bool KeyMarkSample::SetAttribute(const QString& raw_name, const QString& value) {
  const QString name = raw_name.toLower();
  if (name == QLatin1String("picture")) {
    m_picture = value;
  } else if (name == QLatin1String("key")) {
    bool ok = false;
    // Base 0 reads a 0x prefix as hexadecimal, so "0x04" gives 4; text that fails to parse gives
    // 0.
    const int key = value.trimmed().toInt(&ok, 0);
    m_key = ok ? key : 0;
  } else if (name == QLatin1String("kind")) {
    // Any kind other than "assigned", including "table", leaves the badge off.
    m_assigned = value.trimmed() == QLatin1String("assigned");
  } else {
    return ui::SWindow::SetAttribute(raw_name, value);
  }
  Invalidate();
  return true;
}

void KeyMarkSample::OnPaint(QPainter& p) {
  ui::SHostWnd* host = GetHostWnd();
  // The picture is looked up by name on every paint; when the host or the name is missing, nothing
  // is drawn.
  const CoordButtonImage* picture = host ? host->FindChildByName<CoordButtonImage>(m_picture) : nullptr;
  if (picture) picture->PaintKeySample(p, GetClientRect(), m_key, true, m_assigned);
}

void CoordButtonImage::mousePressEvent(QMouseEvent* e) {
  // Only the left button goes to the key map; other buttons keep the base window's handling.
  if (e->button() != Qt::LeftButton) return ui::SWindow::mousePressEvent(e);
  const QPoint pt = e->position().toPoint();
  if (m_map.ButtonDown(pt.x(), pt.y(), MouseFlags(e->buttons(), e->modifiers()))) Invalidate();
  e->accept();
}

void CoordButtonImage::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return ui::SWindow::mouseReleaseEvent(e);
  const QPoint pt = e->position().toPoint();
  // On release Qt's buttons() no longer holds the released left button, so its flag is absent
  // here.
  if (m_map.ButtonUp(pt.x(), pt.y(), MouseFlags(e->buttons(), e->modifiers()))) Invalidate();
  e->accept();
}

void CoordButtonImage::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  // The hover area is taken before the move changes it, so both the key left and the key entered
  // repaint.
  const QRect before = HoverArea();
  m_map.PointerMove(pt.x(), pt.y());
  UpdateTooltip();
  RepaintHoverChange(before);
  ui::SWindow::mouseMoveEvent(e);
}

void CoordButtonImage::leaveEvent(QEvent* e) {
  const QRect before = HoverArea();
  m_map.PointerLeave();
  UpdateTooltip();
  RepaintHoverChange(before);
  ui::SWindow::leaveEvent(e);
}

QRect CoordButtonImage::HoverArea() const {
  QRect area;
  for (const MapKey& k : m_map.Keys())
    if (k.hover) area |= ToQRect(k.rect);
  return area;
}

void CoordButtonImage::RepaintHoverChange(const QRect& before) {
  const QRect after = HoverArea();
  if (after == before) return;  // within the same key: nothing changes
  update(before);
  update(after);
}

void CoordButtonImage::UpdateTooltip() {
  // Labels and key names are user data, never translated.
  SetToolTipText(QString::fromStdString(m_map.Tooltip()), false);
}

void CoordButtonImage::SetLightingPreview(int mode, const device::LightingRecord& record,
                                          const lighting::PreviewPalette& palette) {
  // Only a change of mode restarts the effect; the same mode with a new record keeps its tick and
  // pending presses.
  const bool restart = mode != m_preview.Mode();
  m_preview = lighting::LightingPreview(mode, record, palette);
  if (restart) {
    m_previewTick = 0;
    std::fill(m_pressedAt.begin(), m_pressedAt.end(), -1);
  }
  TicksForMotion();
  RefreshPreview(true);
}

void CoordButtonImage::ClearLightingPreview() {
  // Clearing always rewinds the tick, drops presses and stops the ticker outright.
  m_preview = lighting::LightingPreview();
  m_previewTick = 0;
  std::fill(m_pressedAt.begin(), m_pressedAt.end(), -1);
  StopPreviewTicks();
  RefreshPreview(true);
}

void CoordButtonImage::PressLightingPreviewKey(std::int32_t key_id) {
  if (!m_preview.ReactsToPresses()) return;
  const std::vector<MapKey>& keys = m_map.Keys();
  bool found = false;
  // Every key carrying the id gets the current tick as its press time.
  for (std::size_t i = 0; i < keys.size() && i < m_pressedAt.size(); ++i) {
    if (keys[i].id != key_id) continue;
    m_pressedAt[i] = m_previewTick;
    found = true;
  }
  if (!found) return;
  TicksForMotion();
  RefreshPreview(false);
}

// A press at tick 100 counts as fading while the current tick is below 100 + kPressFadeTicks.
bool CoordButtonImage::AnyPressFading() const {
  return std::any_of(m_pressedAt.begin(), m_pressedAt.end(), [this](std::int64_t at) {
    return at >= 0 && m_previewTick - at < lighting::LightingPreview::kPressFadeTicks;
  });
}

void CoordButtonImage::TicksForMotion() {
  // Animated effects always tick; others tick only when they react to presses and one is still
  // fading.
  const bool moving = m_preview.Motion() == lighting::PreviewMotion::Animated ||
                      (m_preview.ReactsToPresses() && AnyPressFading());
  if (moving) StartPreviewTicks();
  else StopPreviewTicks();
}

std::uint32_t CoordButtonImage::ShownLight(std::size_t key) const {
  // Keys beyond the lighting places show dark.
  if (key >= m_places.size()) return 0;
  std::optional<lighting::KeyLight> light = m_preview.Light(m_places[key], m_previewTick);
  // A press light, when the preview gives one, replaces the key's normal light.
  if (key < m_pressedAt.size() && m_pressedAt[key] >= 0) {
    if (auto pressed = m_preview.PressedLight(m_places[key], m_previewTick - m_pressedAt[key])) light = pressed;
  }
  if (!light) return 0;
  // What the eye can tell apart: the colour and the alpha it is painted with.
  const long alpha = std::clamp(std::lround(255.0 * kPreviewOpacity * light->level), 0L, 255L);
  // A fully transparent light returns plain 0, so every dark key compares equal to the dark value
  // kept in m_shown.
  if (alpha == 0) return 0;
  return (static_cast<std::uint32_t>(alpha) << 24) | (light->colour & 0xFFFFFFu);
}

QRect CoordButtonImage::TakeLights() {
  const std::vector<MapKey>& keys = m_map.Keys();
  // The window moved to a screen of another pixel density.
  if (m_lights.KeyCount() != keys.size() || m_lights.DevicePixelRatio() != devicePixelRatioF()) ResetLights();
  // One rectangle around the changed keys: a region of many key rectangles
  // costs more to clip against and to flush to the screen (one transfer per
  // rectangle) than the few unchanged pixels between them.
  QRect changed;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint32_t now = ShownLight(i);
    if (now == m_shown[i]) continue;
    m_shown[i] = now;
    m_lights.SetLight(i, now);
    changed |= ToQRect(keys[i].rect);
  }
  return changed;
}

void CoordButtonImage::RefreshPreview(bool all) {
  const QRect changed = TakeLights();
  if (all) Invalidate();
  else if (!changed.isEmpty()) update(changed);
}

ui::STimeline* CoordButtonImage::PreviewTimeline() const {
  // While the host is being destroyed its dynamic type is no longer
  // SHostWnd: its timeline may be gone by then.
  auto* host = dynamic_cast<ui::SHostWnd*>(m_tickHost.data());
  return host ? &host->Timeline() : nullptr;
}

bool CoordButtonImage::IsLightingPreviewTicking() const {
  const ui::STimeline* timeline = PreviewTimeline();
  return timeline && timeline->IsRegistered(const_cast<PreviewTicker*>(&m_ticker));
}

void CoordButtonImage::StartPreviewTicks() {
  ui::SHostWnd* host = GetHostWnd();
  // Moving to another host window first takes the ticker off the old host's timeline.
  if (host && host != m_tickHost.data()) StopPreviewTicks();
  // Without a host window nothing registers, and the preview stays on its current tick.
  if (!host) return;
  m_tickHost = host;
  host->Timeline().Register(&m_ticker);
}

void CoordButtonImage::StopPreviewTicks() {
  if (ui::STimeline* timeline = PreviewTimeline()) timeline->Unregister(&m_ticker);
  m_tickHost = nullptr;
}

void CoordButtonImage::PreviewTicker::OnNextFrame() {
  // The tick counts every timeline frame; with FrameTicks 3, lights are taken and repainted on
  // ticks 3, 6, 9 and so on.
  ++m_owner.m_previewTick;
  // Only as many pictures as the effect needs to look smooth.
  if (m_owner.m_previewTick % m_owner.m_preview.FrameTicks() != 0) return;
  m_owner.RefreshPreview(false);
  // A reactive preview rests once every press has faded.
  if (m_owner.m_preview.Motion() != lighting::PreviewMotion::Animated && !m_owner.AnyPressFading())
    m_owner.StopPreviewTicks();
}

int CoordButtonImage::PreviewTicker::TickPace() const { return m_owner.m_preview.FrameTicks(); }

void CoordButtonImage::PaintLightingPreview(QPainter& p) {
  // An off preview paints no light at all.
  if (m_preview.Motion() == lighting::PreviewMotion::Off) return;
  // A pixel-density change since the last take rebuilds the layer through TakeLights before it is
  // painted.
  if (m_lights.DevicePixelRatio() != devicePixelRatioF()) TakeLights();
  m_lights.Paint(p);
}

void RegisterKeysUiControls(ui::SWindowFactoryManager& factories) {
  factories.Register<CoordButtonImage>();
  factories.Register<KeyMarkSample>();
}

}  // namespace kb
