// Thinks through the loaded engine library as a host drives them: one search
// thread, a cleared table, the position and the time control set, the stop
// cleared and the records emptied before each think.
#pragma once

#include <chrono>
#include <set>
#include <string>

#include "engine_api.h"
#include "engine_host.h"
#include "think.h"
#include "wait_limit.h"

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct ThinkSetup {
  std::string fen = START_FEN;
  TimeControl control{fixedDepth, 1, 0, 0, 0};
  int maxDepth = 60;
  int randomize = 0;
  int moveNumber = 0;  // through the move-number entry; 0: as set up (21 after any FEN)
  bool keepTable = false;  // the table and what it holds of earlier thinks stay
};

// The library's entries, initialised once per process with a 16 MB table.
EngineOps& thinkingLibrary();
// Options (one thread), table (cleared unless kept), position, time control, stop and records, ready for slot 11.
void prepareLibraryThink(const ThinkSetup& setup);
// A watched think (engine_host.h) of thinkingLibrary(), on the calling
// thread, whose draws of the opening randomisation go on from think to think.
void watchedThink(int multiPv = 1, int ponderFlag = 0, std::chrono::milliseconds limit = WAIT_LIMIT);
// The last line reported for index 0, the host's best line; none when there is none.
const PvRecord* bestLine(const HostRecords& records);
// Every depth of the lines reported.
std::set<int> reportedDepths(const HostRecords& records);
// Same index, depth, score and moves.
bool sameLine(const PvRecord& a, const PvRecord& b);
// The two last lines are the same line 0: a finished think repeats its first line once more.
bool endsWithTheFinalReport(const HostRecords& records);
