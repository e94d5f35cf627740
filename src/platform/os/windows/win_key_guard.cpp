/*
 * Keeps a separate watcher process that releases input this program left held if it dies. The
 * KeyGuard constructor creates an unnamed shared section and starts the guard program with
 * inheritable handles to it and to this process, passed as decimal numbers. Record overwrites the
 * section with the held state before each change is typed. In the guard, RunKeyGuard parses those
 * numbers, waits on the process handle, then turns the last snapshot into releases sent through
 * SendInput.
 */
#include "platform/os/windows/win_key_guard.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/os/windows/win_sendinput_keyboard.h"

namespace kb::os::win {
namespace {

// What the guard reads: the keys of page 7 as a bitmap, the consumer and
// system-control usages and the mouse buttons that are down.
struct HeldState {
  // One bit per page-7 usage, 256 bits in all: usage u sits in byte u >> 3 at bit u & 7.
  std::uint8_t keys[32];
  std::uint16_t consumer;
  std::uint16_t system;
  std::uint8_t buttons;
};

// Releases come in this order: keys by ascending usage, mouse buttons 0 to 7, consumer, then
// system; for example keys[3] == 0x40 gives one key release for usage 30.
std::vector<VirtualChange> ReleasesOf(const HeldState& held) {
  std::vector<VirtualChange> changes;
  for (unsigned usage = 0; usage < 256; ++usage) {
    if ((held.keys[usage >> 3] >> (usage & 7)) & 1) {
      changes.push_back({VirtualChange::Kind::kKey, static_cast<std::uint16_t>(usage), false});
    }
  }
  for (unsigned button = 0; button < 8; ++button) {
    if ((held.buttons >> button) & 1) {
      changes.push_back({VirtualChange::Kind::kMouseButton, static_cast<std::uint16_t>(button), false});
    }
  }
  if (held.consumer != 0) changes.push_back({VirtualChange::Kind::kConsumer, held.consumer, false});
  if (held.system != 0) changes.push_back({VirtualChange::Kind::kSystem, held.system, false});
  return changes;
}

}  // namespace

std::filesystem::path KeyGuardBesideExecutable() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A zero length, or one that fills the buffer (a cut path), gives an empty path, which KeyGuard
  // takes as no guard; so does a missing guard file or a folder of that name.
  if (length == 0 || length >= buffer.size()) return {};
  buffer.resize(length);
  std::filesystem::path guard = std::filesystem::path(buffer).parent_path() / kKeyGuardProgram;
  const DWORD attributes = ::GetFileAttributesW(guard.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return guard;
}

KeyGuard::KeyGuard(const std::filesystem::path& program) {
  if (program.empty()) return;
  // The guard inherits the mapping and a handle to this process (a name
  // could be taken by anyone first); the list keeps every other
  // inheritable handle at home.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  mapping_ = UniqueHandle(
      ::CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0, sizeof(HeldState), nullptr));
  // Any failure from here on leaves process_ empty, so Active() is false; Record still writes
  // whenever the view was mapped.
  if (!mapping_) return;
  view_ = ::MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, sizeof(HeldState));
  if (view_ == nullptr) return;
  std::memset(view_, 0, sizeof(HeldState));
  // The guard waits on this handle to the program, not on its id, which
  // another process could have by then.
  HANDLE self = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self, SYNCHRONIZE,
                         TRUE, 0)) {
    return;
  }
  // owner need only outlive CreateProcessW, which is when the child gets its own copy of each
  // inherited handle, at the same value.
  const UniqueHandle owner(self);
  std::wstring line = L"\"" + program.wstring() + L"\" " +
                      std::to_wstring(reinterpret_cast<std::uintptr_t>(owner.get())) + L" " +
                      std::to_wstring(reinterpret_cast<std::uintptr_t>(mapping_.get()));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  HANDLE inherited[2] = {owner.get(), mapping_.get()};
  // The first call only reports the size needed; if the list cannot be built, the process is
  // started without it.
  if (!storage.empty() && ::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    if (::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                    nullptr, nullptr)) {
      startup.lpAttributeList = attributes;
    }
  }
  PROCESS_INFORMATION created{};
  const DWORD flags = CREATE_NO_WINDOW | (startup.lpAttributeList != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                        &startup.StartupInfo, &created);
  if (startup.lpAttributeList != nullptr) ::DeleteProcThreadAttributeList(attributes);
  if (!started) return;
  ::CloseHandle(created.hThread);
  process_ = UniqueHandle(created.hProcess);
}

KeyGuard::~KeyGuard() {
  // Killing the guard before it sees this process end keeps it from sending releases after a
  // normal shutdown.
  if (process_) {
    ::TerminateProcess(process_.get(), 0);
    ::WaitForSingleObject(process_.get(), INFINITE);
  }
  if (view_ != nullptr) ::UnmapViewOfFile(view_);
}

void KeyGuard::Record(const VirtualOutputDecoder& held) {
  if (view_ == nullptr) return;
  HeldState state{};
  for (unsigned usage = 0; usage < 256; ++usage) {
    if (held.Keys().test(usage)) state.keys[usage >> 3] = static_cast<std::uint8_t>(state.keys[usage >> 3] | (1u << (usage & 7)));
  }
  state.consumer = held.ConsumerUsage();
  state.system = held.SystemUsage();
  state.buttons = held.MouseButtons();
  // Each call overwrites the whole snapshot; the guard reads it only once this process has ended.
  std::memcpy(view_, &state, sizeof state);
}

int RunKeyGuard(std::wstring_view arguments) {
  const std::wstring text(arguments);
  wchar_t* end = nullptr;
  const unsigned long long owner_value = std::wcstoull(text.c_str(), &end, 10);
  // Expects exactly two nonzero decimal numbers separated by one space, with nothing after them;
  // anything else returns 2 before any wait.
  if (end == nullptr || owner_value == 0 || *end != L' ') return 2;
  const unsigned long long mapping_value = std::wcstoull(end + 1, &end, 10);
  if (mapping_value == 0 || *end != L'\0') return 2;
  UniqueHandle owner(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(owner_value)));
  UniqueHandle mapping(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(mapping_value)));
  if (!owner || !mapping) return 2;
  const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(HeldState));
  if (view == nullptr) return 2;
  ::WaitForSingleObject(owner.get(), INFINITE);
  HeldState held;
  std::memcpy(&held, view, sizeof held);
  ::UnmapViewOfFile(view);
  // Releases whatever the last snapshot held; an all-clear snapshot sends nothing and still
  // returns 0.
  std::vector<INPUT> inputs = InputsOf(ReleasesOf(held));
  if (!inputs.empty()) ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  return 0;
}

}  // namespace kb::os::win
