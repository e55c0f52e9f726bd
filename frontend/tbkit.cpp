/*
 * Bridges the engine's tablebase calls to the Gaviota probing library. tbInitialize reads table
 * file names from the given directories and picks one compression scheme. It then restarts Gaviota
 * and its cache, and keeps in a registry only the tables Gaviota answers for, numbered from 1.
 * tbFindTable turns material counts into such a number, negative when the colours are swapped.
 * calcIndex packs the en-passant square and all piece squares into one 64-bit index, and tbProbe
 * unpacks and checks it before asking Gaviota for a distance to mate. One mutex guards the
 * registry and Gaviota's global state at every entry point that uses either.
 */
#include "tbkit.h"

#include <gtb-probe.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Counters = std::array<int8_t, TB_COUNTER_COUNT>;

// One material signature: counts per colour and kind, the same for both sides to move.
struct TbTable {
  Counters counters;  // the file's White pawn..queen, then its Black pawn..queen
  // Both kings included, so "kqkr" has 4.
  int men;
};

// 32 MB, used until tbSetCacheSize gives another size.
constexpr size_t DEFAULT_CACHE_BYTES = size_t(32) << 20;
constexpr int WDL_CACHE_FRACTION = 0;  // only distance-to-mate probes are made
// Also the registry's limit: a name with more men is refused.
constexpr int MAX_MEN = 6;              // Gaviota's availability mask stops there
constexpr const char KIND_LETTERS[] = "pnbrq";  // kind order of the counters
constexpr int SCHEME_COUNT = 5;                 // uncompressed, then cp1..cp4
constexpr const char* SCHEME_SUFFIXES[SCHEME_COUNT] = {".gtb", ".gtb.cp1", ".gtb.cp2", ".gtb.cp3", ".gtb.cp4"};
// An index holds the en-passant field in its low 7 bits, then 6 bits per square. For kqkr that is
// 7 + 4 * 6 = 31 bits, and 6 men need 43.
constexpr int SQUARE_BITS = 6;
constexpr int EP_BITS = 7;

// Gaviota keeps global state; this lock keeps it and the registry consistent
// when an initialisation meets a probe.
std::mutex kitMutex;
// A table's number is its position here plus 1.
std::vector<TbTable> tables;
// Freed only once Gaviota has been given a newer list, or when it is stopped.
const char** gtbPaths = nullptr;  // Gaviota reads the list it was given until the next restart
size_t cacheBytes = DEFAULT_CACHE_BYTES;

// Commas and semicolons both separate. Blanks around an entry are trimmed and blank entries
// dropped, so " a ; ;b" gives "a" and "b". A null list gives none.
std::vector<std::string> splitDirectories(const char* list) {
  std::vector<std::string> dirs;
  std::string current;
  auto flush = [&] {
    size_t b = current.find_first_not_of(" \t");
    size_t e = current.find_last_not_of(" \t");
    if (b != std::string::npos) dirs.push_back(current.substr(b, e - b + 1));
    current.clear();
  };
  for (const char* p = list ? list : ""; *p; ++p) {
    if (*p == ',' || *p == ';')
      flush();
    else
      current += *p;
  }
  flush();
  return dirs;
}

// "kqkr.gtb.cp4" -> White queen against Black rook, scheme 4.
bool parseTableName(const std::string& name, TbTable* table, int* scheme) {
  // The suffix starts at the first dot, so "kqkr.gtb.cp4" is matched as ".gtb.cp4".
  size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  std::string suffix = name.substr(dot);
  auto found = std::find(SCHEME_SUFFIXES, SCHEME_SUFFIXES + SCHEME_COUNT, suffix);
  if (found == SCHEME_SUFFIXES + SCHEME_COUNT) return false;
  *scheme = int(found - SCHEME_SUFFIXES);

  std::string material = name.substr(0, dot);
  // Letters before the second 'k' are White's, letters after it Black's.
  if (material.empty() || material[0] != 'k') return false;
  size_t secondKing = material.find('k', 1);
  if (secondKing == std::string::npos) return false;
  table->counters.fill(0);
  table->men = 2;
  for (size_t i = 1; i < material.size(); ++i) {
    if (i == secondKing) continue;
    const char* kind = std::strchr(KIND_LETTERS, material[i]);
    // strchr also finds the terminator; a match on it is refused.
    if (!kind || !*kind) return false;
    // For "kqkr" the queen at position 1 counts as White kind 4, and the rook at position 3 (after
    // the second king at 2) as kind 3 plus TB_KIND_COUNT.
    int counter = int(kind - KIND_LETTERS) + (i > secondKing ? TB_KIND_COUNT : 0);
    // More pieces of one kind than a list has slots for cannot be indexed.
    if (++table->counters[counter] > TB_SLOTS_PER_KIND) return false;
    ++table->men;
  }
  return table->men <= MAX_MEN;
}

// Candidate tables by compression scheme, each material once, in a fixed order.
std::array<std::vector<TbTable>, SCHEME_COUNT> scanDirectories(const std::vector<std::string>& dirs) {
  std::array<std::vector<TbTable>, SCHEME_COUNT> found;
  for (const std::string& dir : dirs) {
    std::error_code ec;
    // The error_code form skips an unreadable directory without throwing; a directory stops at its
    // first error.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      TbTable table;
      int scheme;
      if (it->is_regular_file(ec) && parseTableName(it->path().filename().string(), &table, &scheme))
        found[scheme].push_back(table);
    }
  }
  for (auto& list : found) {
    // Fewest men first. Equal counters sort next to each other, so unique drops the same material
    // found in two directories, and back() is a largest table.
    auto order = [](const TbTable& a, const TbTable& b) {
      return a.men != b.men ? a.men < b.men : a.counters < b.counters;
    };
    std::sort(list.begin(), list.end(), order);
    list.erase(std::unique(list.begin(), list.end(),
                           [](const TbTable& a, const TbTable& b) { return a.counters == b.counters; }),
               list.end());
  }
  return found;
}

// Gaviota reads one compression scheme at a time: take the one with the
// largest tables, then the most tables, then the newest scheme.
int chooseScheme(const std::array<std::vector<TbTable>, SCHEME_COUNT>& found) {
  int best = -1;
  // Compares the largest men count first, then the number of tables. The >= lets a later scheme
  // win a tie: two schemes with 100 five-men tables each give the later one.
  auto rank = [&](int s) {
    int men = found[s].empty() ? 0 : found[s].back().men;
    return std::make_pair(men, found[s].size());
  };
  for (int s = 0; s < SCHEME_COUNT; ++s)
    if (!found[s].empty() && (best < 0 || rank(s) >= rank(best))) best = s;
  return best;
}

bool applyCache() {
  // Gaviota's cache is restarted in place when it already runs, with no share for win-draw-loss
  // entries.
  return tbcache_is_on() ? tbcache_restart(cacheBytes, WDL_CACHE_FRACTION)
                         : tbcache_init(cacheBytes, WDL_CACHE_FRACTION);
}

void stopGaviota() {
  // The cache first, then the probing state, then the path list they read.
  if (tbcache_is_on()) tbcache_done();
  if (tb_is_initialized()) tb_done();
  if (gtbPaths) gtbPaths = tbpaths_done(gtbPaths);
}

bool startGaviota(const std::vector<std::string>& dirs, int scheme) {
  const char** paths = tbpaths_init();
  for (const std::string& dir : dirs) paths = tbpaths_add(paths, dir.c_str());
  // A null list means adding a path failed.
  if (!paths) return false;
  const int verbosity = 0;
  if (tb_is_initialized())
    tb_restart(verbosity, scheme, paths);
  else
    tb_init(verbosity, scheme, paths);
  // The old list is freed only after Gaviota has switched to the new one.
  if (gtbPaths) tbpaths_done(gtbPaths);
  gtbPaths = paths;
  // Success needs both Gaviota and its cache running.
  return tb_is_initialized() && applyCache();
}

int valueFromGaviota(unsigned sideToMove, unsigned info, unsigned plies) {
  // Only draws and wins by either colour give values; a forbidden or unknown answer gives none.
  if (info == tb_DRAW) return 0;
  if (info != tb_WMATE && info != tb_BMATE) return TB_NO_VALUE;  // forbidden or unknown
  unsigned winner = info == tb_WMATE ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE;
  // The clamp keeps every mate value at least 2 away from zero and from TB_NO_VALUE. At the cap
  // the winner gets TB_NO_VALUE - (TB_NO_VALUE - 2).
  plies = std::min(plies, 2u * (TB_NO_VALUE - 2));
  // The side to move wins in (plies + 1) / 2 moves, at least 1: 3 plies give TB_NO_VALUE - 2. A
  // loser 4 plies from mate gets -TB_NO_VALUE + 2.
  if (winner == sideToMove) return TB_NO_VALUE - std::max(1, int(plies + 1) / 2);
  return -TB_NO_VALUE + int(plies / 2);
}

// One side's pieces for Gaviota: king first, ended by the no-square mark.
struct GaviotaSide {
  // One extra entry holds the terminator.
  unsigned squares[MAX_MEN + 1];
  unsigned char pieces[MAX_MEN + 1];
  int n = 0;
  void add(unsigned square, unsigned char piece) {
    // Leaves room for the terminator written after the piece.
    assert(n < MAX_MEN);
    squares[n] = square;
    pieces[n++] = piece;
    squares[n] = tb_NOSQUARE;
    pieces[n] = tb_NOPIECE;
  }
};

int gaviotaProbe(unsigned sideToMove, unsigned epSquare, const GaviotaSide& white, const GaviotaSide& black) {
  // Positions are probed without castling rights.
  unsigned info = tb_UNKNOWN, plies = 0;
  if (!tb_probe_hard(sideToMove, epSquare, tb_NOCASTLE, white.squares, black.squares, white.pieces, black.pieces,
                     &info, &plies))
    return TB_NO_VALUE;
  return valueFromGaviota(sideToMove, info, plies);
}

// Whether Gaviota answers for the file: a quiet position of its material.
bool gaviotaAnswers(const TbTable& table) {
  GaviotaSide sides[2];
  // Kings on a1 and h8, White's pieces from c2 and Black's from c7 onwards. A side has at most 4
  // pieces, so both stay within c to f.
  const unsigned KING_SQUARES[2] = {tb_A1, tb_H8};
  const unsigned FIRST_PIECE_SQUARES[2] = {tb_C2, tb_C7};  // c..f on the second and seventh ranks
  for (int colour = 0; colour < 2; ++colour) {
    sides[colour].add(KING_SQUARES[colour], tb_KING);
    unsigned square = FIRST_PIECE_SQUARES[colour];
    for (int kind = 0; kind < TB_KIND_COUNT; ++kind)
      for (int j = 0; j < table.counters[colour * TB_KIND_COUNT + kind]; ++j)
        sides[colour].add(square++, (unsigned char)(tb_PAWN + kind));
  }
  // No value means Gaviota could not read the file, so the table is left out.
  return gaviotaProbe(tb_WHITE_TO_MOVE, tb_NOSQUARE, sides[0], sides[1]) != TB_NO_VALUE;
}

const TbTable* tableOf(int table, int sideIndex) {
  // sideIndex must be 0 or 1, but both sides share the one table.
  if (table < 1 || size_t(table) > tables.size() || (sideIndex != 0 && sideIndex != 1)) return nullptr;
  return &tables[table - 1];
}

Counters swapColours(const Counters& c) {
  Counters s;
  // Black's half becomes White's and White's becomes Black's.
  std::copy(c.begin() + TB_KIND_COUNT, c.end(), s.begin());
  std::copy(c.begin(), c.begin() + TB_KIND_COUNT, s.begin() + TB_KIND_COUNT);
  return s;
}

// Appends one list's squares in slot order (kinds, then the king).
bool packList(const int32_t* list, const int8_t* counts, int flip, uint64_t* index, int* shift) {
  auto put = [&](int32_t square) {
    // flip 56 mirrors the rank and keeps the file: e2 (12) becomes e7 (52).
    if (square < 0 || square > 63) return false;
    *index |= uint64_t(square ^ flip) << *shift;
    *shift += SQUARE_BITS;
    return true;
  };
  // List slots are kind * TB_SLOTS_PER_KIND + j; only as many as the table counts are read.
  for (int kind = 0; kind < TB_KIND_COUNT; ++kind)
    for (int j = 0; j < counts[kind]; ++j)
      if (!put(list[kind * TB_SLOTS_PER_KIND + j])) return false;
  return put(list[TB_KING_SLOT]);
}

// The position an index packs, laid out for Gaviota.
struct DecodedPosition {
  GaviotaSide sides[2];
  unsigned char board[64] = {};  // 0 empty, else the Gaviota piece plus 8 for Black
};

// Takes one side's squares off the index; false on a square used twice or a
// pawn on the first or last rank, which Gaviota cannot index.
bool unpackSide(const int8_t* counts, int colour, uint64_t* index, DecodedPosition* pos) {
  // Reads the low 6 bits as a square, then moves the next square down.
  auto take = [&](unsigned char piece, unsigned* square) {
    *square = unsigned(*index & 63);
    *index >>= SQUARE_BITS;
    if (pos->board[*square] != 0) return false;
    if (piece == tb_PAWN && (*square < 8 || *square >= 56)) return false;
    // Black's pieces carry 8, matching checkedEpSquare's passed-pawn test.
    pos->board[*square] = (unsigned char)(piece | colour << 3);
    return true;
  };
  std::array<unsigned, TB_LIST_SIZE> squares;
  std::array<unsigned char, TB_LIST_SIZE> pieces;
  int n = 0;
  for (int kind = 0; kind < TB_KIND_COUNT; ++kind)
    for (int j = 0; j < counts[kind]; ++j, ++n) {
      pieces[n] = (unsigned char)(tb_PAWN + kind);
      if (!take(pieces[n], &squares[n])) return false;
    }
  unsigned king;
  // The king comes last in the index, as packList wrote it, but first in Gaviota's list.
  if (!take(tb_KING, &king)) return false;
  pos->sides[colour].add(king, tb_KING);
  for (int i = 0; i < n; ++i) pos->sides[colour].add(squares[i], pieces[i]);
  return true;
}

// En passant lands on the third or the sixth rank only.
bool isEpRankSquare(int square) { return (square >= 16 && square < 24) || (square >= 40 && square < 48); }

// An en-passant square only where a pawn of the side not to move has just
// passed it; anything else is dropped.
unsigned checkedEpSquare(unsigned ep, int sideIndex, const DecodedPosition& pos) {
  // sideIndex 0 is White to move: the en-passant square must be on the sixth rank, square index
  // rank 5.
  int forward = sideIndex == 0 ? 8 : -8;  // the side to move's pawn direction
  unsigned rank = sideIndex == 0 ? 5 : 2;
  unsigned char passedPawn = (unsigned char)(tb_PAWN | (1 - sideIndex) << 3);
  // Any 7-bit value above 63 gives no square.
  if (ep > 63 || ep / 8 != rank) return tb_NOSQUARE;
  // For e6 (44) with White to move, e6 and e7 (52) must be empty and e5 (36) must hold a Black
  // pawn.
  if (pos.board[ep] != 0 || pos.board[ep + forward] != 0 || pos.board[ep - forward] != passedPawn)
    return tb_NOSQUARE;
  return ep;
}

}  // namespace

int tbInitialize(const char* directories) {
  std::lock_guard<std::mutex> lock(kitMutex);
  // Cleared first, so a failed start leaves no table registered.
  tables.clear();
  std::vector<std::string> dirs = splitDirectories(directories);
  auto found = scanDirectories(dirs);
  int scheme = chooseScheme(found);
  // No usable file name in any directory gives scheme -1; Gaviota is then stopped, as after a
  // failed start.
  if (scheme < 0 || !startGaviota(dirs, scheme)) {
    stopGaviota();
    return 0;
  }
  int men = 0;
  for (const TbTable& table : found[scheme])
    if (gaviotaAnswers(table)) {
      tables.push_back(table);
      men = std::max(men, table.men);
    }
  // The most men of any registered table, 0 when none is registered.
  return men;
}

int tbSetCacheSize(void* buffer, size_t bytes) {
  std::lock_guard<std::mutex> lock(kitMutex);
  // A zero size leaves the stored size and reports 0.
  if (bytes == 0) return 0;
  cacheBytes = bytes;
  // A stored size is applied now when Gaviota runs; otherwise it waits for the next
  // initialisation.
  return tb_is_initialized() && applyCache() ? 1 : 0;
}

int tbFindTable(const int32_t counters[TB_COUNTER_COUNT]) {
  Counters wanted;
  for (int i = 0; i < TB_COUNTER_COUNT; ++i) {
    // Counts are checked before the lock; one out of range matches no table.
    if (counters[i] < 0 || counters[i] > TB_SLOTS_PER_KIND) return 0;
    wanted[i] = int8_t(counters[i]);
  }
  Counters swapped = swapColours(wanted);
  std::lock_guard<std::mutex> lock(kitMutex);
  for (size_t i = 0; i < tables.size(); ++i)
    if (tables[i].counters == wanted) return int(i + 1);
  // Only when no exact match exists. Asking for White rook against Black queen while kqkr is
  // number 1 gives -1.
  for (size_t i = 0; i < tables.size(); ++i)
    if (tables[i].counters == swapped) return -int(i + 1);
  return 0;
}

int tbIsRegistered(int table, int sideIndex) {
  std::lock_guard<std::mutex> lock(kitMutex);
  // 1 only for a registered number and a running Gaviota.
  return tableOf(table, sideIndex) && tb_is_initialized() ? 1 : 0;
}

uint64_t calcIndex(int table, int sideIndex, const int32_t first[TB_LIST_SIZE], const int32_t second[TB_LIST_SIZE],
                   int epSquare, int invert) {
  std::lock_guard<std::mutex> lock(kitMutex);
  const TbTable* t = tableOf(table, sideIndex);
  if (!t || (invert != 0 && invert != 1)) return TB_BAD_INDEX;
  // En-passant squares must lie on the third (16..23) or sixth (40..47) rank.
  if (epSquare != TB_NO_EN_PASSANT && !isEpRankSquare(epSquare)) return TB_BAD_INDEX;
  // Inverting mirrors the ranks of every square, en passant included: e3 (20) becomes e6 (44).
  const int flip = invert ? 56 : 0;
  uint64_t index = uint64_t(epSquare == TB_NO_EN_PASSANT ? TB_NO_EN_PASSANT : epSquare ^ flip);
  int shift = EP_BITS;
  // The first list is packed with White's counts, the second with Black's, so the index reads
  // White's pieces and king, then Black's.
  if (!packList(first, t->counters.data(), flip, &index, &shift) ||
      !packList(second, t->counters.data() + TB_KIND_COUNT, flip, &index, &shift))
    return TB_BAD_INDEX;
  return index;
}

int tbProbe(int table, int sideIndex, uint64_t index) {
  std::lock_guard<std::mutex> lock(kitMutex);
  const TbTable* t = tableOf(table, sideIndex);
  if (!t || index == TB_BAD_INDEX || !tb_is_initialized()) return TB_NO_VALUE;
  // Unpacks in calcIndex's order. Bits left after Black's king mean the index does not belong to
  // this table.
  unsigned ep = unsigned(index & ((1u << EP_BITS) - 1));
  index >>= EP_BITS;
  DecodedPosition pos;
  if (!unpackSide(t->counters.data(), 0, &index, &pos) ||
      !unpackSide(t->counters.data() + TB_KIND_COUNT, 1, &index, &pos) || index != 0)
    return TB_NO_VALUE;
  // sideIndex is passed as Gaviota's side to move, 0 White and 1 Black, and an en-passant square
  // that fails the check is dropped rather than refused.
  return gaviotaProbe(unsigned(sideIndex), checkedEpSquare(ep, sideIndex, pos), pos.sides[0], pos.sides[1]);
}
