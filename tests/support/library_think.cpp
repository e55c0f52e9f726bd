/*
 * Shares one engine library among the think tests. thinkingLibrary sets it up once:
 * single-threaded, depth 60, unrandomised, with a 16 MiB table. prepareLibraryThink then sets each
 * test's depth, randomisation, position, move number and time control, and clears the host's
 * records last. The remaining helpers read the recorded principal-variation reports.
 */
#include "library_think.h"

#include <gtest/gtest.h>

namespace {

void setSearchOptions(EngineOps& ops, int maxDepth, int randomize) {
  EngineOptions options;
  ops.getOptions(&options);
  options.threads = 1;
  options.maxDepth = maxDepth;
  options.randomize = randomize;
  ops.setOptions(&options);
}

}  // namespace

EngineOps& thinkingLibrary() {
  // A static local, so this set-up runs once per process, however many tests call it.
  static EngineOps& ops = [] () -> EngineOps& {
    EngineOps& o = EngineHost::get().ops();
    setSearchOptions(o, 60, 0);
    o.initialize(16u << 20, 0);
    return o;
  }();
  return ops;
}

void prepareLibraryThink(const ThinkSetup& setup) {
  EngineOps& ops = thinkingLibrary();
  setSearchOptions(ops, setup.maxDepth, setup.randomize);
  if (!setup.keepTable) ops.clearHash();
  // A failed set-up returns from this function only, leaving the time control, stop flag and
  // records untouched.
  ASSERT_EQ(ops.setPosition(setup.fen.c_str()), 0) << setup.fen;
  if (setup.moveNumber) ops.setMoveNumber(setup.moveNumber);
  const TimeControl& c = setup.control;
  ops.setTimeControl(c.type, c.value1, c.value2, c.value3, c.value4);
  ops.clearStop();
  // The records are cleared last, so they hold only what the coming think reports.
  clearHostRecords();
}

void watchedThink(int multiPv, int ponderFlag, std::chrono::milliseconds limit) {
  watchedThink(thinkingLibrary(), multiPv, ponderFlag, limit);
}

const PvRecord* bestLine(const HostRecords& records) {
  for (auto r = records.pvReports.rbegin(); r != records.pvReports.rend(); ++r)
    if (r->pvIndex == 0) return &*r;
  return nullptr;
}

std::set<int> reportedDepths(const HostRecords& records) {
  std::set<int> depths;
  for (const PvRecord& p : records.pvReports) depths.insert(p.depth);
  return depths;
}

bool sameLine(const PvRecord& a, const PvRecord& b) {
  return a.pvIndex == b.pvIndex && a.depth == b.depth && a.score == b.score && a.pv == b.pv;
}

bool endsWithTheFinalReport(const HostRecords& records) {
  const size_t n = records.pvReports.size();
  // True when the last two reports are the same line and the last one is the first line (index 0).
  return n >= 2 && records.pvReports[n - 1].pvIndex == 0 && sameLine(records.pvReports[n - 1], records.pvReports[n - 2]);
}
