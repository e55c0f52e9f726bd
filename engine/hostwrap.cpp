/*
 * Adapts the engine's search hooks to the host's callback record. bindHostHooks points the hooks
 * at these wrappers, and each wrapper returns early when the host left its matching callback null.
 * The wrappers turn engine records into plain values: 0x88 squares become 0..63, the board becomes
 * a 64-entry array of piece codes, and a child position becomes a packed info word.
 */
#include "hostwrap.h"

#include "engine.h"
#include "game.h"
#include "hash.h"

HostCallbacks hostCallbacks;

namespace {

// An under-promotion keeps the file in the low nibble; 0x80..0xBF is White's rank 8, 0xC0.. Black's rank 1.
int realToSquare(Move move) {
  int to = moveTo(move);
  if (!(to & 0x80)) return to;
  // Example: to-byte 0x84 gives 4 + 0x70 = 0x74, and 0xC4 gives 0x04.
  return (to & 0x0F) + (to < 0xC0 ? 0x70 : 0);
}

int currentMoveInfo(const Position* child, int searchedAgain) {
  // The helper number is threadId / 2 - 2, clamped at 0. For example, threadId 8 gives 2 and
  // threadId 3 gives 0.
  int helper = child->pg->threadId / 2 - 2;
  int info = helper > 0 ? helper : 0;
  if (searchedAgain) info |= 0x80;
  // For a special move, bits 8..15 carry the letter of the piece now standing on the real
  // destination square.
  if (isSpecialMove(child)) info |= (child->pg->at(realToSquare(child->lastMove))->kindCopy.letter & 0xFF) << 8;
  return info;
}

// The host numbers squares 0..63 from a1.
int tablebaseSquare(int square0x88) { return (square0x88 & 7) | ((square0x88 & 0x70) >> 1); }

void tablebaseBoard(const Board* board, signed char out[64]) {
  // Index i is rank * 8 + file, which maps back to the 0x88 square file + 16 * rank.
  for (int i = 0; i < 64; i++) out[i] = static_cast<signed char>(board->at((i & 7) + 16 * (i >> 3))->kindCopy.code);
}

}  // namespace

void bindHostHooks() {
  pvHook = reportPv;
  currentMoveHook = reportCurrentMove;
  alarmHook = setAlarm;
  probeHook = probeTablebase;
}

void setAlarm(int alarmMs, int latestMs) {
  if (!hostCallbacks.alarmRequest) return;
  // Only alarmMs goes to the host. The gap to latestMs is stored for the engine.
  alarmExtension = latestMs - alarmMs;
  hostCallbacks.alarmRequest(alarmMs);
}

void reportPv(int depth, int score, const Move* pv, int failHigh) {
  if (!hostCallbacks.pvReport) return;
  if (hostCallbacks.nodeCountReport) hostCallbacks.nodeCountReport(readNodes(&mainBoard));
  if (moveFrom(pv[0]) == NO_SQUARE) return;
  hostCallbacks.pvReport(pvIndex, depth, score, clockElapsed(&searchClock), hashFull(), pv, failHigh);
}

void reportCurrentMove(int depth, Position* child, int searchedAgain) {
  if (!hostCallbacks.currentMoveReport) return;
  if (!child) {
    hostCallbacks.currentMoveReport(depth, NO_MOVE, 0);
    return;
  }
  hostCallbacks.currentMoveReport(depth, child->lastMove, currentMoveInfo(child, searchedAgain));
}

int probeTablebase(Board* board, int side, int epSquare, int* answer) {
  if (!hostCallbacks.tablebaseProbe) return 0;
  signed char squares[64];
  tablebaseBoard(board, squares);
  return hostCallbacks.tablebaseProbe(squares, side, tablebaseSquare(epSquare), answer);
}
