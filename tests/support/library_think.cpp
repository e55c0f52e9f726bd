#include "library_think.h"

#include <gtest/gtest.h>

EngineOps& thinkingLibrary() {
  static EngineOps& ops = [] () -> EngineOps& {
    EngineOps& o = EngineHost::get().ops();
    o.initialize(16u << 20, 0);
    return o;
  }();
  return ops;
}

void prepareLibraryThink(const ThinkSetup& setup) {
  EngineOps& ops = thinkingLibrary();
  EngineOptions options;
  ops.getOptions(&options);
  options.threads = 1;
  options.maxDepth = setup.maxDepth;
  options.randomize = setup.randomize;
  ops.setOptions(&options);
  ops.clearHash();
  ASSERT_EQ(ops.setPosition(setup.fen.c_str()), 0) << setup.fen;
  if (setup.moveNumber) ops.setMoveNumber(setup.moveNumber);
  const TimeControl& c = setup.control;
  ops.setTimeControl(c.type, c.value1, c.value2, c.value3, c.value4);
  ops.clearStop();
  clearHostRecords();
}

const PvRecord* bestLine(const HostRecords& records) {
  for (auto r = records.pvReports.rbegin(); r != records.pvReports.rend(); ++r)
    if (r->pvIndex == 0) return &*r;
  return nullptr;
}
