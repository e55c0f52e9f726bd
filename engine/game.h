// The game as set up: record, FEN, game moves, game keys and clocks.
#pragma once

#include <cstdint>
#include <string>

#include "board.h"
#include "relaxed.h"

constexpr int GAME_HISTORY_SIZE = 600;
constexpr int GAME_KEY_CAPACITY = 126;
constexpr int GAME_UNDECIDED = 3;
// Reversible plies after which the game is drawn by the fifty-move rule.
constexpr int FIFTY_MOVE_PLIES = 100;

extern const char* const START_FEN;

struct GameMove {
  int32_t clockMs;  // the mover's accumulated milliseconds after the move
  Move move;
};

struct GameRecord {
  std::string text;  // the whole FEN text; its first field is the placement
  int32_t startPosition;
  int32_t side;
  int32_t castling;  // positionFlags castling bits
  int32_t epSquare;
  int32_t reversiblePlies;
  int32_t moveNumber;
  int32_t historyCount;
  int32_t movesSinceSetup;
  GameMove history[GAME_HISTORY_SIZE];
};

extern GameRecord gameRecord;
extern int gameWinner;  // 0 White won, 1 draw, 2 Black won, 3 undecided
// Keys of the game positions since the last irreversible move, by reversible plies.
extern uint64_t gameKeys[GAME_KEY_CAPACITY];
extern int gameKeyCount;  // never above GAME_KEY_CAPACITY

// Resets the game and parses fen (none: the start position) into gameRecord.
// Returns 0, or -1 leaving the record as it was (gameWinner is reset either way).
int parseFen(const char* fen);
// Builds pos and its Board from game; -1 leaves both as they were.
int setupPosition(Position* pos, GameRecord* game);
// Makes move on gamePosition and records it; -1 when the move is not one the
// move generator gives there, takes a king, or the history is full (nothing
// changes).
int playMove(Move move);
// Clears the castling rights of pos whose corner rook is gone.
void updateCastlingRights(Position* pos);
void recordGameKey(const uint64_t* key, int index);

// Milliseconds of the system's steady clock in 32 bits; differences are
// taken in unsigned arithmetic.
uint32_t wallClockMs();

struct Clock {
  Relaxed<uint8_t> running;
  Relaxed<uint32_t> startMs;
  Relaxed<int32_t> accumulatedMs;
};

extern Clock whiteClock;
extern Clock blackClock;
extern Clock searchClock;

void clockStart(Clock* clock);
void clockStop(Clock* clock);
int32_t clockElapsed(const Clock* clock);
void resetClock(Clock* clock);
