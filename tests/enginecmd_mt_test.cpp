// The engine command thread's hand-over, driven against a fake engine table.
// Each test runs in a process of its own, so each starts with no engine thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "enginecmd.h"
#include "idle_engine.h"
#include "options.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::mutex callsMutex;
std::vector<std::string> calls;
EngineOptions sentOptions;
std::atomic<int> stopCalls{0};

void note(const std::string& call) {
  std::lock_guard<std::mutex> lock(callsMutex);
  calls.push_back(call);
}

int fakeSetOptions(const EngineOptions* o) {
  sentOptions = *o;
  note("setOptions");
  return 0;
}
void fakeGetOptions(EngineOptions* out) {
  for (int i = 0; i < ENGINE_OPTION_COUNT; i++) optionFields(out)[i] = 1000 + i;
  note("getOptions");
}
uint32_t fakeInitialize(uint32_t bytes, int men) {
  note("initialize " + std::to_string(bytes) + " " + std::to_string(men));
  return bytes;
}
int fakeStop() {
  stopCalls++;
  return 1;
}

void installFakeEngine() {
  setOfflineOptions();
  engineOps = idleEngineOps();
  engineOps.setOptions = fakeSetOptions;
  engineOps.getOptions = fakeGetOptions;
  engineOps.initialize = fakeInitialize;
  engineOps.stop = fakeStop;
}

}  // namespace

TEST(EngineCommand, WithoutTheThreadCommandsAreDropped) {
  installFakeEngine();
  EXPECT_FALSE(engineThreadRunning());
  EXPECT_FALSE(sendEngineCommand("waitforidle"));
  EXPECT_FALSE(sendEngineCommand("waitforidle"));  // would block if the first had taken the slot
  requestStop();
  EXPECT_EQ(stopCalls, 0);
}

TEST(EngineCommand, AMissingSlotFailsTheStart) {
  installFakeEngine();
  engineOps.think = nullptr;
  EXPECT_FALSE(startEngine());
  EXPECT_FALSE(engineThreadRunning());
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(sendEngineCommand("waitforidle"));
}

TEST(EngineCommand, StartReadsTheEngineOptionsThenInitialisesFromTheOptions) {
  installFakeEngine();
  ASSERT_TRUE(startEngine());
  EXPECT_TRUE(engineThreadRunning());
  std::lock_guard<std::mutex> lock(callsMutex);
  EXPECT_EQ(calls, (std::vector<std::string>{"getOptions", "initialize 16777216 0", "setOptions"}));
  // The engine's own values stay, but for those the options set.
  EngineOptions expected;
  for (int i = 0; i < ENGINE_OPTION_COUNT; i++) optionFields(&expected)[i] = 1000 + i;
  expected.threads = optionNumber("Threads");
  expected.contempt = 0;
  expected.clearHashEachSearch = 0;
  expected.maxDepth = 60;
  for (int i = 0; i < ENGINE_OPTION_COUNT; i++) EXPECT_EQ(optionFields(&sentOptions)[i], optionFields(&expected)[i]) << i;
}

TEST(EngineCommand, BadCommandsReportInternalErrorAndFreeTheSlot) {
  installFakeEngine();
  ASSERT_TRUE(startEngine());
  CaptureStdout();
  EXPECT_TRUE(sendEngineCommand("bogus %d", 1));
  EXPECT_TRUE(sendEngineCommand("waitforidle %s", "now"));
  EXPECT_TRUE(sendEngineCommand("   "));
  EXPECT_TRUE(sendEngineCommand("waitforidle\nbogus"));  // cut at the newline
  EXPECT_TRUE(sendEngineCommand("WaitForIdle"));
  EXPECT_TRUE(sendEngineCommand("%s", std::string(3000, 'z').c_str()));
  // A send returns once the previous command has finished: its output is out.
  EXPECT_TRUE(sendEngineCommand("waitforidle"));
  EXPECT_EQ(GetCapturedStdout(),
            "info string Error (internal error): bogus 1\n"
            "info string Error (internal error): waitforidle now\n"
            "info string Error (internal error): WaitForIdle\n"
            "info string Error (internal error): " +
                std::string(2047 - 36, 'z') + "\n");
}

TEST(EngineCommand, ManySendsPassOneAtATime) {
  installFakeEngine();
  ASSERT_TRUE(startEngine());
  for (int i = 0; i < 5000; i++) ASSERT_TRUE(sendEngineCommand(i % 2 ? "waitforidle" : ""));
}

TEST(EngineCommand, RequestStopReachesTheStartedEngine) {
  installFakeEngine();
  ASSERT_TRUE(startEngine());
  requestStop();
  EXPECT_EQ(stopCalls, 1);
}
