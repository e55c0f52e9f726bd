// A test host for the engine library: loads vrn13.x64.so as the program does,
// hands EngineInit callbacks that record every call, and exposes the EngineOps
// table; a private instance, from a copy, is the library as nothing in the
// process has driven it. The recording callbacks are plain functions over one
// process-wide record, so in-process tests of the engine code can use them too.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine_api.h"
#include "wait_limit.h"

struct PvRecord {
  int pvIndex;
  int depth;
  int score;
  int elapsedMs;
  int hashFull;
  std::vector<Move> pv;  // up to the first move whose from-square is 12
  int failHigh;
};

struct CurrentMoveRecord {
  int depth;
  Move move;
  int info;
};

struct ProbeRecord {
  std::array<signed char, 64> board;
  int side;
  int epSquare;
};

// Everything the engine sent, in order of arrival per kind.
struct HostRecords {
  std::vector<int> alarmRequests;
  std::vector<PvRecord> pvReports;
  std::vector<CurrentMoveRecord> currentMoves;
  std::vector<uint64_t> nodeCounts;
  std::vector<ProbeRecord> probes;
};

// Callbacks that append to the process-wide record (words 0, 1 and 7 stay zero).
HostCallbacks recordingCallbacks();
HostRecords hostRecords();  // a snapshot
void clearHostRecords();
// What the tablebase callback answers from now on: found (1) or not (0), and the signed count.
void answerProbes(int found, int count);
// Runs after each recorded PV report, on the thread that reported, with no
// lock held (it may call the engine's entries); none to stop. Set it while no
// search runs.
void setPvReportHook(std::function<void(const PvRecord&)> hook);
// Runs after each recorded alarm request, on the requesting thread, with no
// lock held (it may call the engine's entries); none to stop. Set it while no
// search runs.
void setAlarmRequestHook(std::function<void(int)> hook);
// The same after each recorded current move or depth mark.
void setCurrentMoveHook(std::function<void(const CurrentMoveRecord&)> hook);
// The recording host as a test starts with it: no records, no hooks, and
// probes answered as not found. Call it while no search runs.
void resetRecordingHost();
// Waits until pred holds for the records or the limit has passed; returns the last verdict.
bool waitForRecords(const std::function<bool(const HostRecords&)>& pred, std::chrono::milliseconds limit = WAIT_LIMIT);
// Slot 11 on the calling thread; the program ends, naming the think and its
// test, when it has not returned within the limit.
void watchedThink(EngineOps& ops, int multiPv = 1, int ponderFlag = 0, std::chrono::milliseconds limit = WAIT_LIMIT);

// The library's path in the build tree.
std::string engineLibraryPath();

class EngineHost {
 public:
  // Loads the library and calls EngineInit with recordingCallbacks(), once per process.
  static EngineHost& get();

  EngineOps& ops() { return ops_; }
  // Calls EngineInit again, from a temporary copy of callbacks.
  void reinit(const HostCallbacks& callbacks);

 private:
  EngineHost();
  EngineOps ops_{};
  EngineInitFn engineInit_ = nullptr;
};

// An instance of the library of its own, loaded from a copy under another
// path: its globals are not EngineHost's, so it stands as a host that has
// only called EngineInit (with recordingCallbacks()) finds it, whatever the
// process did before. It stays loaded to the end of the process: threads it
// starts run its code.
class PrivateEngineLibrary {
 public:
  PrivateEngineLibrary();
  EngineOps& ops() { return ops_; }

 private:
  EngineOps ops_{};
};
