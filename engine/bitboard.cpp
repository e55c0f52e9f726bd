/*
 * Builds the knight, king, ray and slider attack tables once per process. Each square's rook and
 * bishop entries sit in one slice of rookAtts or bishopAtts that starts at rookOffset or
 * bishopOffset and holds 2^bits entries. An entry is found by multiplying a blocker set by the
 * square's multiplier and keeping the top bits of the product. walkRay runs twice per ray: with a
 * null block it only lists the squares that can block, and with a block it fills that ray's share
 * of the entries. initAttackTables wraps the build in std::call_once.
 */
#include "bitboard.h"

#include <cstddef>
#include <mutex>

uint64_t rayAtts[8][64];
uint64_t knightAtts[64];
uint64_t kingAtts[64];
uint64_t rookMask[64];
uint64_t bishopMask[64];
int rookOffset[64];
int bishopOffset[64];
uint64_t rookAtts[ROOK_ATTS_SIZE];
uint64_t bishopAtts[BISHOP_ATTS_SIZE];

namespace {

constexpr int ROOK_STEPS[4] = {-8, 8, -1, 1};
constexpr int BISHOP_STEPS[4] = {-9, 9, -7, 7};
constexpr int KING_STEPS[8] = {1, -1, 8, -8, 9, -9, 7, -7};
constexpr int KNIGHT_STEPS[8] = {6, -6, 10, -10, 15, -15, 17, -17};

std::once_flag attackTablesBuilt;

uint64_t bitOf(int n) { return uint64_t{1} << n; }

uint64_t subsetOccupancy(const int* list, int j) {
  uint64_t occupancy = 0;
  // Bit i of j selects list[i]: j = 5 gives the squares list[0] and list[2].
  for (; j != 0; j &= j - 1) occupancy |= bitOf(list[__builtin_ctz(j)]);
  return occupancy;
}

// Marks t attacked in the entry of every blocker subset with no bit in
// nearer, the list positions of the squares before t on this ray.
void addRaySquare(int square, const int* list, uint64_t* block, int bits, const uint64_t* multipliers, int t,
                  int nearer) {
  int n = 1 << bits;
  for (int j = 0; j < n; j++) {
    // A subset holding any square nearer to the piece on this ray blocks t, so t is marked only
    // where all nearer squares are empty.
    if (j & nearer) continue;
    uint64_t occupancy = subsetOccupancy(list, j);
    // The index is the top bits of the product; the assert holds only if the square's multiplier
    // maps every subset into its slice.
    int index = static_cast<int>((occupancy * multipliers[square]) >> (64 - bits));
    assert(index >= 0 && index < n);
    block[index] |= bitOf(t);
  }
}

// Shared body of the rook and bishop construction.
void initSliderAttacks(int n, uint64_t* block, const int* steps, const int* bitCounts, uint64_t* masks,
                       const uint64_t* multipliers) {
  int bits = bitCounts[n];
  // The whole slice is cleared first because the ray passes below only OR bits in.
  for (int i = 0; i < (1 << bits); i++) block[i] = 0;
  int list[12];
  int nAttacks = 0;
  // The first pass, with no block, only gathers the blocking squares; their count must equal the
  // square's bit count.
  for (int i = 0; i < 4; i++) nAttacks = walkRay(n, list, nullptr, 0, nullptr, steps[i], nAttacks);
  assert(bits == nAttacks);
  masks[n] = 0;
  for (int i = 0; i < nAttacks; i++) masks[n] |= bitOf(list[i]);
  assert(__builtin_popcountll(masks[n]) == bits);
  int count = 0;
  // The count restarts at 0 so the list positions of the second pass match the list built by the
  // first.
  for (int i = 0; i < 4; i++) count = walkRay(n, list, block, bits, multipliers, steps[i], count);
}

uint64_t stepAttacks(int n, const int* steps) {
  uint64_t attacks = 0;
  for (int i = 0; i < 8; i++)
    if (!(edgeMask[steps[i]] & bitOf(n))) attacks |= bitOf(n + steps[i]);
  return attacks;
}

void buildRay(int d, int n) {
  int k = rayStep[d];
  rayAtts[d][n] = 0;
  // A square in the edge mask for this step starts an empty ray.
  if (edgeMask[k] & bitOf(n)) return;
  // The ray runs out to and including the edge square, ignoring all pieces.
  for (int t = n + k;; t += k) {
    rayAtts[d][n] |= bitOf(t);
    if (edgeMask[k] & bitOf(t)) return;
  }
}

void buildAttackTables() {
  size_t rookIndex = 0;
  size_t bishopIndex = 0;
  for (int n = 0; n < 64; n++) {
    rookOffset[n] = static_cast<int>(rookIndex);
    initRookAttacks(n, rookAtts + rookOffset[n]);
    bishopOffset[n] = static_cast<int>(bishopIndex);
    // Slices are laid end to end: each square's offset is the sum of 2^bits over all lower
    // squares.
    rookIndex += size_t{1} << rookBits[n];
    initBishopAttacks(n, bishopAtts + bishopOffset[n]);
    bishopIndex += size_t{1} << bishopBits[n];
    initKnightAttacks(n);
    initKingAttacks(n);
    for (int d = 0; d < 8; d++) buildRay(d, n);
  }
  // The slices must fill the arrays exactly, tying ROOK_ATTS_SIZE and BISHOP_ATTS_SIZE to the bit
  // counts.
  assert(rookIndex == sizeof rookAtts / sizeof rookAtts[0]);
  assert(bishopIndex == sizeof bishopAtts / sizeof bishopAtts[0]);
}

}  // namespace

int walkRay(int n, int* list, uint64_t* block, int bits, const uint64_t* multipliers, int step, int count) {
  // A piece on the edge for this step has no ray, and count is passed through unchanged.
  if (edgeMask[step] & bitOf(n)) return count;
  int nearer = 0;
  for (int t = n + step;; t += step) {
    if (block) {
      addRaySquare(n, list, block, bits, multipliers, t, nearer);
      // t's list position is added to nearer before t is listed, so squares further out see t as a
      // blocker.
      nearer |= 1 << count;
    }
    // The edge square is marked attacked but not listed: with nothing beyond it, it can never
    // block.
    if (edgeMask[step] & bitOf(t)) return count;
    list[count++] = t;
  }
}

void initRookAttacks(int n, uint64_t* block) {
  initSliderAttacks(n, block, ROOK_STEPS, rookBits, rookMask, rookMagic);
}

void initBishopAttacks(int n, uint64_t* block) {
  initSliderAttacks(n, block, BISHOP_STEPS, bishopBits, bishopMask, bishopMagic);
}

void initKingAttacks(int n) { kingAtts[n] = stepAttacks(n, KING_STEPS); }

void initKnightAttacks(int n) { knightAtts[n] = stepAttacks(n, KNIGHT_STEPS); }

// Later and concurrent calls wait for the single build and return without rebuilding.
void initAttackTables() { std::call_once(attackTablesBuilt, buildAttackTables); }
