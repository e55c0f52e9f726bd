// The x-ray pass of the evaluation preparation: pins and skewers make the
// squares behind an attacked piece worse for the opponent's more valuable
// pieces; a lone blocker in front of a king, queen or rook makes the squares
// behind it better for the opponent's cheaper sliders.
#pragma once

struct Board;

// Amounts by the piece met first on a line. The exposed piece is the one that
// could be pinned or x-rayed: the opponent's when a slider attacks, the line
// owner's own when it is the blocker. Zero means the piece is passed over.
struct XrayAmounts {
  int pawn;
  int plain;    // a piece that is not exposed
  int guarded;  // an exposed piece on a square its own pawns attack
  int loose;    // an exposed piece without that guard
};

constexpr XrayAmounts ENDGAME_XRAY_AMOUNTS = {8, 4, 2, 0};
constexpr XrayAmounts CROWDED_XRAY_AMOUNTS = {0, 4, 1, 10};
constexpr XrayAmounts OPEN_XRAY_AMOUNTS = {0, 2, 2, 10};

// Reads occupied, xrayTargets, xraySources and both pawn-attack sets of the
// prepared record; only adds to its piece-square tables.
void runXrayPass(Board& b, const XrayAmounts& amounts);

// The endgame pass.
void addXrayTables(Board& b);
// The middlegame pass; crowdedBoard must be set.
void addMiddlegameXrayTables(Board& b);
