#include "own_process.h"

#include <gtest/gtest-spi.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "wait_limit.h"

namespace {

// Takes the place of GoogleTest's reporter in the child, whose own output is
// silenced: each failure goes to standard error as it happens.
class PrintingReporter : public testing::ScopedFakeTestPartResultReporter {
 public:
  PrintingReporter() : ScopedFakeTestPartResultReporter(INTERCEPT_ALL_THREADS, &unused_) {}
  void ReportTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed()) return;
    failures_++;
    std::fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() != nullptr ? result.file_name() : "(unknown file)",
                 result.line_number(), result.message());
    std::fflush(stderr);
  }
  int failures() const { return failures_; }

 private:
  testing::TestPartResultArray unused_;
  std::atomic<int> failures_{0};
};

constexpr int CHECKS_FAILED = 1;
constexpr int CHECKS_NEVER_ENDED = 2;

}  // namespace

void runChecksAndExit(const std::function<void()>& checks) {
  // A check that blocks must not leave the parent waiting for ever.
  try {
    std::thread([] {
      std::this_thread::sleep_for(WAIT_LIMIT);
      std::fprintf(stderr, "the checks had not ended after the wait limit\n");
      std::fflush(stderr);
      _exit(CHECKS_NEVER_ENDED);
    }).detach();
  } catch (const std::system_error&) {
  }
  int failures;
  {
    PrintingReporter reporter;
    checks();
    failures = reporter.failures();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Without the static destructors: threads the checks started may still run.
  _exit(failures == 0 ? 0 : CHECKS_FAILED);
}
