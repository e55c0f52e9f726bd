// Square geometry shared by the 0x88 board and the 0..63 bitboards: conversion
// and square-bit tables, magic slider attacks, knight, king and ray sets, and
// the tables indexed by the difference of two 0x88 squares.
//
// Constant tables are constexpr data below. The attack sets are built once by
// initAttackTables and only read afterwards (later calls leave them alone), so
// every thread may read them without locks.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

constexpr int ROOK_ATTS_SIZE = 102400;  // sum of 2^rookBits over the board
constexpr int BISHOP_ATTS_SIZE = 5248;  // sum of 2^bishopBits over the board
constexpr int OFF_BOARD_64 = 255;       // sq88To64 of an off-board square

// ---------------------------------------------------------------------------
// Conversion and square bits

inline constexpr uint8_t sq64To88[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,  //
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,  //
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,  //
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,  //
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,  //
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,  //
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,  //
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,  //
};

// Indexed by 0x88 square 0..119; the right half of each row is off the board.
inline constexpr uint8_t sq88To64[120] = {
    0,  1,  2,  3,  4,  5,  6,  7,  255, 255, 255, 255, 255, 255, 255, 255,  //
    8,  9,  10, 11, 12, 13, 14, 15, 255, 255, 255, 255, 255, 255, 255, 255,  //
    16, 17, 18, 19, 20, 21, 22, 23, 255, 255, 255, 255, 255, 255, 255, 255,  //
    24, 25, 26, 27, 28, 29, 30, 31, 255, 255, 255, 255, 255, 255, 255, 255,  //
    32, 33, 34, 35, 36, 37, 38, 39, 255, 255, 255, 255, 255, 255, 255, 255,  //
    40, 41, 42, 43, 44, 45, 46, 47, 255, 255, 255, 255, 255, 255, 255, 255,  //
    48, 49, 50, 51, 52, 53, 54, 55, 255, 255, 255, 255, 255, 255, 255, 255,  //
    56, 57, 58, 59, 60, 61, 62, 63,                                          //
};

namespace bitboardDetail {

constexpr std::array<uint64_t, 120> makeSquareBits(bool complement) {
  std::array<uint64_t, 120> t{};
  for (int s = 0; s < 120; s++) {
    uint64_t bit = sq88To64[s] == OFF_BOARD_64 ? 0 : uint64_t{1} << sq88To64[s];
    t[s] = complement ? ~bit : bit;
  }
  return t;
}

}  // namespace bitboardDetail

// Indexed by 0x88 square 0..119: 0 / all ones for an off-board square.
inline constexpr std::array<uint64_t, 120> squareBit = bitboardDetail::makeSquareBits(false);
inline constexpr std::array<uint64_t, 120> squareClear = bitboardDetail::makeSquareBits(true);

// ---------------------------------------------------------------------------
// Steps in the 0..63 numbering

// Directions 0..7: east, west, north, south, north-east, south-west,
// north-west, south-east; d ^ 1 is the opposite of d. Same order as the first
// eight entries of PIECE_STEPS.
inline constexpr int rayStep[8] = {1, -1, 8, -8, 9, -9, 7, -7};

namespace bitboardDetail {

struct KingKnightStep {
  int step;  // 8 * ranks + files
  int ranks;
  int files;
};

inline constexpr KingKnightStep KING_KNIGHT_STEPS[16] = {
    {1, 0, 1},    {-1, 0, -1},  {8, 1, 0},    {-8, -1, 0},   {9, 1, 1},    {-9, -1, -1},
    {7, 1, -1},   {-7, -1, 1},  {6, 1, -2},   {-6, -1, 2},   {10, 1, 2},   {-10, -1, -2},
    {15, 2, -1},  {-15, -2, 1}, {17, 2, 1},   {-17, -2, -1},
};

constexpr std::array<uint64_t, 35> makeEdgeMask() {
  std::array<uint64_t, 35> t{};
  for (const KingKnightStep& k : KING_KNIGHT_STEPS)
    for (int n = 0; n < 64; n++) {
      int rank = n / 8 + k.ranks, file = n % 8 + k.files;
      if (rank < 0 || rank > 7 || file < 0 || file > 7) t[k.step + 17] |= uint64_t{1} << n;
    }
  return t;
}

inline constexpr std::array<uint64_t, 35> EDGE_MASK = makeEdgeMask();

}  // namespace bitboardDetail

// edgeMask[k] for a step k in -17..+17: the squares from which the king or
// knight step k leaves the board; 0 for any other step. Points into the middle
// of its table, so negative steps index it directly.
inline constexpr const uint64_t* edgeMask = bitboardDetail::EDGE_MASK.data() + 17;

// ---------------------------------------------------------------------------
// Magic multipliers and bit counts (constant data)

inline constexpr int rookBits[64] = {
    12, 11, 11, 11, 11, 11, 11, 12,  //
    11, 10, 10, 10, 10, 10, 10, 11,  //
    11, 10, 10, 10, 10, 10, 10, 11,  //
    11, 10, 10, 10, 10, 10, 10, 11,  //
    11, 10, 10, 10, 10, 10, 10, 11,  //
    11, 10, 10, 10, 10, 10, 10, 11,  //
    11, 10, 10, 10, 10, 10, 10, 11,  //
    12, 11, 11, 11, 11, 11, 11, 12,  //
};

inline constexpr int bishopBits[64] = {
    6, 5, 5, 5, 5, 5, 5, 6,  //
    5, 5, 5, 5, 5, 5, 5, 5,  //
    5, 5, 7, 7, 7, 7, 5, 5,  //
    5, 5, 7, 9, 9, 7, 5, 5,  //
    5, 5, 7, 9, 9, 7, 5, 5,  //
    5, 5, 7, 7, 7, 7, 5, 5,  //
    5, 5, 5, 5, 5, 5, 5, 5,  //
    6, 5, 5, 5, 5, 5, 5, 6,  //
};

// Found by a sparse random search that demanded a different index for every
// blocker subset of the square (no shared entries at all).
inline constexpr uint64_t rookMagic[64] = {
    0x8080102040008000, 0x5440041000200048, 0x008020008010000A, 0x0200084200100420,
    0x0200081020040200, 0x0600019002002824, 0x040050811008020C, 0x0100004881000126,
    0x0005800440008020, 0x2882002042090880, 0x0002802000801004, 0x0240808010000800,
    0x4480800800040082, 0x0408808004000200, 0x00BA0004A8020001, 0x1106000042040091,
    0x0020208010400080, 0x0022060045028020, 0x0020008020100080, 0x0202020008102041,
    0x0C50808008000400, 0x0068808002000400, 0x00510400C8100201, 0x400006000100A444,
    0x483424818008400A, 0x8840008080200040, 0x0800100080802000, 0x0440100080800800,
    0x4000080080040080, 0x9124040080020080, 0x0089000300040E00, 0x080001020020488C,
    0x9040002040800080, 0x80D0002001400242, 0x0000401901002002, 0x0030220901001000,
    0x0080580005003100, 0x0022006C0A001008, 0x0802301144001248, 0x0020010042000084,
    0x4AC0400084228004, 0x0010004020004000, 0x3110004020010100, 0x0598100009050020,
    0x4200080011010004, 0x0818020004008080, 0x02A0708102040008, 0x5201010080420004,
    0x100B124063800100, 0x7808200240048980, 0x8800200010008080, 0x1099201001000900,
    0x0100050010080100, 0x0400800200040080, 0x2040280190020400, 0x00100C0100608200,
    0x0000201241088202, 0x1040002042801B01, 0x0124090010200041, 0x0831002004081001,
    0x2003000800021005, 0x80010002040008C1, 0x0208008122081004, 0x4000008844002102,
};

inline constexpr uint64_t bishopMagic[64] = {
    0x0020011019010028, 0x0122100912208000, 0x1498082308200080, 0x0004106600000000,
    0x2082021000405600, 0x68508804C0820201, 0xA004140422080010, 0x0120402084202004,
    0x0000F0101014C080, 0x014002300A022041, 0x000084080A004020, 0x2061949202010083,
    0x0407820210050008, 0x00500101084008A2, 0x2000040404420880, 0x00090044041C0710,
    0x0804004030841140, 0x002580A001240100, 0x2081000214090200, 0x0812022C01220050,
    0x0602001012100010, 0x0003004080454024, 0x0000400088084800, 0x8000800040480850,
    0x1010040110602230, 0x8428204002044D32, 0x0340240028880200, 0x1804080018220040,
    0x0C10101041004001, 0x0422208008080100, 0x0010810610941000, 0x0302122002050140,
    0x8304104008054400, 0x1000AC5003A45026, 0x0202402080100508, 0xC801042008040100,
    0x00400020210A0080, 0x4010404200004104, 0x0401180120008C00, 0x0811450200110052,
    0xB10110825000A020, 0x8104008405001050, 0x0908094050030803, 0x000414C204800804,
    0x2000202414004042, 0x044001040020A100, 0x0008100400440082, 0x210101050A040102,
    0x8004442420080000, 0x0906008421080000, 0x0220208048081004, 0x0000004084240800,
    0x00080020A0864200, 0x40010484880E0000, 0x9040100440808008, 0x0010028089020002,
    0x100082004202C000, 0x4049051042022000, 0x010100010C110400, 0x8200000B02208810,
    0x0000001008210100, 0x0000180410241840, 0x0880100401680A01, 0x04021A0809040081,
};

// ---------------------------------------------------------------------------
// Attack sets, built by initAttackTables (squares in the 0..63 numbering)

extern uint64_t rayAtts[8][64];  // from the neighbour in direction d to the edge
extern uint64_t knightAtts[64];
extern uint64_t kingAtts[64];
extern uint64_t rookMask[64];  // rays stopped one short of the edge
extern uint64_t bishopMask[64];
extern int rookOffset[64];  // first entry of the square's block
extern int bishopOffset[64];
extern uint64_t rookAtts[ROOK_ATTS_SIZE];
extern uint64_t bishopAtts[BISHOP_ATTS_SIZE];

// Builds the attack sets on the first call; later calls change nothing.
void initAttackTables();

// Construction steps, exposed for tests.
void initRookAttacks(int n, uint64_t* block);
void initBishopAttacks(int n, uint64_t* block);
void initKingAttacks(int n);
void initKnightAttacks(int n);
// Lists the relevant squares of square n in direction step after the count
// already listed, and with a block ORs the ray into the entry of every blocker
// subset that leaves the square open; returns the new count.
int walkRay(int n, int* list, uint64_t* block, int bits, const uint64_t* multipliers, int step, int count);

inline uint64_t rookAttacks(int s, uint64_t occupancy) {
  assert(s >= 0 && s < 64);
  return rookAtts[rookOffset[s] + (((occupancy & rookMask[s]) * rookMagic[s]) >> (64 - rookBits[s]))];
}

inline uint64_t bishopAttacks(int s, uint64_t occupancy) {
  assert(s >= 0 && s < 64);
  return bishopAtts[bishopOffset[s] + (((occupancy & bishopMask[s]) * bishopMagic[s]) >> (64 - bishopBits[s]))];
}

inline uint64_t queenAttacks(int s, uint64_t occupancy) {
  return rookAttacks(s, occupancy) | bishopAttacks(s, occupancy);
}

// ---------------------------------------------------------------------------
// Difference tables: indexed by t - s for two 0x88 squares, -119..+119.
// Each name points into the middle of its table, so attackKindByDelta[t - s]
// works for negative differences too.

namespace bitboardDetail {

constexpr int DELTA_SPAN = 239;
constexpr int DELTA_MID = 119;

// The 0x88 steps of PIECE_STEPS: 0..7 the rays, 8..15 the knight jumps.
inline constexpr int STEPS_88[16] = {1, -1, 16, -16, 17, -17, 15, -15, 18, -18, 14, -14, 33, -33, 31, -31};

constexpr int absOf(int x) { return x < 0 ? -x : x; }
constexpr int signOf(int x) { return (x > 0) - (x < 0); }

// Index into STEPS_88 of the step from s towards t, -1 when t is on no line
// and no knight jump away from s.
constexpr int directionOf(int ranks, int files) {
  bool line = ranks == 0 || files == 0 || absOf(ranks) == absOf(files);
  bool jump = absOf(ranks * files) == 2;
  if (!(line && (ranks | files)) && !jump) return -1;
  int step = line ? 16 * signOf(ranks) + signOf(files) : 16 * ranks + files;
  for (int d = 0; d < 16; d++)
    if (STEPS_88[d] == step) return d;
  return -1;
}

constexpr int attackKindOf(int ranks, int files) {
  int direction = directionOf(ranks, files);
  int distance = absOf(ranks) > absOf(files) ? absOf(ranks) : absOf(files);
  if (direction < 0) return 0;
  if (direction >= 8) return 16;                   // knight
  if (direction < 4) return distance == 1 ? 7 : 6;  // king, queen, rook
  if (distance > 1) return 10;                     // queen, bishop
  return ranks > 0 ? 43 : 75;                      // king, queen, bishop and a pawn
}

enum class DeltaEntry { attackKind, step, distance, direction };

template <typename T>
constexpr std::array<T, DELTA_SPAN> makeDeltaTable(DeltaEntry entry) {
  std::array<T, DELTA_SPAN> t{};
  if (entry == DeltaEntry::direction) t.fill(-1);
  for (int ranks = -7; ranks <= 7; ranks++)
    for (int files = -7; files <= 7; files++) {
      int direction = directionOf(ranks, files);
      int value = 0;
      switch (entry) {
        case DeltaEntry::attackKind: value = attackKindOf(ranks, files); break;
        case DeltaEntry::step: value = direction < 0 ? 0 : STEPS_88[direction]; break;
        case DeltaEntry::distance: value = absOf(ranks) > absOf(files) ? absOf(ranks) : absOf(files); break;
        case DeltaEntry::direction: value = direction; break;
      }
      t[DELTA_MID + 16 * ranks + files] = static_cast<T>(value);
    }
  return t;
}

inline constexpr auto ATTACK_KIND_BY_DELTA = makeDeltaTable<uint8_t>(DeltaEntry::attackKind);
inline constexpr auto STEP_BY_DELTA = makeDeltaTable<int8_t>(DeltaEntry::step);
inline constexpr auto DISTANCE_BY_DELTA = makeDeltaTable<int8_t>(DeltaEntry::distance);
inline constexpr auto DIRECTION_BY_DELTA = makeDeltaTable<int8_t>(DeltaEntry::direction);

}  // namespace bitboardDetail

// Kind bits of the pieces that, standing on s, attack t over empty squares.
inline constexpr const uint8_t* attackKindByDelta = bitboardDetail::ATTACK_KIND_BY_DELTA.data() + 119;
// Unit 0x88 step from s towards t on a line, the jump itself for a knight jump, else 0.
inline constexpr const int8_t* stepByDelta = bitboardDetail::STEP_BY_DELTA.data() + 119;
// King distance max(|ranks|, |files|).
inline constexpr const int8_t* distanceByDelta = bitboardDetail::DISTANCE_BY_DELTA.data() + 119;
// Index into PIECE_STEPS of that step: 0..7 a line, 8..15 a knight jump, -1 otherwise.
inline constexpr const int8_t* directionByDelta = bitboardDetail::DIRECTION_BY_DELTA.data() + 119;

// The squares strictly between two 0x88 squares on a common rank, file or
// diagonal (0 for neighbours). Callers check the line first; squares on no
// common line fail the assertion, and give 0 in release builds rather than a
// read outside rayAtts.
inline uint64_t squaresBetween(int a, int b) {
  int dir = directionByDelta[b - a];
  assert(dir >= 0 && dir < 8);
  if (static_cast<unsigned>(dir) >= 8) return 0;
  return rayAtts[dir][sq88To64[a]] & rayAtts[dir ^ 1][sq88To64[b]];
}
