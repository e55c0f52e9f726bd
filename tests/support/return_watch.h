// A limit for calls that block until an event a fault may never bring (a
// think that waits for its alarm, stop or ponder hit, a split's join): the
// call keeps its own thread, and a watcher ends the program, naming what did
// not return, once the wait limit has passed. Failing beats hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "wait_limit.h"

class ReturnWatch {
 public:
  explicit ReturnWatch(std::string what, std::chrono::milliseconds limit = WAIT_LIMIT);
  ~ReturnWatch();  // the call returned: the watcher goes
  ReturnWatch(const ReturnWatch&) = delete;
  ReturnWatch& operator=(const ReturnWatch&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable returned_;
  bool done_ = false;
  std::thread watcher_;
};
