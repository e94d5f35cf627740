#include "app/ui/demo_session.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <pugixml.hpp>

#include <cstdio>
#include <string>

#include "app/ui/main_dlg.h"
#include "app/ui/qt_key_usage.h"
#include "keys/key_usage.h"
#include "keys/ui/coord_button_image.h"
#include "platform/ui/layout.h"

namespace kb::app {
namespace {

using os::sim::VirtualEvent;

constexpr int kTypedShown = 12;  // presses the strip keeps

KeyCode CodeOf(const VirtualEvent& e) {
  switch (e.kind) {
    case VirtualEvent::Kind::kKey: return MakeKeyCode(kPageKeyboard, e.usage);
    case VirtualEvent::Kind::kConsumer: return MakeKeyCode(kPageConsumer, e.usage);
    case VirtualEvent::Kind::kSystem: return MakeKeyCode(kPageGenericDesktop, e.usage);
    case VirtualEvent::Kind::kMouseButton: break;
  }
  return MakeKeyCode(0x09, static_cast<std::uint16_t>(e.usage + 1));  // buttons count from 1
}

std::string NameOf(KeyCode code) {
  const std::string_view name = FindKeyUsage(code).name;
  return name.empty() ? std::string("?") : std::string(name);
}

std::string Hex(KeyCode code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%05X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

DemoSession::DemoSession(demo::DemoMachine& machine, CMainDlg& window, std::ostream& out,
                         std::mutex& out_mutex)
    : machine_(machine), window_(window), out_(out), out_mutex_(out_mutex) {
  const auto& keyboard = machine_.Machine().Keyboard().Config();
  char intro[160];
  std::snprintf(intro, sizeof intro,
                "kbconfig demo: simulated keyboard %04x:%04x interface %d collection %d; keys typed "
                "into the window go to the simulated filter driver",
                keyboard.vendor_id, keyboard.product_id, keyboard.interface_number, keyboard.collection_number);
  Print(intro);
  Print(os::sim::kWireHeading);
  machine_.Wire().SetListener([this](const os::sim::WireEvent& e) { Print("  " + e.text); });
  machine_.SetTypedListener([this](const VirtualEvent& e) { OnTyped(e); });
  window_.SetReportHook([this](const QString& line) { Print(line.toStdString()); });

  BuildStrip();
  window_.installEventFilter(this);
  qApp->installEventFilter(this);
}

DemoSession::~DemoSession() {
  qApp->removeEventFilter(this);
  ReleaseHeldKeys();
  // Each reset waits for a call in progress, so none reaches this object
  // once it is gone.
  machine_.SetTypedListener(nullptr);
  machine_.Wire().SetListener(nullptr);
  window_.SetReportHook(nullptr);
  // Its link would call this object.
  if (strip_) window_.DestroyChild(strip_);
}

void DemoSession::Print(std::string_view line) {
  std::lock_guard lock(out_mutex_);
  out_ << line << std::endl;
}

QString DemoSession::TypedText() const { return typed_; }

void DemoSession::TogglePlug() {
  if (machine_.KeyboardPlugged()) machine_.UnplugKeyboard();
  else machine_.PlugKeyboard();
  UpdatePlugButton();
}

namespace {
// The applications the demo pretends to bring to the front; the empty one
// is this program itself, which no set names.
const os::FocusedWindow kDemoApplications[] = {
    {"firefox", "firefox", "Mozilla Firefox"},
    {"game", "Game", "Level 1"},
    {},
};
}  // namespace

void DemoSession::NextApplication() {
  const os::FocusedWindow& window = kDemoApplications[application_];
  application_ = (application_ + 1) % std::size(kDemoApplications);
  machine_.Focus().Focus(window);
  Print("focus: " + (window.executable.empty() ? std::string("kbconfig") : window.executable));
}

void DemoSession::UpdatePlugButton() {
  if (!plug_link_) return;
  plug_link_->SetWindowText(machine_.KeyboardPlugged() ? QStringLiteral("Unplug the keyboard")
                                                       : QStringLiteral("Plug the keyboard in"));
}

void DemoSession::OnTyped(const VirtualEvent& e) {
  const KeyCode code = CodeOf(e);
  const std::string name = NameOf(code);
  Print("typed " + Hex(code) + " " + name + (e.pressed ? " down" : " up"));
  if (!e.pressed) return;
  QMetaObject::invokeMethod(
      this, [this, text = QString::fromStdString(name)] { ShowTyped(text); }, Qt::QueuedConnection);
}

void DemoSession::ShowTyped(const QString& name) {
  if (name.isEmpty()) return;
  QStringList names = typed_.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  names << name;
  while (names.size() > kTypedShown) names.removeFirst();
  typed_ = names.join(QLatin1Char(' '));
  if (!typed_keys_) return;
  typed_keys_->SetWindowText(typed_, false);  // key names are not translated
  typed_keys_->SetVisible(true);
  if (typed_label_) typed_label_->SetVisible(true);
  if (hint_) hint_->SetVisible(false);
}

void DemoSession::BuildStrip() {
  // Over the bottom of the keyboard picture, below its last row of keys;
  // its texts go through the translator like the layout's.
  const auto* picture = window_.FindChildByName<CoordButtonImage>(QStringLiteral("img_keyboard"));
  const QRect area = picture ? picture->geometry() : QRect(0, 0, window_.width(), window_.height() - 40);
  constexpr int kHeight = 26;
  const QString xml = QStringLiteral(
      "<strip><window name=\"demo_strip\" pos=\"%1,%2,@%3,@%4\" skin=\"skin_keys_box\">"
      "<text name=\"demo_hint\" pos=\"14,0,-420,-0\" class=\"label\" "
      "text=\"Demo: type on your keyboard; what assigned keys play shows here\" />"
      "<text name=\"demo_typed_label\" pos=\"14,0,@230,-0\" class=\"label\" visible=\"0\" "
      "text=\"Typed by the virtual keyboard:\" />"
      "<text name=\"demo_typed\" pos=\"244,0,-420,-0\" class=\"value\" visible=\"0\" />"
      "<button name=\"demo_focus\" pos=\"-410,0,-200,-0\" class=\"link\" skin=\"skin_none\" align=\"right\" "
      "text=\"Bring an application to the front\" />"
      "<button name=\"demo_plug\" pos=\"-190,0,-14,-0\" class=\"link\" skin=\"skin_none\" align=\"right\" "
      "text=\"Unplug the keyboard\" />"
      "</window></strip>")
                          .arg(area.left() + 24)
                          .arg(area.bottom() - kHeight - 6)
                          .arg(area.width() - 48)
                          .arg(kHeight);
  pugi::xml_document doc;
  const QByteArray bytes = xml.toUtf8();
  if (!doc.load_buffer(bytes.constData(), static_cast<std::size_t>(bytes.size()))) return;
  ui::CreateChildren(&window_, doc.child("strip"));
  window_.UpdateChildrenPosition();
  strip_ = window_.FindChildByName(QStringLiteral("demo_strip"));
  if (!strip_) return;
  strip_->UpdateChildrenPosition();
  hint_ = strip_->FindChildByName(QStringLiteral("demo_hint"));
  typed_label_ = strip_->FindChildByName(QStringLiteral("demo_typed_label"));
  typed_keys_ = strip_->FindChildByName(QStringLiteral("demo_typed"));
  plug_link_ = strip_->FindChildByName(QStringLiteral("demo_plug"));
  if (plug_link_) {
    plug_link_->SetClickable(true);
    plug_link_->setCursor(Qt::PointingHandCursor);
    plug_link_->SubscribeEvent(ui::kEvtCmd, [this](ui::EventArgs&) {
      TogglePlug();
      return true;
    });
  }
  if (ui::SWindow* focus_link = strip_->FindChildByName(QStringLiteral("demo_focus"))) {
    focus_link->SetClickable(true);
    focus_link->setCursor(Qt::PointingHandCursor);
    focus_link->SubscribeEvent(ui::kEvtCmd, [this](ui::EventArgs&) {
      NextApplication();
      return true;
    });
  }
}

void DemoSession::ReleaseHeldKeys() {
  for (std::uint16_t usage : held_) machine_.FilterDriver().InjectKey(kPageKeyboard, usage, false);
  held_.clear();
  kept_.clear();
}

namespace {
// The main window and the windows it owns (the macro dialog, message boxes):
// the real filter driver hears every key typed into any of them, recording
// in the macro dialog included.
bool OwnedBy(const QWidget* widget, const QWidget& window) {
  for (; widget; widget = widget->parentWidget())
    if (widget == &window) return true;
  return false;
}
}  // namespace

bool DemoSession::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  auto* widget = qobject_cast<QWidget*>(watched);
  // A key held while focus moves to another window would never come up.
  if (type == QEvent::WindowDeactivate && widget && widget->isWindow() && OwnedBy(widget, window_))
    ReleaseHeldKeys();
  if (watched == &window_ && type == QEvent::Paint && !painted_) {
    painted_ = true;
    // A watching script knows the window is up once its first frame is
    // whole: this event comes before the window and its controls paint.
    QTimer::singleShot(0, this, [this] { Print("window: painted"); });
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  if (!widget || !OwnedBy(widget, window_)) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const auto usage = KeyboardUsageOf(key->key(), key->modifiers());
  if (!usage) return false;
  return FeedDriver(*usage, type == QEvent::KeyPress);
}

bool DemoSession::FeedDriver(std::uint16_t usage, bool pressed) {
  // A key event reaches this filter once per widget it propagates to, and
  // repeats while held: the driver hears each change once, and every
  // widget is refused what the driver kept from the system, as a real
  // filter driver keeps it from the desktop (bound keys, every key while
  // the macro dialog records).
  if (pressed ? !held_.insert(usage).second : held_.erase(usage) == 0) return kept_.count(usage) > 0;
  const bool reached = machine_.FilterDriver().InjectKey(kPageKeyboard, usage, pressed);
  if (pressed) {
    if (!reached) kept_.insert(usage);
    return !reached;
  }
  // A release goes where its press went.
  return kept_.erase(usage) > 0;
}

}  // namespace kb::app
