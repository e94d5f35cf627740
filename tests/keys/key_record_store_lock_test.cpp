#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "keys/key_record_store.h"

namespace kb {
namespace {

// A one-shot event for handing control between threads.
class Event {
 public:
  void Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

KeyRecord Record(KeyCode code) { return {code, 0, 8, 1, "k", "g", {{code, 1, 0, "k"}}}; }

// The key event thread's scan must see one consistent list: a change from the
// UI thread waits until the whole scan is over.
TEST(KeyRecordStoreLock, ChangesWaitForTheWholeScan) {
  KeyRecordStore store;
  for (KeyCode code : {1u, 2u, 3u}) store.AddOrReplace(Record(code));

  Event scan_started;
  Event changer_calling;
  std::atomic<bool> change_done{false};
  bool change_seen_during_scan = false;
  std::vector<KeyCode> scanned;

  std::thread scanner([&] {
    store.ForEach([&](const KeyRecord& record) {
      if (record.code == 1) {
        scan_started.Set();
        changer_calling.Wait();
        // Give the changer every chance to get through a missing lock.
        for (int i = 0; i < 2000 && !change_done; ++i) std::this_thread::yield();
      }
      change_seen_during_scan = change_seen_during_scan || change_done.load();
      scanned.push_back(record.code);
    });
  });
  std::thread changer([&] {
    scan_started.Wait();
    changer_calling.Set();
    store.Remove(2);
    change_done = true;
  });
  scanner.join();
  changer.join();

  EXPECT_FALSE(change_seen_during_scan);
  EXPECT_EQ(scanned, (std::vector<KeyCode>{1, 2, 3}));
  EXPECT_FALSE(store.Find(2));
}

// Scans, changes and saves from two threads at once (run under the thread
// sanitizer to check every access is guarded).
TEST(KeyRecordStoreLock, ConcurrentScansChangesAndSerialisationAreSafe) {
  KeyRecordStore store;
  std::atomic<bool> stop{false};
  std::thread scanner([&] {
    while (!stop) {
      std::size_t items = 0;
      store.ForEach([&](const KeyRecord& r) { items += r.items.size(); });
      (void)store.Find(5);
    }
  });
  for (KeyCode code = 0; code < 500; ++code) {
    store.AddOrReplace(Record(code % 20));
    if (code % 7 == 0) store.Remove(code % 20);
    if (code % 50 == 0) (void)store.ToText();
  }
  stop = true;
  scanner.join();
  EXPECT_LE(store.Count(), 20u);
}

}  // namespace
}  // namespace kb
