// Test-only helpers around the move generator: perft over nextMove and a
// seeded evaluation so that make and unmake move non-trivial values.
#pragma once

#include <cstdint>
#include <string>

#include "board.h"

// Keys, attack tables and the main Board, as the engine's set-up makes them.
void initMoveTestTables();
// parseFen then setupPosition of gamePosition from gameRecord; 0 or -1.
int setUpGame(const char* fen);

enum class QuietMode { perPiece, allAtOnce };

// Leaves of the legal move tree below pos: every stage of nextMove, children
// that leave the mover's king capturable skipped, castling rights kept up to
// date per child as the game moves do. pos itself is not changed.
uint64_t perft(const Position* pos, int depth, QuietMode mode = QuietMode::perPiece);

// The mover's king is capturable in child (made from parent).
bool leavesKingAttacked(const Position* parent, const Position* child);

// Fills the prepared tables and square bonuses from seed and sets every
// piece's value as a preparation would, rooks on open files included.
void seedEvaluation(Board* b, uint32_t seed);

// The colour mirror: ranks reversed, colours exchanged. A FEN keeps its first
// four fields; a move keeps its under-promotion piece.
std::string mirrorFen(const std::string& fen);
Move mirrorMove(Move m);
inline int mirrorSquare(int sq) { return sq == NO_SQUARE ? NO_SQUARE : sq ^ 0x70; }
// The castling, cannot-win and root-mark bits of the other colour.
int mirrorPositionFlags(int flags);

// seedEvaluation(b, seed) of the mirrored position: every table of one colour
// is the other colour's table of the original, ranks reversed.
void seedMirroredEvaluation(Board* b, uint32_t seed);

// True when the test binary runs under a sanitizer (slow checks are shrunk).
constexpr bool sanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}
