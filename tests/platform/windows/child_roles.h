#pragma once
// The test program is also the child process of its own tests: started
// with KB_TEST_CHILD set in its environment, it plays that role instead of
// running tests. The environment carries the role because a child started
// as the device console gets the console's command line, not ours.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/os/windows/win_text.h"

namespace kb::test {

inline constexpr wchar_t kChildRoleVariable[] = L"KB_TEST_CHILD";

// The role's exit code; nullopt when no role is set (run the tests).
std::optional<int> RunChildRole();

// This test program's own path.
std::filesystem::path ThisProgram();

// A name no other run of the tests uses, for mutexes, events and pipes.
std::wstring UniqueName(std::wstring_view what);

// Starts this program as a child in `role`, with `variables` added to its
// environment; the process handle, or none when it could not start.
os::win::UniqueHandle StartChild(const std::wstring& role, const std::map<std::wstring, std::wstring>& variables);

// Sets environment variables for the lifetime of the object, then removes
// them.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::map<std::wstring, std::wstring> variables);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::map<std::wstring, std::wstring> variables_;
};

// Waits at most `seconds` for `process` to end and returns its exit code;
// nullopt (after ending it) when it did not end in time. The limit only
// turns a hang into a failure.
std::optional<std::uint32_t> WaitForExit(HANDLE process, int seconds = 60);

// The versions of a data file that the killed saver writes in turn: big
// enough that a write takes a while, no two alike past the first line.
std::string SaveVersion(int version);
inline constexpr int kSaveVersions = 3;

// Reads an environment variable ("" when unset).
std::wstring Variable(const wchar_t* name);

}  // namespace kb::test
