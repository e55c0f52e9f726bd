#include "mirror.h"

#include <cassert>
#include <cstring>

#include "board.h"
#include "engine.h"
#include "enginecmd.h"
#include "game.h"
#include "gamerestart.h"
#include "hash.h"
#include "lastgame.h"
#include "legalmove.h"
#include "moves.h"
#include "prepare.h"
#include "search.h"
#include "ucitodll.h"

const char* const START_POSITION_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace {

// Reason texts by GameResult, score texts by gameWinner.
constexpr const char* REASON_TEXTS[] = {
    "", "", "checkmate", "stalemate", "draw by repetition", "draw due to insufficient material",
    "draw due to 50-move rule", "move list overflow",
};
constexpr const char* SCORE_TEXTS[] = {"1-0", "1/2-1/2", "0-1", "*"};

// The promotion letters of the engine's promotion slot; the move already
// carries any under-promotion.
constexpr int NO_PROMOTION_LETTER = ' ';

// Classification: a depth-2 search whose window only tells mate scores apart.
constexpr int CLASSIFY_DEPTH = 2;
constexpr int MATE_WINDOW_ALPHA = -9999;
constexpr int MATE_WINDOW_BETA = -9989;
constexpr int BACK_AND_FORTH_DRAW = 6;
constexpr uint32_t THIRD_OCCURRENCE = onPath | seenTwice | seenThrice;

// Under-promotions by the high nibble's distance from the last rank: rook,
// bishop, knight (Move encoding of the engine interface).
constexpr char UNDER_PROMOTION_LETTERS[] = "RBN";

// Moves that name the same move text, collected before any is tried.
constexpr int MAX_TEXT_MATCHES = 16;

// ---------------------------------------------------------------------------
// Move texts

// 'R', 'B' or 'N' for an under-promotion, else 0.
char underPromotionLetter(Move move) {
  int to = moveTo(move);
  if (!(to & 0x80)) return 0;
  int step = to < 0xC0 ? (to >> 4) - 7 : 16 - (to >> 4);  // white 0x80.., black 0xF0.. downwards
  assert(step >= 1 && step <= 3);
  return step >= 1 && step <= 3 ? UNDER_PROMOTION_LETTERS[step - 1] : 0;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool isFileLetter(char c) { return c >= 'a' && c <= 'h'; }
bool isRankDigit(char c) { return c >= '1' && c <= '8'; }
bool isPieceLetter(char c) { return c != 0 && std::strchr("KQRBN", c) != nullptr; }
// Q for a queen (any move that is not an under-promotion), R, B, N, or -1
// when the character is no promotion letter; either case.
int promotionWanted(char c) {
  char u = upper(c);
  if (u == 'Q') return 0;
  return u == 'R' || u == 'B' || u == 'N' ? u : -1;
}

// The text in a buffer of its own, without one trailing check or comment
// mark; false for a text too long to be a move.
bool copyMoveText(const char* text, char* copy) {
  size_t length = strnlen(text, MOVE_TEXT_BUFFER_SIZE);
  if (length >= size_t(MOVE_TEXT_BUFFER_SIZE)) return false;
  std::memcpy(copy, text, length + 1);
  if (length > 0 && std::strchr("+#!", copy[length - 1]) != nullptr) copy[length - 1] = '\0';
  return true;
}

// 2 for a short castling text, -2 for a long one, 0 for any other text.
int castlingStep(const char* text) {
  if (std::strcmp(text, "O-O") == 0 || std::strcmp(text, "0-0") == 0) return 2;
  if (std::strcmp(text, "O-O-O") == 0 || std::strcmp(text, "0-0-0") == 0) return -2;
  return 0;
}

bool isPawnMove(const Board* board, Move move) { return board->at(moveFrom(move))->kindCopy.type == TYPE_PAWN; }

// Read from the right: promotion letter, to-square, separator, from-rank,
// from-file, piece letter; every character must be used.
bool matchSquareText(const Board* board, Move move, const char* text) {
  int from = moveFrom(move), to = moveToSquare(move);
  int n = int(std::strlen(text));
  int wanted = n > 0 ? promotionWanted(text[n - 1]) : -1;
  if (wanted >= 0) {
    if (underPromotionLetter(move) != wanted) return false;
    n--;
  }
  if (n < 2 || text[n - 1] != '1' + rankOf(to) || text[n - 2] != 'a' + fileOf(to)) return false;
  n -= 2;
  if (n > 1 && (text[n - 1] == '-' || text[n - 1] == 'x')) n--;
  bool fromRankGiven = n > 0 && isRankDigit(text[n - 1]);
  if (fromRankGiven && text[--n] != '1' + rankOf(from)) return false;
  if (n > 0 && isFileLetter(text[n - 1]) && text[--n] != 'a' + fileOf(from)) return false;
  bool pieceGiven = n == 1 && isPieceLetter(text[0]);
  if (pieceGiven) n--;
  if (n != 0) return false;
  bool pawn = isPawnMove(board, move);
  if (pieceGiven) return !pawn && text[0] == upper(board->at(from)->kindCopy.letter);
  // e4, exd5, e8q name pawn moves; a from-square (g1f3) names any piece.
  return fromRankGiven || pawn;
}

// A legal move that does not take a king (a position whose side not to move
// stands in check has such a capture; it is no game move).
bool isPlayable(const Position* pos, Move move) {
  return pos->pg->at(moveToSquare(move))->kindCopy.type != TYPE_KING && isLegalMove(pos, move);
}

// ---------------------------------------------------------------------------
// Classification

bool insufficientMaterial(const Position* pos) {
  return (pos->positionFlags & PF_WHITE_CANNOT_WIN) && (pos->positionFlags & PF_BLACK_CANNOT_WIN);
}

// The game marks in the mirror's table show the position's third occurrence.
bool repeatedThreeTimes(const Position* pos) {
  startHashSearch(&hashTable, false);
  HashEntry* entry = probeHash(&hashTable, pos->key);
  bool third = pos->backAndForth >= BACK_AND_FORTH_DRAW ||
               (entry != nullptr && (entryState(entry) & THIRD_OCCURRENCE) == THIRD_OCCURRENCE);
  unmarkGameHistory(&hashTable);
  if (entry != nullptr) setEntryWord(entry, entryWord(entry) & ~0xFFu);
  return third;
}

// A draw that the position shows without a search. Past 100 reversible plies
// the cannot-win bits come from the ply count, so the material test only
// applies below it.
GameResult drawWithoutSearch(const Position* pos) {
  if (pos->reversiblePlies < FIFTY_MOVE_PLIES && insufficientMaterial(pos)) return resultMaterial;
  if (repeatedThreeTimes(pos)) return resultRepetition;
  if (pos->reversiblePlies >= FIFTY_MOVE_PLIES) return resultFiftyMove;
  return resultNone;
}

// Searches the copy as a root; true when it has a move, else *score tells
// mate (below the window's top) from stalemate.
bool searchForMove(Position* root, int* score) {
  searchGeneration = 0;
  root->pg->generation = 1;
  setupSearchRoot(root);
  prepareEvaluation(root, 1);
  root->movesSearched = 0;
  Move killers[2] = {NO_MOVE, NO_MOVE};
  Move pv[MAX_PV] = {NO_MOVE};
  // An empty exclusion list keeps the root off the table: a stored score
  // would end the search before it counts a move.
  Move noExclusions[1] = {NO_MOVE};
  *score = searchNode(root, CLASSIFY_DEPTH, MATE_WINDOW_BETA, MATE_WINDOW_ALPHA, killers, pv, noExclusions);
  return root->movesSearched != 0;
}

bool historyFull() { return gameRecord.historyCount >= GAME_HISTORY_SIZE; }

// ---------------------------------------------------------------------------
// The position command

// Tokens [first, end), each followed by one space; false when they do not fit.
bool joinFenTokens(char** tokens, int first, int end, char* fen) {
  size_t used = 0;
  fen[0] = '\0';
  for (int i = first; i < end; i++) {
    size_t length = std::strlen(tokens[i]);
    if (used + length + 1 >= size_t(FEN_BUFFER_SIZE)) return false;
    std::memcpy(fen + used, tokens[i], length);
    used += length;
    fen[used++] = ' ';
    fen[used] = '\0';
  }
  return true;
}

int findMovesToken(char** tokens, int count) {
  for (int i = 1; i < count; i++)
    if (std::strcmp(tokens[i], "moves") == 0) return i;
  return count;
}

// Plays the move texts in order; the first one that cannot be played ends
// the command, and the record takes no move beyond its capacity.
void applyMoveTokens(char** tokens, int first, int count) {
  for (int i = first; i < count; i++) {
    if (historyFull()) {
      printGameResult(resultOverflow);
      return;
    }
    if (!applyPositionMove(tokens[i], i == count - 1)) {
      printLine("Illegal move: %s", tokens[i]);
      return;
    }
  }
}

}  // namespace

bool onPosition(const char* line, char** tokens, int count) {
  FRONT_ASSERT(count >= 2);
  int movesAt = findMovesToken(tokens, count);
  char fen[FEN_BUFFER_SIZE];
  bool fenFits = true;
  if (std::strcmp(tokens[1], "fen") == 0) {
    fenFits = joinFenTokens(tokens, 2, movesAt, fen);
  } else {
    std::strcpy(fen, START_POSITION_FEN);
  }
  requestStop();
  ensureEngineStarted(line);
  // Without an engine (its start failed and was reported) there is no game to set.
  if (!engineThreadRunning()) return true;
  sendEngineCommand("waitforidle");
  // Moves of a rejected position belong to no game either side holds.
  if (!fenFits || !setPosition(fen)) {
    printLine("info string Illegal position");
    return true;
  }
  rememberGameStart(fen);
  int first = movesAt + 1;
  // More moves than the record holds: both start again at a later position
  // of the same game and play the rest.
  if (count - first > GAME_HISTORY_SIZE) first += restartLongGame(fen, tokens + first, count - first);
  applyMoveTokens(tokens, first, count);
  return true;
}

bool setMirrorGame(const char* fen) { return parseFen(fen) == 0 && setupPosition(&gamePosition, &gameRecord) == 0; }

bool setPosition(const char* fen) {
  // Each side keeps its game unless both take the new one.
  if (engineOps.setPosition(fen) != 0) return false;
  if (setMirrorGame(fen)) return true;
  restoreEngineGame();
  return false;
}

bool applyPositionMove(const char* text, bool isLast) {
  Move move = findMoveByText(text);
  if (move == NO_MOVE || gameWinner != GAME_UNDECIDED || historyFull()) return false;
  engineOps.makeMove(move, NO_PROMOTION_LETTER);
  rememberGameMove(move, NO_PROMOTION_LETTER);
  GameResult result = playMove(move, isLast);
  if (result != resultNone) printGameResult(result);
  return true;
}

Move findMoveByText(const char* text) {
  if (gamePosition.sideInfo == nullptr) return NO_MOVE;  // never set up
  Position probe;
  copyPosition(&probe, &gamePosition);
  probe.nodeFlags &= NF_EP_POSSIBLE;
  resetMoveStack(&probe);
  // Collected first: the legality trials make moves on the board the picker reads.
  Move matches[MAX_TEXT_MATCHES];
  int found = 0;
  for (Move m = nextMove(&probe); m != NO_MOVE && found < MAX_TEXT_MATCHES; m = nextMove(&probe))
    if (matchMoveText(gamePosition.pg, m, text)) matches[found++] = m;
  for (int i = 0; i < found; i++)
    if (isPlayable(&gamePosition, matches[i])) return matches[i];
  return NO_MOVE;
}

bool matchMoveText(const Board* board, Move move, const char* text) {
  char copy[MOVE_TEXT_BUFFER_SIZE];
  if (!copyMoveText(text, copy)) return false;
  if (int step = castlingStep(copy)) {
    return board->at(moveFrom(move))->kindCopy.type == TYPE_KING && moveTo(move) == moveFrom(move) + step;
  }
  return matchSquareText(board, move, copy);
}

GameResult playMove(Move move, bool classify) {
  if (historyFull()) return resultOverflow;  // the record holds no further move
  [[maybe_unused]] int played = playMove(move);
  assert(played == 0 && "only moves found in the mirror position reach it");
  if (!classify) return resultNone;
  Position copy;
  copyPosition(&copy, &gamePosition);
  return classifyGameResult(&copy);
}

GameResult classifyGameResult(Position* copy) {
  gameWinner = GAME_UNDECIDED;
  GameResult draw = drawWithoutSearch(copy);
  int score = 0;
  bool hasMove = searchForMove(copy, &score);
  // A mate ends the game before any draw rule can.
  if (!hasMove && score < MATE_WINDOW_BETA) {
    gameWinner = copy->opponent <= 0 ? WINNER_BLACK : WINNER_WHITE;
    return resultCheckmate;
  }
  if (draw != resultNone || !hasMove) {
    gameWinner = WINNER_DRAW;
    return draw != resultNone ? draw : resultStalemate;
  }
  return historyFull() ? resultOverflow : resultNone;
}

void printGameResult(GameResult result) {
  assert(result > resultNone && result <= resultOverflow);
  int winner = gameWinner >= WINNER_WHITE && gameWinner <= GAME_UNDECIDED ? gameWinner : GAME_UNDECIDED;
  printLine("info string result %s %s", SCORE_TEXTS[winner], REASON_TEXTS[result]);
}
