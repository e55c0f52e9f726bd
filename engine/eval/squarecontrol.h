// Square control: what each square is worth to each side to control, laid
// into the knight, bishop, rook and queen tables as mobility and pressure.
#pragma once

struct Board;

// Middlegame weights, king-zone terms included, then the knight and line passes.
void fillSquareControlTables(Board& b);
// Endgame weights, then the same passes without the 49/64 factor.
void fillEndgameSquareControlTables(Board& b);

// The passes alone, from the weights in squareControl.
void addKnightControl(Board& b);
void addLineControl(Board& b, bool blockersDamp);
