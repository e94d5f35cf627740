#include "playback/playback_engine.h"

#include "contracts/filter_protocol.h"
#include "playback/playback_decision.h"
#include "playback/playback_pass.h"

namespace kb {

namespace {
// The current record rides on the worker as its parameter: the pass finds
// it through the thread it is handed, and the key event handler through
// the same worker.
KeyRecord& CurrentOf(IEasyThread& thread) { return *static_cast<KeyRecord*>(thread.Param()); }
}  // namespace

PlaybackEngine::PlaybackEngine(const KeyRecordStore& store, VHidev& keyboard, os::Clock& clock,
                               WorkerLauncher& launcher)
    : store_(store), keyboard_(keyboard), thread_(clock, launcher) {
  thread_.SetCallback(std::make_unique<EasyThread::Callback<PlaybackEngine>>(&PlaybackEngine::Pass));
  thread_.SetParam(&current_, 0);
}

PlaybackEngine::~PlaybackEngine() { Stop(); }

int PlaybackEngine::Pass(IEasyThread& thread) { return PlaybackPass(thread, CurrentOf(thread), keyboard_); }

int PlaybackEngine::OnKeyEvent(std::uint16_t page, std::uint16_t usage, bool pressed) {
  const KeyCode key = MakeKeyCode(page, usage);
  std::lock_guard control(control_lock_);
  CurrentPlay current;
  {
    EasyThreadLock lock(thread_);
    const KeyRecord& record = CurrentOf(thread_);
    current = {record.code, record.play};
  }
  switch (RuleOfCurrent(current, key, pressed)) {
    case CurrentRule::kStop:
      StopPlayback();
      return 0;
    case CurrentRule::kStopAndClear: {
      StopPlayback();
      EasyThreadLock lock(thread_);
      CurrentOf(thread_).play = 0;
      return 0;
    }
    case CurrentRule::kSwallow:
      return 0;
    case CurrentRule::kNone:
      break;
  }
  // An unnamed key has no records: it only stops what the current record's
  // mode lets another key stop. (No record may claim it by its code.)
  if (IsAnonymousKey(key)) return 0;
  std::vector<KeyRecord> records;
  store_.ForEach([&](const KeyRecord& record) {
    if (record.code == key) records.push_back(record);
  });
  KeyEventPlan plan = PlanKeyEvent(records, pressed);
  Forward(key, plan.forwarded, pressed);
  if (plan.start) {
    thread_.Stop();
    {
      EasyThreadLock lock(thread_);
      CurrentOf(thread_) = std::move(*plan.start);
    }
    if (thread_.Start(this) != 0) {
      // Nothing will play the copy; kept, it would make the key's next
      // press a stop of playback that never ran.
      EasyThreadLock lock(thread_);
      CurrentOf(thread_).code = 0;
    }
  }
  return 0;
}

void PlaybackEngine::StopPlayback() {
  thread_.Stop();
  // The worker has ended. A pass that ran cleared the code itself; one that
  // was stopped before its first pass did not, and a code left set would
  // make the key's next press a stop of nothing, for good.
  EasyThreadLock lock(thread_);
  CurrentOf(thread_).code = 0;
}

void PlaybackEngine::Forward(KeyCode key, const std::vector<KeyCode>& targets, bool pressed) {
  std::set<KeyCode> sending(targets.begin(), targets.end());
  // The keys are sent under the lock: a ReleaseForwardedKeys from another
  // thread must not slip in between the bookkeeping and the press, or the
  // press would land after the release and stay down.
  std::lock_guard lock(forwarded_lock_);
  if (pressed && !targets.empty()) {
    forwarded_[key].insert(targets.begin(), targets.end());
  } else if (!pressed) {
    // What this key held down goes up with it, whatever its record says now.
    if (auto held = forwarded_.extract(key)) sending.merge(held.mapped());
  }
  for (KeyCode target : sending) keyboard_.SendKey(UsagePage(target), UsageId(target), pressed);
}

void PlaybackEngine::ReleaseForwardedKeys() {
  std::lock_guard lock(forwarded_lock_);
  std::set<KeyCode> held;
  for (auto& [key, targets] : forwarded_) held.merge(targets);
  forwarded_.clear();
  for (KeyCode target : held) keyboard_.SendKey(UsagePage(target), UsageId(target), false);
}

void PlaybackEngine::StopAndChange(const std::function<void()>& change) {
  std::lock_guard control(control_lock_);
  StopPlayback();
  change();
}

void PlaybackEngine::Stop() {
  {
    std::lock_guard control(control_lock_);
    StopPlayback();
  }
  ReleaseForwardedKeys();
}

bool PlaybackEngine::Playing() {
  EasyThreadLock lock(thread_);
  const KeyRecord& record = CurrentOf(thread_);
  return record.code != 0 && PassCount(record.play, record.repeat) != 0;
}

KeyRecord PlaybackEngine::CurrentRecord() {
  EasyThreadLock lock(thread_);
  return CurrentOf(thread_);
}

}  // namespace kb
