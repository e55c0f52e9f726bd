#include "platform.h"

#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <cassert>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

// Directory of the running executable with a trailing slash, or empty when
// /proc/self/exe cannot be read (the loader's own search then applies).
std::string executableDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  std::string text(path);
  size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

using TimerClock = std::chrono::steady_clock;

struct OneShot {
  bool armed = false;
  TimerClock::time_point due{};
  TimerCallback callback = nullptr;
};

// Never destroyed: the timer thread waits on it until the process ends.
struct TimerService {
  std::mutex mutex;
  std::condition_variable changed;   // wakes the thread: a slot was armed or disarmed
  std::condition_variable returned;  // wakes cancellers: a callback has returned
  OneShot slots[TIMER_SLOT_COUNT];
  int runningSlot = -1;
  bool started = false;
  std::thread::id threadId;
};
TimerService& timers = *new TimerService;

// The armed slot due first, or -1.
int nextDueSlot() {
  int next = -1;
  for (int slot = 0; slot < TIMER_SLOT_COUNT; slot++) {
    const OneShot& t = timers.slots[slot];
    if (t.armed && (next < 0 || t.due < timers.slots[next].due)) next = slot;
  }
  return next;
}

// The lock is dropped around each callback, so that callbacks can arm and
// cancel timers and cancellers can wait for them.
[[noreturn]] void timerThreadMain() {
  std::unique_lock<std::mutex> lock(timers.mutex);
  for (;;) {
    int slot = nextDueSlot();
    if (slot < 0) {
      timers.changed.wait(lock);
      continue;
    }
    OneShot& t = timers.slots[slot];
    if (TimerClock::now() < t.due) {
      timers.changed.wait_until(lock, t.due);
      continue;
    }
    t.armed = false;
    TimerCallback callback = t.callback;
    timers.runningSlot = slot;
    lock.unlock();
    callback();
    lock.lock();
    timers.runningSlot = -1;
    timers.returned.notify_all();
  }
}

// With the lock held: disarms the slot and lets a running callback of it
// finish, unless this is the timer thread running it; the callback may have
// armed the slot again, so it is disarmed once more.
void disarm(std::unique_lock<std::mutex>& lock, int slot) {
  timers.slots[slot].armed = false;
  bool onTimerThread = timers.started && std::this_thread::get_id() == timers.threadId;
  if (!onTimerThread) timers.returned.wait(lock, [slot] { return timers.runningSlot != slot; });
  timers.slots[slot].armed = false;
  timers.changed.notify_one();
}

bool startTimerThread() {
  if (timers.started) return true;
  try {
    std::thread thread(timerThreadMain);
    timers.threadId = thread.get_id();
    thread.detach();
  } catch (const std::system_error&) {
    return false;
  }
  timers.started = true;
  return true;
}

}  // namespace

void* loadEngineLibrary() {
  std::string path = executableDirectory() + ENGINE_LIBRARY_NAME;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

EngineInitFn findEngineInit(void* library) {
  return reinterpret_cast<EngineInitFn>(dlsym(library, "EngineInit"));
}

int countProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = 0;
  for (int cpu = 0; cpu < MAX_COUNTED_CPUS; cpu++) count += CPU_ISSET(cpu, &set) ? 1 : 0;
  return count > 0 ? count : 1;
}

bool armTimer(int slot, int ms, TimerCallback callback) {
  assert(slot >= 0 && slot < TIMER_SLOT_COUNT && callback != nullptr);
  std::unique_lock<std::mutex> lock(timers.mutex);
  disarm(lock, slot);
  if (!startTimerThread()) return false;
  timers.slots[slot] = {true, TimerClock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0), callback};
  timers.changed.notify_one();
  return true;
}

void cancelTimer(int slot) {
  assert(slot >= 0 && slot < TIMER_SLOT_COUNT);
  std::unique_lock<std::mutex> lock(timers.mutex);
  disarm(lock, slot);
}

bool timerArmed(int slot) {
  std::lock_guard<std::mutex> lock(timers.mutex);
  return timers.slots[slot].armed;
}
