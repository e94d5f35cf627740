/*
 * Keeps one running instance per name. The constructor opens or creates a named mutex and records
 * whether it already existed. The first instance tags its main window with a property of that
 * name, so a later start can find that window through ActivateMarkedWindows and bring it forward.
 */
#include "platform/os/windows/win_single_instance.h"

namespace kb::os::win {
namespace {

// Any non-null value: only the property's presence is looked at.
HANDLE const kMarker = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(1));

struct Walk {
  const wchar_t* name;
  std::size_t found = 0;
};

BOOL CALLBACK ActivateIfMarked(HWND window, LPARAM data) {
  auto* walk = reinterpret_cast<Walk*>(data);
  if (::GetPropW(window, walk->name) == nullptr) return TRUE;
  ++walk->found;
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  if (!::IsWindowVisible(window)) ::ShowWindow(window, SW_SHOW);
  ::SetForegroundWindow(window);
  // Returning TRUE keeps the enumeration going, so every marked top-level window is activated and
  // counted, not only the first.
  return TRUE;
}

}  // namespace

SingleInstance::SingleInstance(std::string_view name) : name_(HasNul(name) ? std::wstring() : Widen(name)) {
  if (name_.empty()) return;
  mutex_.reset(::CreateMutexW(nullptr, TRUE, name_.c_str()));
  if (!mutex_) return;
  // Because initial ownership was requested, an existing mutex is still opened but not owned, and
  // GetLastError then reports ERROR_ALREADY_EXISTS.
  outcome_ = ::GetLastError() == ERROR_ALREADY_EXISTS ? Outcome::kOtherRunning : Outcome::kFirst;
}

bool MarkMainWindow(HWND window, std::string_view name) {
  if (name.empty() || HasNul(name)) return false;
  return ::SetPropW(window, Widen(name).c_str(), kMarker) != FALSE;
}

void UnmarkMainWindow(HWND window, std::string_view name) {
  if (name.empty() || HasNul(name)) return;
  ::RemovePropW(window, Widen(name).c_str());
}

std::size_t ActivateMarkedWindows(std::string_view name) {
  if (name.empty() || HasNul(name)) return 0;
  const std::wstring wide = Widen(name);
  Walk walk{wide.c_str()};
  ::EnumWindows(ActivateIfMarked, reinterpret_cast<LPARAM>(&walk));
  return walk.found;
}

}  // namespace kb::os::win
