#include "app/ui/demo_session.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstdio>
#include <string>

#include "app/ui/main_dlg.h"
#include "app/ui/qt_key_usage.h"
#include "keys/key_usage.h"
#include "keys/ui/coord_button_image.h"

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

  strip_ = new QWidget(&window_);
  strip_->setObjectName(QStringLiteral("demo_strip"));
  strip_->setAttribute(Qt::WA_StyledBackground);
  strip_->setStyleSheet(QStringLiteral(
      "#demo_strip{background:rgba(25,211,197,36);border:1px solid rgba(25,211,197,110);border-radius:6px;}"
      "QLabel{color:#e6e9ef;font-size:12px;background:transparent;}"
      "QPushButton{color:#19d3c5;background:transparent;border:none;text-decoration:underline;font-size:12px;}"));
  auto* layout = new QHBoxLayout(strip_);
  layout->setContentsMargins(10, 0, 10, 0);
  typed_label_ = new QLabel(strip_);
  typed_label_->setObjectName(QStringLiteral("demo_typed"));
  plug_button_ = new QPushButton(strip_);
  plug_button_->setObjectName(QStringLiteral("demo_plug"));
  plug_button_->setCursor(Qt::PointingHandCursor);
  plug_button_->setFocusPolicy(Qt::NoFocus);
  QObject::connect(plug_button_, &QPushButton::clicked, this, [this] { TogglePlug(); });
  layout->addWidget(typed_label_, 1);
  layout->addWidget(plug_button_);
  ShowTyped({});
  UpdatePlugButton();
  PlaceStrip();
  if (CoordButtonImage* picture = window_.Picture()) picture->installEventFilter(this);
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

void DemoSession::UpdatePlugButton() {
  plug_button_->setText(machine_.KeyboardPlugged() ? QStringLiteral("Unplug the keyboard")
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
  if (!name.isEmpty()) {
    QStringList names = typed_.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    names << name;
    while (names.size() > kTypedShown) names.removeFirst();
    typed_ = names.join(QLatin1Char(' '));
  }
  typed_label_->setText(typed_.isEmpty()
                            ? QStringLiteral("Demo: type on your keyboard; what assigned keys play shows here")
                            : QStringLiteral("Typed by the virtual keyboard: ") + typed_);
}

void DemoSession::PlaceStrip() {
  CoordButtonImage* picture = window_.Picture();
  QRect area = picture ? picture->geometry() : QRect(0, 0, window_.width(), window_.height());
  if (picture && picture->parentWidget() != &window_)
    area.moveTopLeft(picture->parentWidget()->mapTo(&window_, area.topLeft()));
  constexpr int kHeight = 26;
  strip_->setGeometry(area.left() + 24, area.bottom() - kHeight - 6, area.width() - 48, kHeight);
  strip_->raise();
}

void DemoSession::ReleaseHeldKeys() {
  for (std::uint16_t usage : held_) machine_.FilterDriver().InjectKey(kPageKeyboard, usage, false);
  held_.clear();
}

bool DemoSession::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((watched == &window_ || watched == window_.Picture()) &&
      (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show)) {
    PlaceStrip();
  }
  if (watched == &window_ && type == QEvent::WindowDeactivate) ReleaseHeldKeys();
  if (watched == &window_ && type == QEvent::Paint && !painted_) {
    painted_ = true;
    Print("window: painted");  // a watching script knows the window is up
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != &window_) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const auto usage = KeyboardUsageOf(key->key(), key->modifiers());
  if (!usage) return false;
  // A key event reaches this filter once per widget it propagates to, and
  // repeats while held: the driver hears each change once.
  const bool pressed = type == QEvent::KeyPress;
  if (pressed ? !held_.insert(*usage).second : held_.erase(*usage) == 0) return false;
  machine_.FilterDriver().InjectKey(kPageKeyboard, *usage, pressed);
  return false;
}

}  // namespace kb::app
