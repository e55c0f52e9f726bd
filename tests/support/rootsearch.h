// A test-only driver of the root search: sets a FEN up in the in-process
// engine core, prepares the root as a think does and searches it depth by
// depth, collecting every line the root reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "engine_api.h"

struct RootLine {
  int depth;
  int score;
  std::vector<Move> pv;
};

struct RootSearch {
  int score = 0;                // of the last iteration
  std::vector<Move> pv;         // the last iteration's line
  std::vector<RootLine> lines;  // every line reported, in order
  int movesSearched = 0;
  uint64_t nodes = 0;
};

// Keys, a hash table of hashMb, attack tables and the main Board (once per
// process; later calls only clear the table).
void initSearchTestEngine(int hashMb = 16);
// Searches fen at depths 1..depth from a cleared table; an empty result with
// score -1 when the FEN is refused.
RootSearch searchRootTo(const char* fen, int depth);
// The same on the game position as it stands (after setUpGame and moves).
RootSearch searchGameRootTo(int depth);
// Prepares root as a think does before its first iteration (root marks, no
// killers, no threat answers, a cleared history, the root evaluation), but
// without the table's game marks and the root's threat search.
void prepareSearchRoot(Position* root);
// Sets fen up as the game position, with the side to move as root side, and
// prepares it so; none when the FEN is refused.
Position* setUpSearchRoot(const char* fen);
// Sets fen up and plays the moves (coordinate texts) as game moves; false when
// the FEN or a move is refused.
bool setUpTestGame(const char* fen, const std::vector<std::string>& moves);
// The move in coordinate text (e2e4, e7e8n).
std::string moveText(Move m);
// The move of pos whose coordinate text is text (a queen promotion without
// its letter), NO_MOVE when the generator has none; the game position's.
Move moveByText(const Position* pos, const std::string& text);
Move gameMoveByText(const std::string& text);

// Sets fen up as a root that the node search and the move step can be called
// on directly: prepared as a think prepares it, with no game-history marks
// left in the table. None when the FEN is refused.
Position* prepareTestRoot(const char* fen);

// A node one ply below a prepared root, made as the move step makes it: its
// key, mated score, no killers, an empty stack. The move is taken back when
// it goes.
struct NodeBelow {
  Position node;
  NodeBelow(Position* root, const char* move);
  ~NodeBelow();
  NodeBelow(const NodeBelow&) = delete;
  NodeBelow& operator=(const NodeBelow&) = delete;
};

// One move of pos through the move step, pos readied as the node search
// readies it before its move loop: alpha as its best score, the node's threat
// handed down when the move leaves it standing, nothing searched yet; its
// table move is left as the caller set it. The child is the caller's, so that
// what it inherited can be read afterwards.
struct MoveStepResult {
  int alpha;
  int movesSearched;
  uint64_t nodes;  // made by the step, the move's own make included
  Move best;
};
MoveStepResult runMoveStep(Position* pos, int depth, Move move, Position* child, int beta = 9999, int alpha = -9999,
                           Move* exclusions = nullptr, Move* killers = nullptr);
// The same with the handed-down threat and the check flag given instead.
MoveStepResult runMoveStepWith(Position* pos, int depth, Move move, Position* child, int beta, int alpha,
                               Move childThreat, int inCheck, Move* exclusions = nullptr, Move* killers = nullptr);
