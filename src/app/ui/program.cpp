/*
 * Starts the keyboard configuration program: it settles the data folder, loads the resource
 * package, macro.xml, record.xml, config.xml and the language choice, then builds the main window
 * and runs its event loop until it closes. ProgramHost owns the render factory and the application
 * object, and its Start must succeed before RunProgram asks it for the instance name, summary,
 * problems or application. An unreadable macro or record file is copied aside right after its
 * failed load, and a start-up summary line and a list of user-facing notices are built from how
 * each file fared. Unless a screenshot is asked for, RunProgram lets only one instance run, routes
 * the picture's key clicks to an assignment editor, and tears down the taker, attachment, hook and
 * editor before the window leaves scope.
 */
#include "app/ui/program.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>

#include "datafiles/app_config.h"
#include "app/unreadable_copy.h"
#include "app/ui/app_set_panel.h"
#include "app/ui/main_dlg.h"
#include "app/ui/single_instance.h"
#include "controls/register.h"
#include "keys/key_record_store.h"
#include "keys/ui/assignment_editor.h"
#include "keys/ui/coord_button_image.h"
#include "macros/macro_library.h"
#include "platform/ui/app.h"
#include "platform/ui/font_warm_up.h"
#include "platform/ui/imgdecoder.h"
#include "platform/ui/named_ids.h"
#include "platform/ui/res_provider.h"
#include "platform/os/atomic_file.h"
#include "platform/os/file_checks.h"
#include "platform/ui/tray.h"

namespace kb::app {
namespace {

constexpr char kImageDecoder[] = "imgdecoder-gdip";
// When no paint event arrives within this many milliseconds, the screenshot is taken anyway.
constexpr int kScreenshotFallbackMs = 3000;


bool Exists(const std::filesystem::path& file) {
  std::error_code ec;
  // symlink_status counts a dangling link as present, so such a file is reported unreadable and
  // never written over; a failed status call gives false.
  return std::filesystem::exists(std::filesystem::symlink_status(file, ec));
}

// How a data file fared at start-up, for the summary line: read, or the
// defaults and what became of the file.
std::string Describe(const char* name, bool read, const std::filesystem::path& file, bool written = false,
                     const std::optional<std::filesystem::path>& kept = std::nullopt) {
  const std::string text = name;
  // Example: a macro.xml that exists but fails to load, with a copy kept, gives "macro.xml
  // unreadable (defaults), kept as " and the copy's file name.
  if (read) return text + " read";
  if (written) return text + " absent (defaults, written)";
  return text + (Exists(file) ? " unreadable (defaults)" : " absent (defaults)") +
         (kept ? ", kept as " + kept->filename().string() : std::string());
}

// The program saves macro.xml and record.xml over what stands there: an
// unreadable one is copied aside before anything can (config.xml it never
// writes).
std::optional<std::filesystem::path> KeepIfUnread(bool read, const std::filesystem::path& file) {
  // A file that loaded is left alone: nothing is copied.
  return read ? std::nullopt : KeepUnreadableCopy(file);
}

// Renders the main window once it has been painted, writes the PNG, says
// where, and ends the program.
class ScreenshotTaker : public QObject {
 public:
  ScreenshotTaker(CMainDlg& window, QString file) : window_(window), file_(std::move(file)) {
    // The filter sees the window's paint events; the timer, owned by this object, covers a window
    // that is never painted and goes with the taker.
    window_.installEventFilter(this);
    QTimer::singleShot(kScreenshotFallbackMs, this, [this] { Take(); });
  }
  bool Failed() const { return failed_; }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // Only the first paint queues a call, and the grab runs after that paint has finished;
    // returning false lets every event through unchanged.
    if (e->type() == QEvent::Paint && !queued_) {
      queued_ = true;
      QMetaObject::invokeMethod(this, [this] { Take(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void Take() {
    // Both the paint path and the timer reach Take; only the first call acts.
    if (taken_) return;
    taken_ = true;
    const QPixmap picture = window_.grab();
    if (!picture.isNull() && picture.save(file_, "PNG")) {
      std::cout << file_.toStdString() << std::endl;
    } else {
      failed_ = true;
      std::cerr << "kbconfig: cannot write the screenshot " << file_.toStdString()
                << "; check that its folder exists and is writable" << std::endl;
    }
    // The window is destroyed whether or not the file was written; Failed tells RunProgram which.
    window_.DestroyWindow();
  }

  CMainDlg& window_;
  QString file_;
  bool queued_ = false;
  bool taken_ = false;
  bool failed_ = false;
};

}  // namespace

// Windows names files in UTF-16, other systems in the locale's bytes.
std::filesystem::path LocalPath(const QString& folder) {
#ifdef _WIN32
  return std::filesystem::path(folder.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(folder).toStdString());
#endif
}

// The inverse of LocalPath: UTF-16 on Windows, the locale's bytes elsewhere.
QString QtPath(const std::filesystem::path& path) {
#ifdef _WIN32
  return QString::fromStdWString(path.native());
#else
  return QFile::decodeName(path.c_str());
#endif
}

QString ExecutableFolder(os::ProcessInfo& info) {
  if (const auto path = info.ExecutablePath(); path && !path->empty()) {
    const QString exe = QString::fromStdString(*path);
    // The later of the last '/' and '\\' is the cut, as "C:\\kb\\kbconfig.exe" cuts at 5 and gives
    // "C:\\kb"; with neither, both are -1.
    const qsizetype cut = std::max(exe.lastIndexOf(QLatin1Char('/')), exe.lastIndexOf(QLatin1Char('\\')));
    // A cut at 0 or none falls through to Qt's own folder for the application, as does a missing
    // or empty path.
    if (cut > 0) return exe.left(cut);
  }
  return QCoreApplication::applicationDirPath();
}

ProgramHost::ProgramHost() : render_(std::make_shared<ui::SRenderFactory>()) {
  // The decoder factory is set on the render factory before the application object is built on it.
  render_->SetImgDecoderFactory(ui::CreateImgDecoderFactory(QString::fromLatin1(kImageDecoder)));
  app_ = std::make_unique<ui::SApplication>(render_, QStringLiteral("SOUIHOST"));
}

ProgramHost::~ProgramHost() {
  // The application object goes before the factories it draws with.
  app_.reset();
  render_.reset();
}

bool ProgramHost::Start(const QString& folder, AppConfig& config, MacroLibrary& macros, KeyRecordStore& records,
                        std::string* error) {
  // A single folder is treated as a portable layout.
  return Start(DataFolders::Portable(LocalPath(folder)), config, macros, records, error);
}

bool ProgramHost::Start(const DataFolders& folders, AppConfig& config, MacroLibrary& macros, KeyRecordStore& records,
                        std::string* error) {
  const QString package = QDir(QtPath(folders.program)).filePath(QStringLiteral("uires"));
  auto provider = std::make_unique<ui::SResProvider>();
  // The package is the uires folder beside the program; without a readable index nothing else
  // starts.
  if (!provider->Init(package)) {
    if (error) *error = "cannot read the resource folder " + package.toStdString() + " (no uires.idx)";
    return false;
  }
  app_->RegisterNamedIds(ui::NamedIdTable());
  // The package must hold UIDEF:XML_INIT, which the application reads as it takes the provider.
  if (!app_->AddResProvider(std::move(provider), QStringLiteral("uidef:xml_init"))) {
    if (error) *error = "the resource folder " + package.toStdString() + " has no readable UIDEF:XML_INIT";
    return false;
  }
  app_->LoadSystemResources();

  const auto macro_file = folders.MacroFile();
  const bool macros_read = macros.Load(macro_file);
  // The copy is made straight after the failed load, before any code that could save over the
  // file.
  const auto macros_kept = KeepIfUnread(macros_read, macro_file);
  const auto record_file = folders.RecordFile();
  const bool records_read = records.Load(record_file);
  const auto records_kept = KeepIfUnread(records_read, record_file);
  const auto config_file = folders.ConfigFile();
  const bool config_read = config.Load(config_file);
  // A file that exists but cannot be read stays as it is for its user to
  // mend; only missing ones are written.
  const bool macros_written = folders.installed && !macros_read && !Exists(macro_file) && macros.Save();
  const bool records_written = folders.installed && !records_read && !Exists(record_file) && records.Save();
  // A language file in the records' folder wins; when it is absent or holds another word,
  // config.xml decides.
  const bool chinese = ChosenChinese(record_file.parent_path()).value_or(config.chinese());
  const QString language = chinese ? QStringLiteral("lang_cn") : QStringLiteral("lang_en");
  // With no translator loaded, the summary says "untranslated".
  const bool translated = app_->LoadTranslator(language);

  ui::SWindowFactoryManager& factories = app_->Factories();
  factories.Register<ui::SShellNotifyIcon>();
  RegisterKeysUiControls(factories);
  controls::RegisterExtendedControls(factories);

  // Runs after the translator is loaded, since the notices are translated through the application.
  NoteProblems(config_read, config_file, {macros_kept, records_kept});

  std::string config_text = Describe("config.xml", config_read, config_file);
  // config.xml read from another folder names that folder in the summary.
  if (config_file.parent_path() != folders.data) config_text += " from " + config_file.parent_path().string();
  // language.mid(5) drops "lang_", leaving "cn" or "en".
  summary_ = "data files in " + folders.data.string() + ": " + config_text + ", " +
             Describe("macro.xml", macros_read, macro_file, macros_written, macros_kept) + ", " +
             Describe("record.xml", records_read, record_file, records_written, records_kept) + " (" +
             std::to_string(records.Count()) + " assigned keys); language " +
             (translated ? language.mid(5).toStdString() : "untranslated");
  return true;
}

void ProgramHost::NoteProblems(bool config_read, const std::filesystem::path& config_file,
                               std::initializer_list<std::optional<std::filesystem::path>> kept) {
  // Cleared so that a second Start does not repeat notices.
  problems_.clear();
  auto tr = [this](const char* text) { return app_->Translate(QString(), QString::fromUtf8(text)); };
  for (const auto& copy : kept) {
    if (!copy) continue;
    std::filesystem::path original = *copy;
    original.replace_extension();  // NAME.unreadable -> NAME
    // Each kept copy gives one notice with the original's file name and the copy's path in the
    // platform's separators.
    problems_ << tr(kUnreadableKeptText)
                     .arg(QString::fromStdString(original.filename().string()),
                          QDir::toNativeSeparators(QtPath(*copy)));
  }
  // config.xml gets a notice but no copy, since the program never writes it.
  if (!config_read)
    problems_ << tr(kConfigUnreadableText).arg(QDir::toNativeSeparators(QtPath(config_file)));
}

// Entry 0 of the string table; when it is empty RunProgram skips the single-instance check.
QString ProgramHost::InstanceName() const { return app_->GetString(0); }

std::optional<bool> ChosenChinese(const std::filesystem::path& data_folder) {
  const std::filesystem::path file = data_folder / kLanguageFileName;
  // Only a plain file is read; anything else means no choice was made.
  if (!os::IsPlainFile(file)) return std::nullopt;
  std::ifstream in(file);
  std::string word;
  in >> word;
  if (word == "cn") return true;
  if (word == "en") return false;
  return std::nullopt;
}

bool RememberLanguage(const std::filesystem::path& data_folder, bool chinese) {
  // With no data folder nothing is written and the caller gets false.
  if (data_folder.empty()) return false;
  return os::WriteFileAtomically(data_folder / kLanguageFileName, chinese ? "cn\n" : "en\n");
}

int RunProgram(const ProgramServices& services, const ProgramOptions& options) {
  // The fonts are read while the package loads and the window is built.
  const ui::FontWarmUp fonts;
  // A screenshot's name is the caller's, given before the folder changes.
  const QString screenshot =
      options.screenshot.isEmpty() ? QString() : QFileInfo(options.screenshot).absoluteFilePath();

  // Start-up goes on without the drivers: only software assignments need them.
  if (services.driver_setup) services.driver_setup(GetVHidev());
  // Nothing may stay pressed from an earlier run.
  GetVHidev().ReleaseAll();

  // Services without a program folder mean a portable layout in the executable's folder.
  const DataFolders folders = services.folders.program.empty()
                                  ? DataFolders::Portable(LocalPath(ExecutableFolder(services.process_info)))
                                  : services.folders;
  // Nothing must land in the program's folder by accident: without a data
  // folder of the user's the program does not start.
  std::string data_error;
  // An unusable layout stops start-up with code 1 before any file is read or the folder changes.
  if (!folders.Usable()) {
    std::cerr << "kbconfig: " << folders.Problem() << std::endl;
    return 1;
  }
  // A data folder that cannot be prepared is only a warning; the program runs without saving.
  if (!PrepareDataFolder(folders, &data_error)) {
    std::cerr << "kbconfig: warning: " << data_error
              << "; macros and assignments will not be saved until the folder can be made" << std::endl;
  }
  QDir::setCurrent(QtPath(folders.program));

  // Ended last: the instance stays the only one until the toolkit is gone.
  std::unique_ptr<SingleInstance> instance;
  // Declared after instance, so it is destroyed first.
  ProgramHost host;
  AppConfig& config = AppConfig::Instance();
  std::string error;
  // A package that cannot be loaded ends the run with code 1.
  if (!host.Start(folders, config, MacroLibrary::Instance(), KeyRecordStore::Instance(), &error)) {
    std::cerr << "kbconfig: " << error << "; reinstall the program so that uires lies beside it" << std::endl;
    return 1;
  }
  if (services.note) services.note(host.Summary());

  // A screenshot is a one-off rendering beside whatever instance runs.
  const QString instance_name = host.InstanceName();
  // A screenshot run, or an empty instance name, skips the check.
  if (screenshot.isEmpty() && !instance_name.isEmpty()) {
    instance = std::make_unique<SingleInstance>(instance_name);
    switch (instance->Acquire()) {
      // This start ends with code 0 and leaves the running instance to show its window.
      case SingleInstance::Outcome::kOtherRunning:
        if (services.note) services.note("another instance runs; it was asked to show its window");
        return 0;
      // The check cannot be made: this start goes on, unseen by later ones.
      case SingleInstance::Outcome::kUnavailable:
        std::cerr << "kbconfig: warning: cannot create the single-instance check "
                  << instance->Place().toStdString() << "; a second start will not find this one" << std::endl;
        break;
      case SingleInstance::Outcome::kFirst: break;
    }
    // Name and note are captured by value; a later start makes this instance show its marked
    // window.
    instance->SetActivateHandler([instance_name, note = services.note] {
      if (ActivateMarkedWindow(instance_name) && note) note("window: shown for a later start");
    });
  }

  // The main window's images decode while the window is made; a second
  // instance, gone above, decodes none.
  host.App().PrefetchLayoutImages(QString::fromLatin1(CMainDlg::kLayout));

  int code = 0;
  bool screenshot_failed = false;
  // Outlives the window, which subscribes to it.
  const std::unique_ptr<os::FocusSource> focus = services.focus_source ? services.focus_source() : nullptr;
  {
    // Fields follow MainDlgContext's order; the empty updater means the one beside the executable.
    MainDlgContext context{services.device,
                           {config.vendor_id(), config.product_id(), config.interface_number(), config.subdevice()},
                           services.filter_driver,
                           services.clock,
                           GetVHidev(),
                           KeyRecordStore::Instance(),
                           MacroLibrary::Instance(),
                           services.processes,
                           services.device_changes,
                           instance_name,
                           QString::fromStdString(config.website()),
                           {},
                           folders.installed,
                           focus.get(),
                           folders.data};
    CMainDlg window(std::move(context));
    // A package without the main layout ends the run with code 1.
    if (!window.Create(QApplication::activeWindow())) {
      std::cerr << "kbconfig: the resource folder has no readable main window layout (LAYOUT:XML_MAINWND); "
                   "reinstall the program"
                << std::endl;
      return 1;
    }
    std::unique_ptr<QObject> attached = services.attach_window ? services.attach_window(window) : nullptr;
    // Initialisation connects, marks keys and creates the sets, so a set can be chosen only after
    // it.
    window.SendMessage(ui::kWmInitDialog);
    if (!options.set.empty() && window.Sets()) {
      // An unknown set name is reported and the window keeps its own choice.
      if (window.Sets()->List().Find(options.set)) window.Sets()->ChooseSet(options.set);
      else std::cerr << "kbconfig: there is no application set " << options.set << "; see kbctl sets" << std::endl;
    }
    // A click on a key of the picture opens the macro dialog for that key.
    std::unique_ptr<keys::AssignmentEditor> assignments;
    // A layout without a picture gets no editor, and clicks on keys do nothing.
    if (CoordButtonImage* picture = window.Picture()) {
      assignments = std::make_unique<keys::AssignmentEditor>(*picture, MacroLibrary::Instance(),
                                                             KeyRecordStore::Instance(), config,
                                                             window.Monitor(), &window);
      // Edits go to the chosen set; the window sends the table of the set
      // that plays.
      assignments->SetChangedHook([&window] { window.OnAssignmentsChanged(); });
      // Adapts the window's hook to the editor, dropping the flags and coordinates.
      window.SetKeyClickHook([editor = assignments.get()](CMainDlg&, int key_id, std::string_view name,
                                                          int phase, unsigned, int, int) {
        return editor->OnKeyClick(key_id, name, phase);
      });
    }
    window.CenterWindow();
    window.SetCoverWatch(services.cover_watch);
    std::unique_ptr<ScreenshotTaker> taker;
    if (!screenshot.isEmpty()) taker = std::make_unique<ScreenshotTaker>(window, screenshot);
    window.ShowWindow(true);
    // Marked only once shown, so a later start can find and show it.
    if (instance) instance->MarkMainWindow(window);
    // Said once, in the window, until the user clicks it away.
    if (!host.Problems().isEmpty()) window.ShowNotice(host.Problems().join(QLatin1Char('\n')), 0);
    // Blocks until the window ends the loop; its code becomes the program's unless the screenshot
    // failed.
    code = host.App().Run(window);
    // Read before the taker is destroyed.
    screenshot_failed = taker && taker->Failed();
    // Teardown order: the taker, whose filter sits on the window, then the attachment, then the
    // hook, so the window holds no editor that is already gone.
    taker.reset();
    attached.reset();
    window.SetKeyClickHook({});
    assignments.reset();
  }
  // A failed screenshot yields 1 whatever the loop returned.
  return screenshot_failed ? 1 : code;
}

}  // namespace kb::app
