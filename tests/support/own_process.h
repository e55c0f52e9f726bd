// Checks of the state a test program has only as it starts, which no test can
// set up again once an earlier test changed it (no engine command thread was
// ever started, say). The checks run in a new process of the test program,
// started anew by GoogleTest's death-test machinery in its threadsafe style
// and running only the current test; the test fails when a check failed
// there, and the output shows each failure of the child.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Runs the checks in the child, prints each failure to standard error (which
// the parent shows), and ends the child: status 0 when every check passed.
[[noreturn]] void runChecksAndExit(const std::function<void()>& checks);

// Everything else of the test runs in the test's own process as usual. The
// checks are a statement or a block; commas are allowed.
#define EXPECT_IN_OWN_PROCESS(...)                                                         \
  do {                                                                                     \
    const auto checksOfTheNewProcess = [&] { __VA_ARGS__; };                               \
    const std::string ownProcessStyle = GTEST_FLAG_GET(death_test_style);                  \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                        \
    EXPECT_EXIT(runChecksAndExit(checksOfTheNewProcess), ::testing::ExitedWithCode(0), "") \
        << "checks failed in a process of their own: their failures are shown above";      \
    GTEST_FLAG_SET(death_test_style, ownProcessStyle);                                     \
  } while (false)
