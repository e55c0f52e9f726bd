// The game mirror: the program's own copy of the engine's game (record, game
// position, main board, clocks and 1 MB table), set by the position command
// alongside the engine, with move-text matching and the result line of a
// game that the last move finished.
#pragma once

#include "engine_api.h"

struct Board;
struct Position;

// What a game step led to (code 1 is not used).
enum GameResult : int {
  resultNone = 0,
  resultCheckmate = 2,
  resultStalemate = 3,
  resultRepetition = 4,
  resultMaterial = 5,
  resultFiftyMove = 6,
  resultOverflow = 7,
};

// gameWinner values (the engine core keeps gameWinner beside its record).
constexpr int WINNER_WHITE = 0;
constexpr int WINNER_DRAW = 1;
constexpr int WINNER_BLACK = 2;

constexpr int FEN_BUFFER_SIZE = 264;       // a position command's FEN holds at most 263 characters
constexpr int MOVE_TEXT_BUFFER_SIZE = 20;  // a move text holds at most 19 characters

extern const char* const START_POSITION_FEN;

// The position handler of the UCI table.
bool onPosition(const char* line, char** tokens, int count);
// Sets the FEN in the engine and in the mirror; true when both accept it.
// Otherwise both keep the game they had (the engine gets the remembered game
// again when only it took the text).
bool setPosition(const char* fen);
// Sets the FEN in the mirror alone; true when it accepts it.
bool setMirrorGame(const char* fen);
// Finds the move of the text and plays it in the engine and the mirror,
// classifying the game after it when it is the last; true when played.
bool applyPositionMove(const char* text, bool isLast);
// The first legal move of the mirror position that the text names, or NO_MOVE.
Move findMoveByText(const char* text);
// True when the text denotes the move on board (coordinate or short form).
bool matchMoveText(const Board* board, Move move, const char* text);
// The mirror's game move; with classify, what the new position means for the game.
GameResult playMove(Move move, bool classify);
// Classifies the position (a copy of the mirror's game position, searched on
// the mirror's board) and sets gameWinner.
GameResult classifyGameResult(Position* copy);
// "info string result <score> <reason>" for a result other than resultNone.
void printGameResult(GameResult result);
