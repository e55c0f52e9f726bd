// What a think prints: the engine's reports turned into info lines, the
// bestmove line, moves as coordinate text, and the two search timers that
// give the engine its alarm.
#pragma once

#include <cstdint>

#include "engine_api.h"
#include "game.h"
#include "relaxed.h"

constexpr int MAX_MULTIPV = 50;
constexpr int PV_TEXT_SIZE = 500;          // a PV text holds at most 499 characters
constexpr int CURR_MOVE_LIST_SIZE = 100;   // distinct root moves remembered per iteration
constexpr int MATE_SCORE_FLOOR = 9000;     // scores of this magnitude are mates
constexpr int INFO_INTERVAL_MS = 1000;     // the own copy's node line at most once a second

// One MultiPV line as last reported: its text (starting with a space), its
// score after the contempt correction, and whether the engine scored a mate
// (the correction must not turn a score near the bound into one).
struct PvLine {
  char text[PV_TEXT_SIZE];
  int32_t score;
  bool mate;
};

// A move as text: 4 characters, 5 with a promotion suffix.
struct MoveText {
  char text[6];
};

// The engine's node count last reported in this think; cleared by a book move.
extern Relaxed<int64_t> engineNodes;
// Started at start-up, restarted by each node line of the own copy.
extern Clock infoClock;

// The engine's callbacks (HostCallbacks words 2 to 5).
void onTimerRequest(int ms);
void onPvInfo(int pvIndex, int depth, int score, int elapsedMs, int hashFull, const Move* pv, int failHigh);
void onCurrentMove(int depth, Move move, int info);
void onNodeCount(uint64_t nodes);

// Both timers call the engine's alarm entry.
void timerExpired();
// A book move as the think's line: shown only when the stored MultiPV count is 1.
void reportBookLine(const Move* pv);
// A think begins on a root with this many legal moves: its lines, current
// moves and nodes are counted anew.
void beginSearchOutput(int legalMoves);
// The think has ended: the lines reported since the last block (an
// unfinished depth, a set that ended early) as one block.
void printPendingLines();
// Prints "bestmove", with the ponder move unless it is none; the piece
// letters come from the mirror's current position.
void printBestMove(Move best, Move ponder);
// letter: the moving piece's letter ('P' or 'p' gives a queen promotion its
// suffix), or 0. NO_MOVE is e1e1.
MoveText moveToText(Move move, int letter);
// The own engine copy's poll hook: a node line at most once a second.
void printNodesInfo();

// For tests: a slot's line, and the current-move list's count.
PvLine pvLineAt(int index);
int currMoveCount();
