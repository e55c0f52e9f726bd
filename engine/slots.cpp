#include "slots.h"

#include <algorithm>
#include <mutex>

#include "engine.h"
#include "game.h"
#include "hash.h"
#include "hostwrap.h"
#include "search.h"
#include "vrnmain.h"
#include "weights.h"

Relaxed<bool> engineReady;
Relaxed<bool> gamePositionReady;
std::atomic<bool> ponderHitSinceClearStop;

namespace {

struct FieldBound {
  int32_t EngineOptions::*field;
  int32_t low;
  int32_t high;
};

// A floor at the window's top would leave the root an empty window.
constexpr FieldBound FIELD_BOUNDS[] = {
    {&EngineOptions::contempt, -CONTEMPT_LIMIT, CONTEMPT_LIMIT},
    {&EngineOptions::rootAlphaFloor, -INFINITE_SCORE, INFINITE_SCORE - 1},
    {&EngineOptions::pawnWeight, -WEIGHT_LIMIT, WEIGHT_LIMIT},
    {&EngineOptions::pieceWeight, -WEIGHT_LIMIT, WEIGHT_LIMIT},
    {&EngineOptions::kingSafetyWeight, -WEIGHT_LIMIT, WEIGHT_LIMIT},
    {&EngineOptions::plyTermWeight, -WEIGHT_LIMIT, WEIGHT_LIMIT},
    {&EngineOptions::pawnAdvanceWeight, -WEIGHT_LIMIT, WEIGHT_LIMIT},
    {&EngineOptions::squareControlWeight, -WEIGHT_LIMIT, WEIGHT_LIMIT},
    {&EngineOptions::fileWeight, -WEIGHT_LIMIT, WEIGHT_LIMIT},
    {&EngineOptions::kingActivityWeight, -WEIGHT_LIMIT, WEIGHT_LIMIT},
    {&EngineOptions::passedPawnWeight, -WEIGHT_LIMIT, WEIGHT_LIMIT},
    {&EngineOptions::maxDepth, 1, DEPTH_LIMIT},
};

// The piece weights the kinds' values were last taken from (initBoard's are
// those of weight 100).
int32_t kindsPawnWeight = 100;
int32_t kindsPieceWeight = 100;

// The kinds' values follow the piece weights, and a game set up copies them
// into its pieces and its material: a game set up under other values is set
// up again from its record (its move number kept), or its first search would
// weigh the pieces by two sets of values.
void takePieceValues() {
  setMiddlegameWeights(mainBoard);
  kindsPawnWeight = currentOptions.pawnWeight;
  kindsPieceWeight = currentOptions.pieceWeight;
  if (!gamePositionReady) return;
  const int moveNumber = gameMoveNumber;
  gamePositionReady = setupPosition(&gamePosition, &gameRecord) == 0;
  gameMoveNumber = moveNumber;
}

}  // namespace

void followPieceWeights() {
  if (!engineReady) return;
  if (currentOptions.pawnWeight != kindsPawnWeight || currentOptions.pieceWeight != kindsPieceWeight) takePieceValues();
}

int engineSetOptions(const EngineOptions* options) {
  const int oldThreads = currentOptions.threads;
  currentOptions = *options;
  for (const FieldBound& b : FIELD_BOUNDS) currentOptions.*b.field = std::clamp(currentOptions.*b.field, b.low, b.high);
  currentOptions.rootRescore = 1;
  if (currentOptions.threads != oldThreads) setThreadCount(currentOptions.threads);
  followPieceWeights();
  return 0;
}

void engineGetOptions(EngineOptions* out) { *out = DEFAULT_OPTIONS; }

void engineClearHash() { clearHash(); }

uint32_t engineInitialize(uint32_t hashBytes, int tablebasePieces) {
  tablebasePieceLimit = tablebasePieces;
  if (hashBytes == 0) return 0;
  uint32_t obtained = initEngine(hashBytes);
  startThreadPool(currentOptions.threads);
  engineReady = true;
  // initBoard reset the kinds to the values of weight 100.
  takePieceValues();
  return obtained;
}

void engineFreeHash() { freeHash(); }

int engineSetPosition(const char* fen) {
  if (!engineReady) return -1;
  if (parseFen(fen) != 0) return -1;
  int result = setupPosition(&gamePosition, &gameRecord);
  gamePositionReady = result == 0;
  return result;
}

Move foldPromotionLetter(const Board* board, Move move, int letter) {
  int to = moveTo(move);
  // A to-byte with bit 7 set already carries its under-promotion.
  if (to & 0x80) return move;
  if (board->at(moveFrom(move))->kindCopy.type != TYPE_PAWN) return move;
  int offset;
  switch (letter) {
    case 'R': offset = PROMOTE_ROOK; break;
    case 'B': offset = PROMOTE_BISHOP; break;
    case 'N': offset = PROMOTE_KNIGHT; break;
    default: return move;
  }
  if (to >= 0x70) return Move(move + offset);
  if (to < 0x10) return Move(move - offset);
  return move;
}

int engineMakeMove(Move move, int promotionLetter) {
  // Without a position (none set yet, or the last one was rejected) there is nothing to move on.
  if (!gamePositionReady) return 0;
  playMove(foldPromotionLetter(&mainBoard, move, promotionLetter));
  return 0;
}

void engineSetMoveNumber(int moveNumber) { gameMoveNumber = moveNumber; }

int engineClearStop() {
  stopSearch = 0;
  timeUp = 0;
  mayStop = 0;
  ponderHitSinceClearStop = false;
  return 0;
}

void enginePonderHit() {
  std::lock_guard<std::mutex> lock(thinkTimesMutex);
  ponderHitSinceClearStop = true;  // before the mode: the think entry reads them in the other order
  if (mayStop && timeUp) stopSearch = 1;
  thinkMode.raw().store(1);
  // A think that has no times yet arms its own alarm: it finds the mode no longer waiting.
  if (thinkTimesCurrent && extendedTime > 0) setAlarm(extendedTime, maxTime);
}

int engineStop() {
  stopSearch = 1;
  thinkMode = 1;
  return 1;
}

void engineAlarm() {
  int extension = alarmExtension.raw().exchange(0, std::memory_order_relaxed);
  if (mayStop == 0 && extension != 0) {
    if (hostCallbacks.alarmRequest) hostCallbacks.alarmRequest(-extension);
    return;
  }
  stopSearch = 1;
}
