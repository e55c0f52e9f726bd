#include "output.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <mutex>

#include "board.h"
#include "enginecmd.h"
#include "hash.h"
#include "legalmove.h"
#include "moves.h"
#include "options.h"
#include "platform.h"
#include "tbprobe.h"
#include "ucitodll.h"

Relaxed<int64_t> engineNodes{0};
Clock infoClock;

namespace {

// The root moves reported in the current iteration. Past the list's size
// moves are still counted, only no longer remembered.
struct CurrMoveList {
  Move moves[CURR_MOVE_LIST_SIZE];
  int32_t count;
};

// Guards the MultiPV lines, the current-move list and the replay board, and
// keeps the lines of one report together.
std::mutex outputMutex;
PvLine pvLines[MAX_MULTIPV];
CurrMoveList currMoveList;
// The mirror's position copied, to replay a PV on for its piece letters.
Board replayBoard;
Position replayLine[MAX_PV + 1];

// Suffix of an under-promotion by the to-byte's high nibble 8..F: White
// rook, bishop, knight, then Black knight, bishop, rook. Lower case, as UCI
// writes promotions: GUIs and match runners refuse e7e8Q as an illegal move.
constexpr char UNDER_PROMOTION_SUFFIX[] = "rbnnnnbr";

char promotionSuffix(int toByte, int to, int letter) {
  if (toByte & 0x80) return UNDER_PROMOTION_SUFFIX[(toByte >> 4) - 8];
  if ((letter == 'P' && to >= 0x70) || (letter == 'p' && to < 0x10)) return 'q';
  return '\0';
}

int mirrorLetter(const Board* board, int square) { return board->at(square)->kindCopy.letter; }

bool mirrorReady() { return gamePosition.pg != nullptr && gamePosition.sideInfo != nullptr; }

// The PV as text on the mirror's position, each move after one space. A move
// the mirror cannot play ends the text: the letters after it would be guesses.
void writePvText(const Move* pv, char* text) {
  text[0] = '\0';
  if (!mirrorReady()) return;
  replayLine[0].pg = &replayBoard;
  copyFromMaster(&replayLine[0], &gamePosition);
  size_t used = 0;
  for (int i = 0; i < MAX_PV && moveFrom(pv[i]) != NO_SQUARE; i++) {
    Position* pos = &replayLine[i];
    if (!isLegalMove(pos, pv[i])) break;
    int letter = mirrorLetter(&replayBoard, moveFrom(pv[i]));
    initPosition(&replayLine[i + 1], &replayBoard);
    makeMove(pos, pv[i], &replayLine[i + 1]);
    int n = std::snprintf(text + used, PV_TEXT_SIZE - used, " %s", moveToText(pv[i], letter).text);
    used = std::min<size_t>(used + size_t(std::max(n, 0)), PV_TEXT_SIZE - 1);
  }
}

// A score as UCI writes it: "mate" with moves to mate (negative when the side
// to move is mated), else "cp".
struct ScoreText {
  const char* kind;
  int value;
};

bool isMateScore(int score) { return score >= MATE_SCORE_FLOOR || score <= -MATE_SCORE_FLOOR; }

ScoreText scoreText(const PvLine& line) {
  int s = line.score;
  if (!line.mate) return {"cp", s};
  return {"mate", s > 0 ? (9999 - s) / 2 : (-9999 - s) / 2};
}

int withoutContempt(int score) { return score != 0 && !isMateScore(score) ? score - engineOptions.contempt : score; }

int64_t nodesPerSecond(int64_t nodes, int elapsedMs) { return elapsedMs > 0 ? nodes * 1000 / elapsedMs : 0; }

// What a depth line shows of the search, taken at a line's report.
struct SearchFigures {
  int depth;
  int64_t nodes;
  int64_t nps;
  int32_t hits;
  int elapsedMs;
  int hashFill;
};

SearchFigures figuresAt(int depth, int elapsedMs, int hashFill) {
  const int64_t nodes = engineNodes;
  return {depth, nodes, nodesPerSecond(nodes, elapsedMs), tbHits, elapsedMs, hashFill};
}

// With MultiPV above 1, the lines of the set in progress that no block has
// shown yet: pvLines 0 to count - 1, all of one depth, whose figures are the
// last line's.
struct PendingSet {
  int count;
  SearchFigures figures;
};
PendingSet pendingSet;
// The root's legal moves: no set has more lines, no current move a higher number.
int rootMoves;

// With outputMutex held.
void storeLine(int pvIndex, int score, const Move* pv) {
  if (pvIndex == 0) noteBestLine(pv);
  PvLine& line = pvLines[pvIndex];
  writePvText(pv, line.text);
  line.score = withoutContempt(score);
  line.mate = isMateScore(score);
}

// With outputMutex held.
void printSingleLine(const SearchFigures& f) {
  ScoreText s = scoreText(pvLines[0]);
  printLine("info score %s %d depth %d nodes %" PRId64 " nps %" PRId64 " tbhits %d time %d hashfull %d pv %s", s.kind,
            s.value, f.depth, f.nodes, f.nps, f.hits, f.elapsedMs, f.hashFill, pvLines[0].text);
}

// With outputMutex held: the pending lines as one block, the depth line first.
void printPendingSet() {
  PendingSet& set = pendingSet;
  if (set.count == 0) return;
  const SearchFigures& f = set.figures;
  LineBlock block;
  printLine("info depth %d nodes %" PRId64 " nps %" PRId64 " tbhits %d time %d hashfull %d", f.depth, f.nodes, f.nps,
            f.hits, f.elapsedMs, f.hashFill);
  for (int i = 0; i < set.count; i++) {
    ScoreText s = scoreText(pvLines[i]);
    printLine("info score %s %d multipv %d pv %s", s.kind, s.value, i + 1, pvLines[i].text);
  }
  set.count = 0;
}

int linesPerSet() { return std::max(1, std::min<int>(storedMultiPv, rootMoves)); }

// With outputMutex held. A set's lines come in order, each a move the
// earlier ones excluded; the engine ends a set early when no further line is
// to be had. A line of another depth, or a first line after further ones,
// shows that the pending set has ended.
void addToSet(int pvIndex, int score, const Move* pv, const SearchFigures& f) {
  PendingSet& set = pendingSet;
  if (set.count > 0 && (f.depth != set.figures.depth || (pvIndex == 0 && set.count > 1))) printPendingSet();
  // Lines are numbered without a gap.
  if (pvIndex > set.count) return;
  storeLine(pvIndex, score, pv);
  set.count = pvIndex + 1;
  set.figures = f;
  if (set.count >= linesPerSet()) printPendingSet();
}

// With outputMutex held: the move's number in the iteration.
int countCurrentMove(Move move, bool searchedAgain) {
  CurrMoveList& list = currMoveList;
  if (searchedAgain && list.count > 0) return list.count;
  int remembered = std::min<int>(list.count, CURR_MOVE_LIST_SIZE);
  // A move seen before begins a new iteration, and so does one that would
  // pass the root's moves (a move past the list is not remembered).
  const bool seen = std::find(list.moves, list.moves + remembered, move) != list.moves + remembered;
  if (seen || (rootMoves > 0 && list.count >= rootMoves)) list.count = 0;
  if (list.count < CURR_MOVE_LIST_SIZE) list.moves[list.count] = move;
  if (list.count < INT32_MAX) list.count++;
  return list.count;
}

}  // namespace

void onTimerRequest(int ms) {
  if (ms == 0) {
    // Alarm first: its running expiry may arm the extension.
    cancelTimer(ALARM_TIMER);
    cancelTimer(EXTENSION_TIMER);
    return;
  }
  int slot = ms > 0 ? ALARM_TIMER : EXTENSION_TIMER;
  int64_t delay = ms > 0 ? int64_t(ms) : -int64_t(ms);
  if (!armTimer(slot, int(std::min<int64_t>(delay, INT_MAX)), timerExpired)) printError("CreateTimerQueueTime", "");
}

void timerExpired() {
  if (engineOps.alarm != nullptr) engineOps.alarm();
}

void onPvInfo(int pvIndex, int depth, int score, int elapsedMs, int hashFull, const Move* pv, int failHigh) {
  if (pv == nullptr || pvIndex < 0 || pvIndex >= MAX_MULTIPV) return;
  std::lock_guard<std::mutex> lock(outputMutex);
  const SearchFigures f = figuresAt(depth, elapsedMs, std::min(hashFull, 1000));
  if (storedMultiPv > 1) {
    addToSet(pvIndex, score, pv, f);
    return;
  }
  storeLine(pvIndex, score, pv);
  printSingleLine(f);
}

void reportBookLine(const Move* pv) {
  std::lock_guard<std::mutex> lock(outputMutex);
  storeLine(0, 0, pv);
  if (storedMultiPv == 1) printSingleLine(figuresAt(0, 0, 0));
}

void beginSearchOutput(int legalMoves) {
  std::lock_guard<std::mutex> lock(outputMutex);
  // A depth mark before the think's first node count must not show the last think's.
  engineNodes = 0;
  rootMoves = legalMoves;
  pendingSet.count = 0;
  currMoveList.count = 0;
}

void printPendingLines() {
  std::lock_guard<std::mutex> lock(outputMutex);
  printPendingSet();
}

void onCurrentMove(int depth, Move move, int info) {
  std::lock_guard<std::mutex> lock(outputMutex);
  // A deeper iteration has begun: the pending set has all the lines it will get.
  if (depth > pendingSet.figures.depth) printPendingSet();
  if (moveTo(move) == NO_SQUARE) {
    currMoveList.count = 0;
    printLine("info depth %d nodes %" PRId64, depth, int64_t(engineNodes));
    return;
  }
  int number = countCurrentMove(move, (info & 0x80) != 0);
  // A queen promotion shows its piece; as a pawn's move it gets its suffix.
  int letter = (info >> 8) & 0xFF;
  if (letter == 'Q') letter = 'P';
  if (letter == 'q') letter = 'p';
  printLine("info currmove %s currmovenumber %d", moveToText(move, letter).text, number);
}

void onNodeCount(uint64_t nodes) { engineNodes = int64_t(std::min<uint64_t>(nodes, INT64_MAX)); }

void printBestMove(Move best, Move ponder) {
  // Both letters from the position before the best move.
  MoveText bestText = moveToText(best, mirrorLetter(&mainBoard, moveFrom(best)));
  if (moveFrom(ponder) == NO_SQUARE) {
    printLine("bestmove %s", bestText.text);
    return;
  }
  MoveText ponderText = moveToText(ponder, mirrorLetter(&mainBoard, moveFrom(ponder)));
  printLine("bestmove %s ponder %s", bestText.text, ponderText.text);
}

MoveText moveToText(Move move, int letter) {
  int from = moveFrom(move);
  int to = moveToSquare(move);
  MoveText out = {{char('a' + (from & 7)), char('1' + (from >> 4)), char('a' + (to & 7)), char('1' + (to >> 4)),
                   promotionSuffix(moveTo(move), to, letter), '\0'}};
  return out;
}

void printNodesInfo() {
  if (clockElapsed(&infoClock) < INFO_INTERVAL_MS) return;
  resetClock(&infoClock);
  clockStart(&infoClock);
  int64_t nodes = int64_t(readNodes(&mainBoard));
  int ms = clockElapsed(&searchClock);
  printLine("info nodes %" PRId64 " nps %" PRId64 " tbhits %d time %d hashfull %d", nodes, nodesPerSecond(nodes, ms),
            int32_t(tbHits), ms, std::min(hashFull(), 1000));
}

PvLine pvLineAt(int index) {
  std::lock_guard<std::mutex> lock(outputMutex);
  return pvLines[index];
}

int currMoveCount() {
  std::lock_guard<std::mutex> lock(outputMutex);
  return currMoveList.count;
}
