/*
 * The watcher waits on the condition for up to the limit. The destructor sets done under the lock
 * and notifies, which ends the wait when the call has returned. Otherwise the program aborts,
 * naming the call.
 */
#include "return_watch.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

// watcher_ is declared last, so the mutex, condition and flag exist before its thread starts.
ReturnWatch::ReturnWatch(std::string what, std::chrono::milliseconds limit)
    : watcher_([this, what = std::move(what), limit] {
        std::unique_lock lock(mutex_);
        if (returned_.wait_for(lock, limit, [this] { return done_; })) return;
        std::fprintf(stderr, "%s did not return within %lld ms: the program ends here\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
      }) {}

ReturnWatch::~ReturnWatch() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  returned_.notify_all();
  watcher_.join();
}
