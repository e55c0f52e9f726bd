#include "gamerestart.h"

#include <cassert>
#include <string>

#include "board.h"
#include "engine.h"
#include "lastgame.h"
#include "mirror.h"
#include "positionfen.h"
#include "ucitodll.h"

namespace {

// The legal moves the texts play, up to the first text that names none.
struct GameWalk {
  std::vector<Move> moves;
  std::vector<bool> irreversible;
};

struct Restart {
  std::string fen;
  int moveNumber;
  PositionFacts facts;
};

// Right after a set-up: the count goes on from the game's, for this and for
// any later set-up of the record.
void continueMoveCount(int moveNumber) {
  gameRecord.moveNumber = moveNumber;
  gameMoveNumber = moveNumber;
}

// The mirror's record started again at the mirror's own position.
bool restartMirrorHere() {
  PositionFacts facts = factsOf(&gamePosition);
  int moveNumber = gameMoveNumber;
  bool same = setMirrorGame(positionFen(&gamePosition).c_str()) && factsOf(&gamePosition) == facts;
  assert(same && "a written FEN reads back as its position");
  continueMoveCount(moveNumber);
  return same;
}

// A game move on the mirror alone; a full record starts again first.
bool walkMove(Move move) {
  if (gameRecord.historyCount >= GAME_HISTORY_SIZE && !restartMirrorHere()) return false;
  return playMove(move) == 0;
}

bool walkTexts(const char* fen, char** texts, int count, GameWalk* walk) {
  if (!setMirrorGame(fen)) return false;
  for (int i = 0; i < count; i++) {
    Move move = findMoveByText(texts[i]);
    if (move == NO_MOVE) break;
    if (!walkMove(move)) return false;
    walk->moves.push_back(move);
    walk->irreversible.push_back(gamePosition.reversiblePlies == 0);
  }
  return true;
}

// The position after the first plies of the walk.
bool findRestart(const char* fen, const GameWalk& walk, int plies, Restart* restart) {
  if (!setMirrorGame(fen)) return false;
  for (int i = 0; i < plies; i++)
    if (!walkMove(walk.moves[i])) return false;
  *restart = {positionFen(&gamePosition), gameMoveNumber, factsOf(&gamePosition)};
  return true;
}

// Sets the restart in the engine and the mirror as a position command sets a
// FEN; the engine is told the game's move count, which its set-up cannot read.
bool setRestart(const Restart& restart) {
  if (!setPosition(restart.fen.c_str())) return false;
  bool same = factsOf(&gamePosition) == restart.facts;
  assert(same && "a written FEN reads back as its position");
  if (!same) return false;
  continueMoveCount(restart.moveNumber);
  engineOps.setMoveNumber(restart.moveNumber);
  rememberGameStart(restart.fen.c_str());
  rememberMoveNumber(restart.moveNumber);
  return true;
}

}  // namespace

PositionFacts factsOf(const Position* pos) {
  bool ep = (pos->nodeFlags & NF_EP_POSSIBLE) != 0;
  return {pos->key, pos->side, pos->positionFlags & PF_CASTLING, ep ? pos->epSquare : NO_SQUARE};
}

int chooseRestartPly(const std::vector<bool>& irreversible) {
  int plies = int(irreversible.size());
  if (plies <= GAME_HISTORY_SIZE) return 0;
  // The last ply is played after the restart, so that it is classified.
  for (int ply = plies - 1; ply > 0 && plies - ply < GAME_HISTORY_SIZE; ply--)
    if (irreversible[ply - 1]) return ply;
  return plies - RESTART_REVERSIBLE_PLIES;
}

int restartLongGame(const char* fen, char** texts, int count) {
  GameWalk walk;
  int ply = walkTexts(fen, texts, count, &walk) ? chooseRestartPly(walk.irreversible) : 0;
  Restart restart;
  if (ply > 0 && findRestart(fen, walk, ply, &restart)) {
    if (setRestart(restart)) return ply;
    setPosition(fen);  // the engine may hold the restart: both go back
    return 0;
  }
  // Only the mirror walked: the engine still holds the FEN's position.
  setMirrorGame(fen);
  return 0;
}
