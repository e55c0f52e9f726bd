// The engine's entry points that need neither the think driver nor the time
// control; EngineInit (entry.cpp) puts them into the host's EngineOps table.
#pragma once

#include <atomic>
#include <cstdint>

#include "board.h"
#include "engine_api.h"
#include "relaxed.h"

// Set once the initialise entry has built keys, tables and the main Board.
extern Relaxed<bool> engineReady;
// Set while gamePosition holds a position that was set up completely.
extern Relaxed<bool> gamePositionReady;
// Set by a ponder hit, cleared by the clear-stop entry that precedes every think:
// the host's ponderhit may overtake the think it hands to its command thread.
extern std::atomic<bool> ponderHitSinceClearStop;

// The fields the engine computes with are held to these bounds whatever a host
// sends: beyond them the evaluation, the search window or the table's depth
// byte would overflow.
constexpr int32_t CONTEMPT_LIMIT = 500;   // the Contempt option's range
constexpr int32_t WEIGHT_LIMIT = 1000;    // evaluation weights in percent: ten times the default
constexpr int32_t DEPTH_LIMIT = 60;       // the default deepest iteration

// The kinds and a game set up take the piece weights in force, when they
// were taken from others (the options may change without slot 0: EngineInit
// puts the defaults back).
void followPieceWeights();

int engineSetOptions(const EngineOptions* options);               // slot 0
void engineGetOptions(EngineOptions* out);                        // slot 1
void engineClearHash();                                           // slot 2
uint32_t engineInitialize(uint32_t hashBytes, int tablebasePieces);  // slot 3
void engineFreeHash();                                            // slot 4
int engineSetPosition(const char* fen);                           // slot 5
int engineMakeMove(Move move, int promotionLetter);               // slot 6
void engineSetMoveNumber(int moveNumber);                         // slot 9
int engineClearStop();                                            // slot 10
void enginePonderHit();                                           // slot 12
int engineStop();                                                 // slot 13
void engineAlarm();                                               // slot 14

// The move with a promotion letter R, B or N folded in when a pawn of board
// moves a plain move to the last rank; any other move or letter is left alone.
Move foldPromotionLetter(const Board* board, Move move, int letter);
