#include "app/ui/main_dlg.h"

#include <QDir>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <chrono>

#include "app/ui/app_set_panel.h"
#include "app/ui/close_question.h"
#include "app/ui/program.h"
#include "app/ui/qt_key_usage.h"
#include "app/unreadable_copy.h"
#include "keys/ui/coord_button_image.h"
#include "lighting/lighting_editor.h"
#include "macros/macro_library.h"
#include "macros/ui/save_notice.h"
#include "platform/os/file_checks.h"
#include "platform/ui/app.h"
#include "platform/ui/combobox.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/named_ids.h"
#include "platform/ui/tray.h"
#include "platform/ui/web_address.h"

namespace kb::app {
namespace {

constexpr int kBtnMoreId = 65537;

// Control ids whose command is a lighting change: the direction radios, the
// colour row, the black colour row and the area buttons. The panels between
// them (65595, 65604, 65613) are not.
struct IdRange {
  int first;
  int last;
};
constexpr IdRange kLightingCommandIds[] = {{65593, 65594}, {65596, 65603}, {65605, 65612}, {65614, 65661}};

constexpr auto kRestorePause = std::chrono::milliseconds(50);
constexpr auto kRestoreSettle = std::chrono::milliseconds(800);

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The coloured dot before the connection status; it follows the status
// text wherever the layout puts it.
class StatusDot : public QWidget {
 public:
  StatusDot(QWidget* parent, ui::SWindow& status) : QWidget(parent), status_(status) {
    setObjectName(QStringLiteral("status_dot"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    status_.installEventFilter(this);
    Follow();
    // Over the status line, made before it; not over what comes later, such
    // as the window's notice.
    raise();
  }
  void SetColour(const QColor& colour) {
    colour_ = colour;
    update();
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide: Follow(); break;
      default: break;
    }
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawEllipse(QRectF(1, 1, width() - 2, height() - 2));
  }

 private:
  void Follow() {
    constexpr int kSize = 10;
    const QRect r = status_.geometry();
    const QPoint at = status_.parentWidget() ? status_.parentWidget()->mapTo(parentWidget(), r.topLeft())
                                             : r.topLeft();
    setGeometry(at.x() - kSize - 8, at.y() + (r.height() - kSize) / 2, kSize, kSize);
    setVisible(status_.isVisible());
  }
  ui::SWindow& status_;
  QColor colour_;
};

// Keys pressed while the window is in front reach the picture's lighting
// preview, which lights them in the reactive mode as the keyboard does. A
// key event comes by once per widget it propagates to: a press at the same
// moment lights the key once.
class PreviewKeyFeed : public QObject {
 public:
  PreviewKeyFeed(QWidget& window, CoordButtonImage& picture) : window_(window), picture_(picture) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    const auto* key = static_cast<QKeyEvent*>(e);
    if (!widget || widget->window() != &window_ || key->isAutoRepeat()) return false;
    if (const auto usage = KeyboardUsageOf(key->key(), key->modifiers())) picture_.PressLightingPreviewKey(*usage);
    return false;
  }

 private:
  QWidget& window_;
  CoordButtonImage& picture_;
};

}  // namespace

CMainDlg::CMainDlg(MainDlgContext context)
    : ui::SHostWnd(QString::fromLatin1(kLayout)),
      context_(std::move(context)),
      device_(context_.device),
      protocol_(device_),
      connection_(device_, protocol_, model_, context_.keyboard,
                  {[this](std::string_view text) { SetStatus(text); },
                   [this](std::string_view text) { ShowBalloon(text); },
                   [this](std::uint32_t key, bool marked) { MarkKey(key, marked); },
                   [this] { StartKeyMonitor(); }}),
      records_(context_.records),
      macros_(context_.macros),
      engine_(active_records_, context_.vhidev, context_.clock),
      monitor_(context_.filter_driver, context_.clock) {
  MapEvents();
}

CMainDlg::~CMainDlg() {
  // The sets first: their focus subscription's end waits for a running
  // notification, after which nothing switches the records any more.
  sets_.reset();
  // Device changes next: the subscription's end waits for a running
  // notification, after which nothing posts to this window any more.
  device_change_subscription_.reset();
  StopKeyMonitor();
  engine_.Stop();
  lighting_.reset();
  // It watches the status control, which the host deletes after this.
  delete status_dot_;
  status_dot_ = nullptr;
}

void CMainDlg::MapEvents() {
  auto command = [this](const char* name, std::function<void()> fn) {
    MapEvent(ui::kEvtCmd, QString::fromLatin1(name), [fn = std::move(fn)](ui::EventArgs&) {
      fn();
      return true;
    });
  };
  command("btn_more", [this] { ShowMoreMenu(); });
  command("btn_close", [this] { CloseAsked(); });
  command("btn_min", [this] { HideToTray(); });
  command("btn_max", [this] { SendMessage(ui::kWmSysCommand, ui::kScMaximize); });
  command("btn_restore", [this] { SendMessage(ui::kWmSysCommand, ui::kScRestore); });
  command("zh_cn", [this] { SwitchLanguage(true); });
  command("btn_restore_factory", [this] { RestoreFactorySettings(); });
  command("jp", [this] { SwitchLanguage(false); });
  command("logo_link", [this] { OpenWebsite(); });
  command("btn_set_add", [this] { if (sets_) sets_->AddApplication(); });
  command("btn_set_rename", [this] { if (sets_) sets_->RenameSet(); });
  command("btn_set_copy", [this] { if (sets_) sets_->CopySet(); });
  command("btn_set_delete", [this] { if (sets_) sets_->DeleteSet(); });
  for (const IdRange& range : kLightingCommandIds) {
    MapEvent(ui::kEvtCmd, range.first, range.last, [this](ui::EventArgs& e) {
      return lighting_ && lighting_->OnCommand(e.idFrom);
    });
  }
}

int CMainDlg::OnInitDialog() {
  initialised_ = true;
  if (!context_.instance_name.isEmpty()) setProperty(context_.instance_name.toUtf8().constData(), 1);

  picture_ = FindChildByName<CoordButtonImage>(QStringLiteral("img_keyboard"));
  if (picture_) {
    picture_->SetListener(this);
    preview_keys_ = std::make_unique<PreviewKeyFeed>(*this, *picture_);
  }

  profile_box_ = FindChildByName<ui::SComboBox>(QStringLiteral("cmb_profile"));
  if (profile_box_) {
    profile_box_->SetCurSel(0, true);
    profile_box_->SubscribeEvent(ui::kEvtCBSelChange, [this](ui::EventArgs& e) {
      OnProfileChanged(static_cast<ui::EventCBSelChange&>(e).nCurSel);
      return true;
    });
    model_.profile_index = profile_box_->GetCurSel();
  }

  lighting_ = std::make_unique<lighting::LightingEditor>(*this, protocol_);
  lighting_->SetChangedListener([this](int mode, const device::LightingRecord& record) {
    if (picture_) picture_->SetLightingPreview(mode, record, lighting_->Palette());
    // Shown but not sent: it goes out when the keyboard is back.
    if (!connected_) lighting_pending_ = true;
  });
  lighting_->Init();

  if (context_.installed) {
    if (ui::SShellNotifyIcon* tray = Tray()) tray->HideMenuItem(kCmdUpgrade);
  }

  status_ = FindChildByID(65543, QStringLiteral("text"));
  ShowStatusIndicator();
  if (SWindow* link = FindChildByName(QStringLiteral("logo_link")))
    link->SetVisible(ui::IsWebAddress(context_.website));

  connection_.ConnectKeyboard();
  lighting_pending_ = false;  // the editor's first showing is no change
  MarkRecordedKeys();
  // All applications' records play until a focus change says otherwise.
  active_records_.Replace(records_.path(), records_.Snapshot());
  connection_.StartKeyMonitor();
  sets_ = std::make_unique<AppSetPanel>(*this, records_, active_records_, engine_, monitor_, context_.clock,
                                        DataFolder());
  sets_->Init(context_.focus);

  if (context_.device_changes != nullptr) {
    device_change_subscription_ =
        context_.device_changes->Subscribe([this] { PostMessage(kWmDeviceChange); });
  }
  return 0;
}

bool CMainDlg::HandleMessage(std::uint32_t msg, ui::MsgParam wp, ui::MsgLParam lp, std::intptr_t& result) {
  switch (msg) {
    case ui::kWmInitDialog:
      result = OnInitDialog();
      return true;
    case ui::kWmClose:
      if (quitting_) DestroyWindow();
      else CloseAsked();
      return true;
    case ui::kWmDestroy:
      if (!context_.instance_name.isEmpty())
        setProperty(context_.instance_name.toUtf8().constData(), QVariant());
      break;
    case kWmDeviceChange:
      result = CheckKeyboard();
      return true;
    case ui::kWmCommand:
      if (((wp >> 16) & 0xFFFF) == 0) {
        OnMenuCommand(static_cast<int>(wp & 0xFFFF));
        return true;
      }
      break;
    default: break;
  }
  return ui::SHostWnd::HandleMessage(msg, wp, lp, result);
}

int CMainDlg::OnKeyClick(int key_id, std::string_view key_name, int phase, unsigned flags, int x, int y) {
  return key_click_hook_ ? key_click_hook_(*this, key_id, key_name, phase, flags, x, y) : 0;
}

int CMainDlg::CheckKeyboard() {
  const int result = connection_.CheckKeyboard();
  if (connected_ && lighting_pending_ && lighting_) {
    lighting_pending_ = false;
    lighting_->WriteLighting();
  }
  return result;
}

void CMainDlg::OnMenuCommand(int id) {
  if (id == kCmdUpgrade && !context_.installed) Upgrade();
  else if (id == kCmdExit) {
    quitting_ = true;  // asked for by name: no question
    PostMessage(ui::kWmClose);
  }
  else if (id == kCmdShow) ShowAndActivate();
}

void CMainDlg::CloseAsked() {
  // Keys assigned here are played by this program: ending it ends them.
  if (records_.Snapshot().empty()) {
    DestroyWindow();
    return;
  }
  const std::filesystem::path folder = records_.path().parent_path();
  std::optional<CloseChoice> choice = RememberedCloseChoice(folder);
  if (!choice) {
    const std::optional<CloseAnswer> answer = AskOnClose(this);
    if (!answer) return;  // closed without an answer: nothing happens
    if (answer->remember) RememberCloseChoice(folder, answer->choice);
    choice = answer->choice;
  }
  if (*choice == CloseChoice::kTray) HideToTray();
  else DestroyWindow();
}

void CMainDlg::ShowMoreMenu() {
  SWindow* button = FindChildByID(kBtnMoreId, QStringLiteral("imgbtn"));
  if (!button) return;
  ui::SMenu menu;
  if (!menu.LoadMenu(QStringLiteral("smenuex:menu_more"))) return;
  if (context_.installed) menu.HideItem(kCmdUpgrade);
  const QPoint bottom_left = button->mapToGlobal(QPoint(0, button->height()));
  menu.TrackPopupMenu(0, bottom_left, this, 100);
}

void CMainDlg::SwitchLanguage(bool chinese) {
  ui::SApplication* app = ui::SApplication::Get();
  if (!app || !app->LoadTranslator(chinese ? QStringLiteral("lang_cn") : QStringLiteral("lang_en"))) return;
  BroadcastLanguageChanged();
  if (sets_) sets_->OnLanguageChanged();
  // Remembered for the next start; a folder that cannot be written only
  // costs the choice.
  const std::filesystem::path folder = DataFolder();
  if (!folder.empty()) RememberLanguage(folder, chinese);
}

void CMainDlg::OnProfileChanged(int selection) {
  model_.profile_index = selection;
  protocol_.SelectProfileAndReadTables(model_, [this](std::uint32_t key, bool marked) { MarkKey(key, marked); });
}

void CMainDlg::RestoreFactorySettings() {
  // The code's messages are English; the resource package may translate them.
  const std::filesystem::path folder = DataFolder();
  const QString where = QDir::toNativeSeparators(QString::fromStdString(folder.string()));
  // Enter alone must not erase: Cancel has the focus.
  const int answer = ui::SMessageBox(this, Tr(FromUtf8(kRestoreQuestion)).arg(where), Tr(FromUtf8(kRestoreCaption)),
                                     ui::kMbOkCancel | ui::kMbIconWarning | ui::kMbDefButton2);
  if (answer != ui::kIdOk) return;
  // The restore erases the assignments for all applications: the picture
  // and the editor show them from here on, and their file is the one kept.
  if (sets_ && !sets_->Chosen().empty()) sets_->ChooseSet({});
  if (!KeepCopiesBeforeRestore()) {
    ui::SMessageBox(this, Tr(FromUtf8(kRestoreCopyFailed)).arg(where), Tr(FromUtf8(kRestoreCaption)),
                    ui::kMbOk | ui::kMbIconError);
    return;
  }
  // Playback must not type while the keyboard is being reset. The records
  // go first, so that the tables read below mark the keyboard's keys only.
  engine_.Stop();
  records_.Clear();
  context_.device.clock.Sleep(kRestorePause);
  protocol_.SendFactoryReset();
  model_.profile_index = 0;
  model_.lighting = device::DefaultLightingTable();
  if (lighting_) lighting_->RestoreFactory();
  if (profile_box_) profile_box_->SetCurSel(model_.profile_index, true);
  context_.device.clock.Sleep(kRestoreSettle);
  protocol_.ReadKeyTables(model_.key_tables, [this](std::uint32_t key, bool marked) { MarkKey(key, marked); });
  if (picture_) picture_->SetKeyText(kAllKeys, {});
  macros::SaveOrTell(records_, this);
  macros_.Reset();
  macros::SaveOrTell(macros_, this);
  OnAssignmentsChanged();
}

void CMainDlg::OnAssignmentsChanged() {
  if (sets_) sets_->OnAssignmentsChanged();
  else monitor_.SendBoundKeys(records_);
}

std::filesystem::path CMainDlg::DataFolder() const {
  return context_.data_folder.empty() ? records_.path().parent_path() : context_.data_folder;
}

bool CMainDlg::KeepCopiesBeforeRestore() const {
  for (const std::filesystem::path& file : {records_.path(), macros_.path()}) {
    if (file.empty() || !os::IsPlainFile(file)) continue;  // nothing there to lose
    if (!KeepCopy(file, kBeforeRestoreSuffix)) return false;
  }
  return true;
}

QString CMainDlg::UpdaterPath() const {
  if (!context_.updater.isEmpty()) return context_.updater;
  const ui::SApplication* app = ui::SApplication::Get();
  const QString dir = app ? app->GetAppDir() : QString();
  return QDir(dir).filePath(FromUtf8(kUpdaterName));
}

void CMainDlg::Upgrade() {
  connection_.CloseForUpgrade();
  ShowWindow(false);
  // The window's thread waits for the updater: nothing here may touch the
  // keyboard meanwhile, and the updater may replace it.
  if (!context_.processes.RunAndWait(UpdaterPath().toStdString(), {})) ShowBalloon(kBalloonUpgradeFailed);
  ShowWindow(true);
  connection_.ReopenAfterUpgrade();
}

void CMainDlg::OpenWebsite() {
  ui::OpenWebAddress(context_.website);
}

void CMainDlg::HideToTray() {
  // Without a tray a hidden window could not be brought back: it is
  // minimised instead.
  HideToTrayOrMinimise(Tray());
}

ui::SShellNotifyIcon* CMainDlg::Tray() const {
  return FindChildByID<ui::SShellNotifyIcon>(kTrayIconId);
}

QString CMainDlg::StatusText() const { return status_ ? status_->GetSourceText() : QString(); }

QString CMainDlg::KeyLabel(const KeyRecord& record) {
  QString label = QString::fromStdString(record.name);
  if (!record.group.empty()) {
    const QString group = QString::fromStdString(record.group);
    const ui::SApplication* app = ui::SApplication::Get();
    label += QStringLiteral(" : ") + (app ? app->Translate(QString(), group) : group);
  }
  return label;
}

void CMainDlg::SetStatus(std::string_view text) {
  connected_ = text == device::kStatusConnected;
  if (status_) {
    status_->SetWindowText(FromUtf8(text));
    ShowStatusIndicator();
  }
  Report(QStringLiteral("status: ") + FromUtf8(text));
}

void CMainDlg::ShowStatusIndicator() {
  if (!status_) return;
  const ui::SApplication* app = ui::SApplication::Get();
  const QString colour_name = connected_ ? QStringLiteral("accent") : QStringLiteral("alert");
  QColor colour = app ? app->GetColor(colour_name) : QColor();
  if (!colour.isValid()) colour = connected_ ? QColor(0x19, 0xd3, 0xc5) : QColor(0xff, 0x4d, 0x6d);
  status_->SetAttribute(QStringLiteral("colorText"), colour.name());
  status_->Invalidate();
  if (!status_dot_) status_dot_ = new StatusDot(this, *status_);
  static_cast<StatusDot*>(status_dot_)->SetColour(colour);
}

void CMainDlg::ShowBalloon(std::string_view text) {
  if (ui::SShellNotifyIcon* tray = Tray()) tray->ShowNotice(Tr(FromUtf8(text)));
  Report(QStringLiteral("balloon: ") + FromUtf8(text));
}

void CMainDlg::Report(const QString& line) {
  if (report_hook_) report_hook_(line);
}

void CMainDlg::MarkKey(std::uint32_t key, bool marked) {
  if (!picture_) return;
  picture_->SetKeyMark(static_cast<std::int32_t>(key), marked);
  // The keyboard's tables are read anew (profile switch, plug): its marks
  // go first, and the software assignments, which still play, stay marked.
  if (key == static_cast<std::uint32_t>(kAllKeys) && !marked) MarkRecordedKeys();
}

void CMainDlg::MarkRecordedKeys() {
  if (!picture_) return;
  for (const KeyRecord& record : records_.Snapshot()) {
    const std::int32_t key = UsageId(record.code);
    picture_->SetKeyMark(key, true);
    picture_->SetKeyText(key, KeyLabel(record).toStdString());
  }
}

void CMainDlg::RemarkKeys() {
  if (!picture_) return;
  picture_->SetKeyText(kAllKeys, {});
  picture_->SetKeyMark(kAllKeys, false);
  for (const auto* table : {&model_.key_tables.first, &model_.key_tables.second}) {
    for (std::uint8_t key : *table) {
      if (key != 0) picture_->SetKeyMark(key, true);
    }
  }
  MarkRecordedKeys();
}

void CMainDlg::StartKeyMonitor() {
  registration_.emplace(kb::StartKeyMonitor(monitor_, engine_, active_records_));
}

void CMainDlg::StopKeyMonitor() {
  monitor_.Stop();
  monitor_.ClearBoundKeys();
  registration_.reset();
}

}  // namespace kb::app
