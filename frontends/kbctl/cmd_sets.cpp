/*
 * Holds two commands over application sets. sets lists, adds and removes entries of appsets.xml in
 * the data folder. focus asks a focus source for the window in front and names the set that
 * applies to it. LoadList is the only reader of the list, and every command stops when it fails,
 * so a list that failed to load is never saved over. add and remove change the list in memory and
 * save it; remove then also deletes the set's record file.
 */
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "app/active_set.h"
#include "cli.h"
#include "data_text.h"
#include "keys/app_sets.h"
#include "platform/os/platform_focus.h"
#include "platform/os/sim/sim_focus_source.h"

namespace kbctl {
namespace {

int Sets(Context& ctx);
int Focus(Context& ctx);

const Command kSets{
    "sets", "list, add and remove the key assignment sets of applications",
    "usage: kbctl sets [list]\n"
    "       kbctl sets add NAME (--exe FILE | --class CLASS) [--title TEXT]\n"
    "       kbctl [--yes] sets remove NAME\n"
    "  An application set holds the key assignments that play while one of its\n"
    "  applications has the focus; record.xml holds those of all other\n"
    "  applications. appsets.xml lists the sets in the order they are tried; each\n"
    "  set's assignments are in records/NAME.xml.\n"
    "  add makes the set NAME, or gives an existing one another application:\n"
    "  --exe names the executable file (\"firefox\", \"game.exe\"), --class the X11\n"
    "  window class, Wayland app id or Windows window class; --title also asks\n"
    "  for a part of the window title. Case does not count.\n"
    "  remove deletes the set and its assignments; it asks first unless --yes.\n"
    "  A running kbconfig reads the list again as soon as it changes.\n",
    Sets};

const Command kFocus{
    "focus", "show the application in front and the key assignment set in effect for it",
    "usage: kbctl focus\n"
    "       kbctl --simulated focus [--exe FILE] [--class CLASS] [--title TEXT]\n"
    "  Asks the desktop which window has the focus (X11, Wayland compositors\n"
    "  that offer it, Windows) and names the set whose assignments play for it.\n"
    "  On KDE Plasma and GNOME on Wayland only the package's script inside the\n"
    "  desktop knows it, and tells one program (kbconfig) as windows change:\n"
    "  kbctl focus cannot ask there.\n"
    "  With --simulated the window in front is the one the options describe.\n",
    Focus};

// The options after the set name: --exe, --class, --title.
std::optional<kb::AppMatch> ParseMatch(const Context& ctx, std::size_t from, std::string* what) {
  kb::AppMatch match;
  for (std::size_t i = from; i < ctx.args.size(); ++i) {
    const std::string& option = ctx.args[i];
    if (i + 1 >= ctx.args.size()) {
      *what = option + " needs a value";
      return std::nullopt;
    }
    const std::string& value = ctx.args[++i];
    if (option == "--exe") match.executable = value;
    else if (option == "--class") match.window_class = value;
    else if (option == "--title") match.title = value;
    else {
      *what = "unknown option " + option;
      return std::nullopt;
    }
  }
  return match;
}

// The list, or nothing (said on stderr) when appsets.xml cannot be read:
// nothing may be saved over it then.
std::optional<kb::AppSetList> LoadList(const Context& ctx, const std::string& command) {
  kb::AppSetList list;
  const std::filesystem::path file = ctx.folders.data / kb::kAppSetsFileName;
  if (!list.Load(file)) {
    ctx.Err() << "kbctl " << command << ": " << file.string()
              << ": cannot be read or is not a list of sets; mend or remove it\n";
    return std::nullopt;
  }
  return list;
}

// Joins the non-empty fields with commas. For example, executable firefox and title Mail give
// "executable firefox, title containing Mail". When every field is empty the result is an empty
// string.
std::string MatchText(const kb::AppMatch& m) {
  std::string text;
  auto add = [&](std::string_view label, const std::string& value) {
    if (value.empty()) return;
    if (!text.empty()) text += ", ";
    text += std::string(label) + " " + value;
  };
  add("executable", m.executable);
  add("class", m.window_class);
  add("title containing", m.title);
  return text;
}

// Unlike MatchText, empty fields are kept here as empty strings.
nlohmann::ordered_json MatchJson(const kb::AppMatch& m) {
  return {{"executable", m.executable}, {"class", m.window_class}, {"title", m.title}};
}

// "12 assigned keys", "no file yet" or "unreadable".
std::string RecordsState(const Context& ctx, const std::string& name, std::optional<std::size_t>* count) {
  // *count is set only when the set's file reads; otherwise it stays empty, and List prints that
  // as JSON null.
  const auto records = kb::app::ReadSetFile(kb::AppSetFile(ctx.folders.data, name));
  if (!records) return "its file cannot be read";
  *count = records->size();
  return std::to_string(records->size()) + " assigned keys";
}

int List(Context& ctx) {
  const auto list = LoadList(ctx, "sets");
  if (!list) return kExitFailed;
  if (ctx.json) {
    nlohmann::ordered_json sets = nlohmann::ordered_json::array();
    for (const kb::AppSet& set : list->Sets()) {
      nlohmann::ordered_json matches = nlohmann::ordered_json::array();
      for (const kb::AppMatch& m : set.matches) matches.push_back(MatchJson(m));
      std::optional<std::size_t> count;
      // Called only for the count; the returned text is not used in JSON.
      RecordsState(ctx, set.name, &count);
      sets.push_back({{"name", set.name},
                      {"file", kb::AppSetFile(ctx.folders.data, set.name).string()},
                      {"records", count ? nlohmann::ordered_json(*count) : nlohmann::ordered_json()},
                      {"matches", matches}});
    }
    PrintJson(ctx.Out(), {{"sets", sets}});
    return kExitOk;
  }
  ctx.Out() << "sets (" << list->Sets().size() << "), tried in this order; all other applications: record.xml\n";
  for (const kb::AppSet& set : list->Sets()) {
    std::optional<std::size_t> count;
    // count is discarded here; only the returned text is printed.
    ctx.Out() << "  " << set.name << "  (" << RecordsState(ctx, set.name, &count) << ")\n";
    for (const kb::AppMatch& m : set.matches) ctx.Out() << "      " << MatchText(m) << "\n";
  }
  return kExitOk;
}

int Add(Context& ctx) {
  if (ctx.args.size() < 2) return UsageError(ctx, kSets, "add needs a NAME");
  const std::string& name = ctx.args[1];
  std::string what;
  const auto match = ParseMatch(ctx, 2, &what);
  if (!match) return UsageError(ctx, kSets, what);
  if (const std::string_view problem = kb::MatchProblem(*match); !problem.empty())
    return UsageError(ctx, kSets, std::string(problem) + " (--exe or --class)");
  auto list = LoadList(ctx, "sets");
  if (!list) return kExitFailed;
  // An existing set only gains another match. A new set goes through Add, which can refuse the
  // name with a SetNameProblem.
  const bool existed = list->Find(name) != nullptr;
  if (existed) {
    list->AddMatch(name, *match);
  } else if (const kb::SetNameProblem problem = list->Add({name, {*match}}); problem != kb::SetNameProblem::kNone) {
    ctx.Err() << "kbctl sets: " << kb::SetNameProblemText(problem) << "\n";
    return kExitFailed;
  }
  // The list is saved only after the in-memory change succeeded; any failure before this point
  // leaves the file untouched.
  if (!list->Save()) {
    ctx.Err() << "kbctl sets: " << list->path().string() << ": cannot be written; nothing was changed\n";
    return kExitFailed;
  }
  if (ctx.json) {
    PrintJson(ctx.Out(), {{"set", name}, {"added", !existed}, {"match", MatchJson(*match)}});
  } else {
    ctx.Out() << (existed ? "set " + name + " also applies to " : "set " + name + " added for ") << MatchText(*match)
              << "\n";
  }
  return kExitOk;
}

// --yes skips the question. Otherwise only y, Y, yes or YES on one input line confirm, and end of
// input refuses. In JSON mode the prompt goes to stderr.
bool Confirmed(Context& ctx, const std::string& name) {
  if (ctx.assume_yes) return true;
  (ctx.json ? ctx.Err() : ctx.Out()) << "Delete the set " << name << " and its key assignments? [y/N] "
                                     << std::flush;
  std::string answer;
  if (!std::getline(*ctx.in, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

int Remove(Context& ctx) {
  if (ctx.args.size() != 2) return UsageError(ctx, kSets, "remove needs one NAME");
  const std::string& name = ctx.args[1];
  auto list = LoadList(ctx, "sets");
  if (!list) return kExitFailed;
  // The name is checked before the prompt, so an unknown set fails without asking.
  if (!list->Find(name)) {
    ctx.Err() << "kbctl sets: there is no set " << name << "\n";
    return kExitFailed;
  }
  if (!Confirmed(ctx, name)) {
    ctx.Err() << "kbctl sets: not confirmed; nothing was removed\n";
    return kExitFailed;
  }
  list->Remove(name);
  if (!list->Save()) {
    ctx.Err() << "kbctl sets: " << list->path().string() << ": cannot be written; nothing was removed\n";
    return kExitFailed;
  }
  // The list no longer names the file: a later set of the same name must
  // not find these assignments.
  std::error_code ec;
  // Errors from the file removal go into ec and are not reported; the command succeeds once the
  // list has been saved.
  std::filesystem::remove(kb::AppSetFile(ctx.folders.data, name), ec);
  if (ctx.json) PrintJson(ctx.Out(), {{"set", name}, {"removed", true}});
  else ctx.Out() << "set " << name << " removed\n";
  return kExitOk;
}

int Sets(Context& ctx) {
  // No argument means list; add and remove read their own arguments from args[1] on.
  if (ctx.args.empty() || ctx.args[0] == "list") {
    if (ctx.args.size() > 1) return UsageError(ctx, kSets, "list takes no arguments");
    return List(ctx);
  }
  if (ctx.args[0] == "add") return Add(ctx);
  if (ctx.args[0] == "remove") return Remove(ctx);
  return UsageError(ctx, kSets, "needs list, add or remove");
}

// The first report of a subscription: the window in front now. Real
// sources report on their own thread.
std::optional<kb::os::FocusedWindow> WindowInFront(kb::os::FocusSource& source) {
  // The callback may run on another thread, so window is guarded by the mutex and only the first
  // report is kept.
  std::mutex mutex;
  std::condition_variable heard;
  std::optional<kb::os::FocusedWindow> window;
  auto subscription = source.Subscribe([&](const kb::os::FocusedWindow& w) {
    std::lock_guard lock(mutex);
    if (!window) window = w;
    heard.notify_all();
  });
  // A source that cannot subscribe gives no window at once, without waiting.
  if (!subscription) return std::nullopt;
  std::unique_lock lock(mutex);
  // The predicate also catches a report that arrived before the wait began, and it ignores
  // spurious wakeups. After two seconds with no report, the empty window is returned.
  heard.wait_for(lock, std::chrono::seconds(2), [&] { return window.has_value(); });
  return window;
}

int Focus(Context& ctx) {
  // simulated is the default source. platform owns the real source only outside --simulated, and
  // source points at whichever one is used.
  kb::os::sim::SimFocusSource simulated;
  std::unique_ptr<kb::os::FocusSource> platform;
  kb::os::FocusSource* source = &simulated;
  if (ctx.simulated) {
    std::string what;
    const auto match = ParseMatch(ctx, 0, &what);
    if (!match) return UsageError(ctx, kFocus, what);
    // The parsed fields become the simulated window's executable, class and title, in that order.
    simulated.Focus({match->executable, match->window_class, match->title});
  } else {
    if (!ctx.args.empty()) return UsageError(ctx, kFocus, "the window is given only with --simulated");
    // The platform may offer no source; source is checked for null before WindowInFront is called.
    platform = kb::os::PlatformFocusSource();
    source = platform.get();
  }
  // The list is loaded before the window is asked for, so an unreadable list fails first.
  const auto list = LoadList(ctx, "focus");
  if (!list) return kExitFailed;
  const std::optional<kb::os::FocusedWindow> window = source ? WindowInFront(*source) : std::nullopt;
  if (!window) {
    ctx.Err() << "kbctl focus: this session offers no way to tell the window in front; the assignments of "
                 "record.xml play everywhere\n";
    return kExitFailed;
  }
  // SetFor chooses from the list the set whose matches fit the window; null means none applies and
  // record.xml is in effect.
  const kb::AppSet* set = list->SetFor(*window);
  if (ctx.json) {
    // set is JSON null when no set applies.
    PrintJson(ctx.Out(), {{"source", std::string(source->Name())},
                          {"executable", window->executable},
                          {"class", window->window_class},
                          {"title", window->title},
                          {"set", set ? nlohmann::ordered_json(set->name) : nlohmann::ordered_json()}});
    return kExitOk;
  }
  // An empty executable or class prints as unknown; the title is printed as it is, even when
  // empty.
  ctx.Out() << "in front (" << source->Name() << "): executable " << (window->executable.empty() ? "unknown" : window->executable)
            << ", class " << (window->window_class.empty() ? "unknown" : window->window_class) << ", title \""
            << window->title << "\"\n";
  ctx.Out() << "set in effect: " << (set ? set->name : std::string("all other applications (record.xml)")) << "\n";
  return kExitOk;
}

}  // namespace
KBCTL_REGISTER(kSets);
KBCTL_REGISTER(kFocus);
}  // namespace kbctl
