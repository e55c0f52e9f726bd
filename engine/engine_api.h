// The interface between the engine library and its host: the entry table the
// library fills, the callbacks the host supplies, and the options block.
#pragma once

#include <cstddef>
#include <cstdint>

using Move = uint16_t;

constexpr int NO_SQUARE = 12;
constexpr Move NO_MOVE = 0x0C0C;
constexpr int MAX_PV = 19;  // a principal-variation buffer: the move and up to 18 of the child's line

// Under-promotion offsets added to a white move and subtracted from a black one.
constexpr int PROMOTE_ROOK = 0x1000;
constexpr int PROMOTE_BISHOP = 0x2000;
constexpr int PROMOTE_KNIGHT = 0x3000;

inline constexpr int moveFrom(Move m) { return m & 0xFF; }
inline constexpr int moveTo(Move m) { return m >> 8; }
inline constexpr Move makeMoveCode(int from, int to) { return Move(from | (to << 8)); }

// 26 signed 32-bit values exchanged whole with the engine.
struct EngineOptions {
  int32_t spare0;
  int32_t randomize;
  int32_t drawRecognition;
  int32_t threads;
  int32_t contempt;
  int32_t rootAlphaFloor;
  int32_t clearHashEachSearch;
  int32_t spare7;
  int32_t spare8;
  int32_t rootRescore;
  int32_t spare10;
  int32_t spare11;
  int32_t drawishScaling;
  int32_t spare13;
  int32_t spare14;
  int32_t spare15;
  int32_t pawnWeight;
  int32_t pieceWeight;
  int32_t kingSafetyWeight;
  int32_t plyTermWeight;
  int32_t pawnAdvanceWeight;
  int32_t squareControlWeight;
  int32_t fileWeight;
  int32_t kingActivityWeight;
  int32_t passedPawnWeight;
  int32_t maxDepth;
};
static_assert(sizeof(EngineOptions) == 26 * 4);
constexpr int ENGINE_OPTION_COUNT = 26;

inline int32_t* optionFields(EngineOptions* o) { return &o->spare0; }
inline const int32_t* optionFields(const EngineOptions* o) { return &o->spare0; }

// Callbacks the host owns; the engine copies all eight words and calls words 2..6.
using AlarmRequestFn = void (*)(int milliseconds);
using PvReportFn = void (*)(int pvIndex, int depth, int score, int elapsedMs, int hashFull, const Move* pv,
                            int failHigh);
using CurrentMoveReportFn = void (*)(int depth, Move move, int info);
using NodeCountReportFn = void (*)(uint64_t nodes);
using TablebaseProbeFn = int (*)(const signed char board[64], int side, int epSquare, int* answer);

struct HostCallbacks {
  void* reserved0;
  void* reserved1;
  AlarmRequestFn alarmRequest;
  PvReportFn pvReport;
  CurrentMoveReportFn currentMoveReport;
  NodeCountReportFn nodeCountReport;
  TablebaseProbeFn tablebaseProbe;
  void* reserved7;
};
static_assert(sizeof(HostCallbacks) == 8 * sizeof(void*));

// The engine's entry points by slot. Slot 8 is never filled nor called.
struct EngineOps {
  int (*setOptions)(const EngineOptions* options);                       // 0
  void (*getOptions)(EngineOptions* out);                                // 1
  void (*clearHash)();                                                   // 2
  uint32_t (*initialize)(uint32_t hashBytes, int tablebasePieces);       // 3
  void (*freeHash)();                                                    // 4
  int (*setPosition)(const char* fen);                                   // 5
  int (*makeMove)(Move move, int promotionLetter);                       // 6
  void (*setTimeControl)(int type, int v1, int v2, int v3, int v4);      // 7
  void* empty8;                                                          // 8
  void (*setMoveNumber)(int moveNumber);                                 // 9
  int (*clearStop)();                                                    // 10
  void (*think)(int multiPv, int ponderFlag);                            // 11
  void (*ponderHit)();                                                   // 12
  int (*stop)();                                                         // 13
  void (*alarm)();                                                       // 14
};
static_assert(sizeof(EngineOps) == 15 * sizeof(void*));

extern "C" {
using EngineInitFn = int (*)(HostCallbacks* host, EngineOps* ops);
}
