/*
 * Lets the test program act as a child of its own tests. RunChildRole reads the role from the
 * environment and runs one role function. Each role talks to the parent through a named mutex,
 * event or semaphore, whose names the parent passes in environment variables. Each role ends with
 * an exit code that the parent reads with WaitForExit, and each failing step has its own small
 * code. StartChild sets those variables through ScopedEnvironment only for the length of
 * CreateProcessW.
 */
#include "platform/windows/child_roles.h"

#include <atomic>
#include <fstream>
#include <string>

#include "platform/os/atomic_file.h"
#include "platform/os/windows/win_single_instance.h"

namespace kb::test {
namespace {

using os::win::UniqueHandle;

// Opens an event the parent made, asking only to set it and wait on it. The handle is empty when
// no event has that name.
UniqueHandle OpenEvent(const std::wstring& name) {
  return UniqueHandle(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str()));
}

// Takes the gate mutex and says so; releases it when told, saying so
// first. With `abandon`, ends holding it.
int HoldGate(bool abandon) {
  UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, Variable(L"KB_GATE").c_str()));
  UniqueHandle ready = OpenEvent(Variable(L"KB_READY"));
  if (!mutex || !ready) return 2;
  // Only a plain acquisition counts; any other result, an abandoned mutex included, ends the role
  // with 3.
  if (::WaitForSingleObject(mutex.get(), INFINITE) != WAIT_OBJECT_0) return 3;
  ::SetEvent(ready.get());
  // Here the mutex is still owned when the role returns, so when the process ends Windows marks it
  // abandoned for the next waiter.
  if (abandon) return 0;
  // KB_RELEASED is set before ReleaseMutex, so the parent hears of the release before the mutex is
  // free.
  UniqueHandle release = OpenEvent(Variable(L"KB_RELEASE"));
  UniqueHandle released = OpenEvent(Variable(L"KB_RELEASED"));
  if (!release || !released) return 4;
  ::WaitForSingleObject(release.get(), INFINITE);
  ::SetEvent(released.get());
  ::ReleaseMutex(mutex.get());
  return 0;
}

// Writes the command line it was started with, as the system handed it
// over, and ends with the exit code it is told.
int Probe() {
  const std::string line = os::win::Narrow(::GetCommandLineW());
  std::ofstream out(std::filesystem::path(Variable(L"KB_OUT")), std::ios::binary);
  out << line;
  out.close();
  // A failed write or close leaves the stream failed, and the role returns 2 instead of the code
  // it was told; std::stoi throws when KB_EXIT is not a number.
  return out ? std::stoi(Variable(L"KB_EXIT")) : 2;
}

// Saves the versions in turn for ever, counting each finished save on a
// semaphore.
int SaveForever() {
  const std::filesystem::path file(Variable(L"KB_FILE"));
  UniqueHandle saved(::OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, Variable(L"KB_SAVED").c_str()));
  if (!saved) return 2;
  std::string versions[kSaveVersions];
  for (int v = 0; v < kSaveVersions; ++v) versions[v] = SaveVersion(v);
  // n starts at 1, so the first save writes version 1, unlike the version 0 the parent wrote
  // first, then 2, 0, 1 and so on. The semaphore is released only after a save returns true, and
  // the loop ends only on a failed save, otherwise by TerminateProcess.
  for (int n = 1;; ++n) {
    if (!os::WriteFileAtomically(file, versions[n % kSaveVersions])) return 3;
    ::ReleaseSemaphore(saved.get(), 1, nullptr);
  }
}

// Ends the message loop on the first position change that leaves the window visible and not
// minimised.
LRESULT CALLBACK FirstInstanceWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_WINDOWPOSCHANGED && ::IsWindowVisible(window) && !::IsIconic(window)) {
    ::PostQuitMessage(0);
  }
  return ::DefWindowProcW(window, message, w, l);
}

// The first instance: owns the name, marks a hidden (or minimised) window
// with it, says it is ready and runs until the window is shown restored.
int FirstInstance() {
  const std::string name = os::win::Narrow(Variable(L"KB_NAME"));
  os::win::SingleInstance instance(name);
  if (instance.outcome() != os::win::SingleInstance::Outcome::kFirst) return 2;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = FirstInstanceWindow;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"kbtest-first-instance";
  if (!::RegisterClassW(&window_class)) return 3;
  // Without WS_VISIBLE the window starts hidden; KB_MINIMISED=1 shows it minimised without
  // activating it.
  HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"first instance", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) return 4;
  if (Variable(L"KB_MINIMISED") == L"1") ::ShowWindow(window, SW_SHOWMINNOACTIVE);
  // The window is marked before the ready event is set, so an instance started after ready can
  // find it.
  if (!os::win::MarkMainWindow(window, name)) return 5;
  UniqueHandle ready = OpenEvent(Variable(L"KB_READY"));
  if (!ready) return 6;
  ::SetEvent(ready.get());
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // Checked again after the loop, which any WM_QUIT ends: only a visible, restored window gives 0,
  // otherwise 7.
  const bool shown = ::IsWindowVisible(window) && !::IsIconic(window);
  ::DestroyWindow(window);
  return shown ? 0 : 7;
}

// Two windows of classes of their own ("KbFocusOne", "KbFocusTwo"),
// shown; says so, then serves them until told to end. Made in a process
// started after the parent's focus hook, whose threads Wine tells of it.
int FocusWindows() {
  const struct {
    const wchar_t* window_class;
    const wchar_t* title;
  } windows[] = {{L"KbFocusOne", L"Eins \u00fcber"}, {L"KbFocusTwo", L"Zwei"}};
  for (const auto& w : windows) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = w.window_class;
    if (!::RegisterClassW(&window_class)) return 2;
    HWND window = ::CreateWindowExW(0, w.window_class, w.title, WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                    nullptr, window_class.hInstance, nullptr);
    if (!window) return 3;
    ::ShowWindow(window, SW_SHOWNORMAL);
  }
  UniqueHandle ready = OpenEvent(Variable(L"KB_READY"));
  UniqueHandle done = OpenEvent(Variable(L"KB_DONE"));
  if (!ready || !done) return 4;
  ::SetEvent(ready.get());
  HANDLE wait = done.get();
  for (;;) {
    // WAIT_OBJECT_0 means KB_DONE was set. WAIT_OBJECT_0 + 1 means input is queued; it is drained
    // before waiting again, which keeps both windows served. Anything else ends with 5.
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &wait, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) return 0;
    if (woke != WAIT_OBJECT_0 + 1) return 5;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
}

}  // namespace

std::wstring Variable(const wchar_t* name) {
  std::wstring buffer(32768, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A return of 0 means the variable is unset or empty. A length at least the buffer size is the
  // size needed, not a copy. Both give "".
  if (length == 0 || length >= buffer.size()) return {};
  buffer.resize(length);
  return buffer;
}

std::optional<int> RunChildRole() {
  const std::wstring role = Variable(kChildRoleVariable);
  if (role.empty()) return std::nullopt;
  if (role == L"hold-gate") return HoldGate(false);
  if (role == L"abandon-gate") return HoldGate(true);
  if (role == L"probe") return Probe();
  if (role == L"saver") return SaveForever();
  if (role == L"first-instance") return FirstInstance();
  if (role == L"focus-windows") return FocusWindows();
  // A set but unknown role ends with 100, apart from the roles' own codes.
  return 100;
}

std::filesystem::path ThisProgram() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // On failure GetModuleFileNameW returns 0, leaving an empty path.
  buffer.resize(length);
  return buffer;
}

std::wstring UniqueName(std::wstring_view what) {
  // The process id keeps concurrent test runs apart, and the atomic counter keeps calls within one
  // run apart; for example, "kbtest-saved-<pid>-1".
  static std::atomic<int> counter{0};
  return L"kbtest-" + std::wstring(what) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter);
}

ScopedEnvironment::ScopedEnvironment(std::map<std::wstring, std::wstring> variables)
    : variables_(std::move(variables)) {
  for (const auto& [name, value] : variables_) ::SetEnvironmentVariableW(name.c_str(), value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  // A null value deletes the variable; any value it had before the constructor is not restored.
  for (const auto& [name, value] : variables_) ::SetEnvironmentVariableW(name.c_str(), nullptr);
}

UniqueHandle StartChild(const std::wstring& role, const std::map<std::wstring, std::wstring>& variables) {
  auto all = variables;
  // The role replaces any KB_TEST_CHILD that `variables` holds.
  all[kChildRoleVariable] = role;
  ScopedEnvironment environment(std::move(all));
  const std::wstring program = ThisProgram().wstring();
  // The command line is only the quoted path; everything else reaches the child through its
  // environment.
  std::wstring line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  // A null environment makes the child inherit this process's environment, variables included;
  // `environment` removes them again when StartChild returns.
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &created)) {
    return {};
  }
  ::CloseHandle(created.hThread);
  return UniqueHandle(created.hProcess);
}

std::optional<std::uint32_t> WaitForExit(HANDLE process, int seconds) {
  // On timeout the child is killed with 99 and waited for, so it does not outlive the call.
  if (::WaitForSingleObject(process, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process, 99);
    ::WaitForSingleObject(process, INFINITE);
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return code;
}

std::string SaveVersion(int version) {
  std::string text = "version " + std::to_string(version) + "\n";
  // 2 << 20 is 2 MiB of one letter, 'a' + version, after the line "version N\n".
  text.append(std::size_t{2} << 20, static_cast<char>('a' + version));
  return text;
}

}  // namespace kb::test
