/*
 * Records every engine callback into one mutex-guarded, process-wide HostRecords, then runs an
 * optional per-kind hook after recording. It loads the engine shared library with dlopen, resolves
 * EngineInit, and calls it with the recording callbacks to fill an EngineOps table. EngineHost is
 * a lazily built singleton over the build-tree library. PrivateEngineLibrary loads a copy from a
 * fresh directory to get separate globals. watchedThink wraps one think call in a ReturnWatch
 * named after the running gtest.
 */
#include "engine_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "return_watch.h"

namespace {

// recordsMutex guards the records, the two probe answers and the three hooks; every access below
// takes it.
std::mutex recordsMutex;
HostRecords recorded;
int probeFound;
int probeCount;
std::function<void(const PvRecord&)> pvReportHook;
std::function<void(int)> alarmRequestHook;
std::function<void(const CurrentMoveRecord&)> currentMoveHook;

void onAlarmRequest(int milliseconds) {
  // The hook is copied under the lock and called after the lock is released. A hook that calls
  // engine entries, which report back here, then cannot deadlock on this non-recursive mutex, and
  // a concurrent setter cannot replace the function while it runs.
  std::function<void(int)> hook;
  {
    std::lock_guard lock(recordsMutex);
    recorded.alarmRequests.push_back(milliseconds);
    hook = alarmRequestHook;
  }
  if (hook) hook(milliseconds);
}

void onPvReport(int pvIndex, int depth, int score, int elapsedMs, int hashFull, const Move* pv, int failHigh) {
  PvRecord r{pvIndex, depth, score, elapsedMs, hashFull, {}, failHigh};
  // The engine's line ends at the first move whose from-square is NO_SQUARE, or after MAX_PV moves
  // if none is found.
  for (int i = 0; i < MAX_PV && moveFrom(pv[i]) != NO_SQUARE; i++) r.pv.push_back(pv[i]);
  std::function<void(const PvRecord&)> hook;
  {
    std::lock_guard lock(recordsMutex);
    recorded.pvReports.push_back(r);
    hook = pvReportHook;
  }
  if (hook) hook(r);
}

void onCurrentMove(int depth, Move move, int info) {
  CurrentMoveRecord r{depth, move, info};
  std::function<void(const CurrentMoveRecord&)> hook;
  {
    std::lock_guard lock(recordsMutex);
    recorded.currentMoves.push_back(r);
    hook = currentMoveHook;
  }
  if (hook) hook(r);
}

void onNodeCount(uint64_t nodes) {
  std::lock_guard lock(recordsMutex);
  recorded.nodeCounts.push_back(nodes);
}

// The probe is recorded, and the answer comes from the values last given to answerProbes, which
// are read under the same lock.
int onTablebaseProbe(const signed char board[64], int side, int epSquare, int* answer) {
  ProbeRecord r{{}, side, epSquare};
  std::copy(board, board + 64, r.board.begin());
  std::lock_guard lock(recordsMutex);
  recorded.probes.push_back(r);
  *answer = probeCount;
  return probeFound;
}

// Failure prints the library path and aborts instead of throwing, so a failed load ends the
// process at once.
[[noreturn]] void fail(const char* what, const char* detail, const std::string& path = engineLibraryPath()) {
  std::fprintf(stderr, "engine host: %s %s: %s\n", what, path.c_str(), detail);
  std::abort();
}

EngineInitFn loadEngineInit(const std::string& path) {
  // RTLD_NOW resolves all symbols at load time, so an unresolved symbol fails here rather than
  // later. The handle is never closed, so the library stays mapped.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) fail("cannot load", dlerror(), path);
  auto engineInit = reinterpret_cast<EngineInitFn>(dlsym(library, "EngineInit"));
  if (!engineInit) fail("no EngineInit in", "", path);
  return engineInit;
}

}  // namespace

HostCallbacks recordingCallbacks() {
  // Value-initialisation leaves every slot not assigned below as zero.
  HostCallbacks callbacks{};
  callbacks.alarmRequest = onAlarmRequest;
  callbacks.pvReport = onPvReport;
  callbacks.currentMoveReport = onCurrentMove;
  callbacks.nodeCountReport = onNodeCount;
  callbacks.tablebaseProbe = onTablebaseProbe;
  return callbacks;
}

HostRecords hostRecords() {
  std::lock_guard lock(recordsMutex);
  // The whole record is copied under the lock, so callers read a consistent snapshot while
  // callbacks keep arriving.
  return recorded;
}

void clearHostRecords() {
  std::lock_guard lock(recordsMutex);
  recorded = HostRecords{};
}

void answerProbes(int found, int count) {
  std::lock_guard lock(recordsMutex);
  probeFound = found;
  probeCount = count;
}

void resetRecordingHost() {
  std::lock_guard lock(recordsMutex);
  recorded = HostRecords{};
  probeFound = 0;
  probeCount = 0;
  pvReportHook = nullptr;
  alarmRequestHook = nullptr;
  currentMoveHook = nullptr;
}

void setPvReportHook(std::function<void(const PvRecord&)> hook) {
  std::lock_guard lock(recordsMutex);
  pvReportHook = std::move(hook);
}

void setAlarmRequestHook(std::function<void(int)> hook) {
  std::lock_guard lock(recordsMutex);
  alarmRequestHook = std::move(hook);
}

void setCurrentMoveHook(std::function<void(const CurrentMoveRecord&)> hook) {
  std::lock_guard lock(recordsMutex);
  currentMoveHook = std::move(hook);
}

bool waitForRecords(const std::function<bool(const HostRecords&)>& pred, std::chrono::milliseconds limit) {
  // The predicate sees a fresh snapshot on each check and runs with no lock held.
  return waitUntil([&pred] { return pred(hostRecords()); }, limit);
}

std::string engineLibraryPath() { return VARNEL_BINARY_DIR "/vrn13.x64.so"; }

void watchedThink(EngineOps& ops, int multiPv, int ponderFlag, std::chrono::milliseconds limit) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The watch lives until think returns; its label names MultiPV, the ponder flag and the current
  // test, or "no test" outside one.
  ReturnWatch watch("the think (MultiPV " + std::to_string(multiPv) + ", ponder flag " + std::to_string(ponderFlag) +
                        ") of " + (test ? test->name() : "no test"),
                    limit);
  ops.think(multiPv, ponderFlag);
}

EngineHost& EngineHost::get() {
  // The function-local static is built once, on first use, with thread-safe initialisation.
  static EngineHost host;
  return host;
}

EngineHost::EngineHost() {
  engineInit_ = loadEngineInit(engineLibraryPath());
  reinit(recordingCallbacks());
}

void EngineHost::reinit(const HostCallbacks& callbacks) {
  // EngineInit receives a pointer to a local copy, so the caller's callbacks are never modified.
  HostCallbacks copy = callbacks;
  engineInit_(&copy, &ops_);
}

PrivateEngineLibrary::PrivateEngineLibrary() {
  namespace fs = std::filesystem;
  // The loader takes a path it has loaded, or the same file, for the instance
  // it has. The copy sits beside the library: a temporary directory may forbid mapping code.
  std::string pattern = (fs::path(engineLibraryPath()).parent_path() / "varnel-library-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
  if (!mkdtemp(pattern.data())) fail("no directory for a copy of", std::strerror(errno));
  const fs::path dir = pattern, copy = dir / fs::path(engineLibraryPath()).filename();
  std::error_code error;
  fs::copy_file(engineLibraryPath(), copy, error);
  if (error) fail("cannot copy", error.message().c_str());
  const EngineInitFn engineInit = loadEngineInit(copy.string());
  // Errors from the removal are ignored; only the loaded mapping is needed afterwards.
  fs::remove_all(dir, error);  // the mapping outlives the file
  HostCallbacks callbacks = recordingCallbacks();
  engineInit(&callbacks, &ops_);
}
