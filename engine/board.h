// The per-thread Board and the per-ply Position, with the prepared evaluation
// record every Board carries.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine_api.h"

struct Board;
struct Position;

// Largest legal move count is 218; the stack also holds the stages' lists.
constexpr int MOVE_STACK_SIZE = 256;
constexpr int PIECE_SLOTS = 33;
constexpr int EMPTY_SLOT = 16;
constexpr int EMPTY_CODE = 6;

constexpr int WHITE = 1;
constexpr int BLACK = -1;

// Piece types (the type member of a kind).
constexpr int TYPE_EMPTY = 6;
constexpr int TYPE_PAWN = 7;
constexpr int TYPE_KNIGHT = 8;
constexpr int TYPE_BISHOP = 9;
constexpr int TYPE_ROOK = 10;
constexpr int TYPE_QUEEN = 11;
constexpr int TYPE_KING = 12;

// Attack-kind bits.
constexpr int KIND_KING = 1;
constexpr int KIND_QUEEN = 2;
constexpr int KIND_ROOK = 4;
constexpr int KIND_BISHOP = 8;
constexpr int KIND_KNIGHT = 16;
constexpr int KIND_WHITE_PAWN = 32;
constexpr int KIND_BLACK_PAWN = 64;
constexpr int KIND_SLIDERS = 0xE;

inline constexpr bool onBoard(int sq) { return (sq & 0x88) == 0; }
inline constexpr int fileOf(int sq) { return sq & 7; }
inline constexpr int rankOf(int sq) { return (sq >> 4) & 7; }

// ---------------------------------------------------------------------------
// Prepared evaluation

using PieceSquareTable = int16_t[120];

struct PawnFile {
  int32_t rearRank;
  int32_t frontRank;
  int32_t passRank;
};

// Piece-square table index by kind, in the order king, queen, rook, bishop, knight, pawn.
constexpr int PST_KING = 0, PST_QUEEN = 1, PST_ROOK = 2, PST_BISHOP = 3, PST_KNIGHT = 4, PST_PAWN = 5;
constexpr int PST_WHITE = 0, PST_BLACK = 1;

struct PreparedEval {
  PieceSquareTable pieceSquareTables[2][6];
  uint64_t occupied;
  uint64_t whiteFixedPawns;
  uint64_t blackFixedPawns;
  uint64_t whitePawnAttacks;
  uint64_t blackPawnAttacks;
  uint64_t whitePieces;
  uint64_t blackPieces;
  uint64_t whiteLineBlockers;
  uint64_t blackLineBlockers;
  uint64_t whitePawnZone;
  uint64_t blackPawnZone;
  uint64_t whitePawnReach;
  uint64_t blackPawnReach;
  uint64_t whitePawnCover;
  uint64_t blackPawnCover;
  uint64_t xrayTargets;
  uint64_t xraySources;
  uint64_t centreSquares;
  int32_t openFileRookBonus;
  int16_t squareControl[256];
  int32_t whiteKingSquare;
  int32_t blackKingSquare;
  int32_t queensOn;
  int32_t queensPhase;
  int32_t oppositeBishops;
  int32_t crowdedBoard;
  int32_t drawishness;
  int16_t backwardPawnByFile[3][8];
  int16_t isolatedPawnByFile[3][8];
  int16_t doubledIsolatedByFile[3][8];
  PawnFile whitePawnFiles[10];  // files -1..8 at index file + 1
  PawnFile blackPawnFiles[10];
  int32_t pawnFileSpan;
  int32_t openFileCount;
  const int* passerBonus;
};

// ---------------------------------------------------------------------------
// Pieces and kinds

struct PieceKind {
  PieceKind* next;
  int32_t code;
  int32_t type;
  int32_t pieceClass;
  char letter;
  int32_t colour;
  int32_t kindBit;
  int32_t valueA;
  int32_t valueB;
  const int* firstDirection;
  const int* lastDirection;  // inclusive
  int16_t* squareBonus;
  uint64_t* zobrist;
  int32_t count;
  int32_t currentValue;
};

struct Piece {
  Piece* next;
  Piece* prev;
  int32_t square;
  int32_t value;
  int32_t colour;
  PieceKind* kind;
  PieceKind kindCopy;
  Board* ownerBoard;
};

struct SideInfo {
  Piece listHead;
  SideInfo* opposing;
  Move threatAnswer[128];
  int32_t pawnsOnFile[10];  // files -1..8 at index file + 1
  int16_t sqBonus[128];
  uint8_t sqFlags[128];
  int32_t nullChildMask;
  int32_t cannotWinBit;
};

struct Board {
  Piece nonePiece;  // must stay first: a square's piece is compared with the Board's address
  Piece pieces[PIECE_SLOTS];
  Piece offBoardPiece;
  Piece* squareTable[384];
  SideInfo* sideInfoOf[3];
  Piece* kingOf[3];
  int32_t nonPawnMaterial;
  int32_t pieceCount;
  SideInfo white;
  SideInfo black;
  PieceKind kinds[13];
  uint64_t nodes;  // helpers add to the main Board's count: use addNodes
  int32_t plyTerm;
  int32_t thinMaterial;
  const uint8_t* kingRegionMap;
  int32_t generation;
  int32_t threadId;
  Board* parentBoard;
  Position* splitPoint;
  PreparedEval prepared;

  Piece** squares() { return squareTable + 128; }
  Piece* const* squares() const { return squareTable + 128; }
  Piece* at(int sq) const { return squareTable[128 + sq]; }
  SideInfo* side(int colour) const { return sideInfoOf[colour + 1]; }
  Piece* king(int colour) const { return kingOf[colour + 1]; }
};

// The node counter is written by its own thread and added to by helpers; a lost
// update is tolerated, a data race is not.
inline void countNode(Board* b) {
  std::atomic_ref<uint64_t> n(b->nodes);
  n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
inline void addNodes(Board* b, uint64_t count) {
  std::atomic_ref<uint64_t>(b->nodes).fetch_add(count, std::memory_order_relaxed);
}
inline uint64_t readNodes(const Board* b) {
  return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(b->nodes)).load(std::memory_order_relaxed);
}

// A split master's generation is raised by its helpers and read by all of
// them: the value is shared, its ordering is not.
inline int readGeneration(const Board* b) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(b->generation)).load(std::memory_order_relaxed);
}
inline void writeGeneration(Board* b, int g) {
  std::atomic_ref<int32_t>(b->generation).store(g, std::memory_order_relaxed);
}
// The Board works for an older generation than its split master: a helper
// left behind by a better alpha.
inline bool leftBehind(const Board* b) { return readGeneration(b) < readGeneration(b->parentBoard); }

inline bool isNone(const Piece* p, const Board* b) { return static_cast<const void*>(p) == b; }

// ---------------------------------------------------------------------------
// Position

// positionFlags
constexpr int PF_WHITE_SHORT = 0x2;
constexpr int PF_BLACK_SHORT = 0x4;
constexpr int PF_WHITE_LONG = 0x8;
constexpr int PF_BLACK_LONG = 0x10;
constexpr int PF_CASTLING = 0x1E;
constexpr int PF_WHITE_CANNOT_WIN = 0x20;
constexpr int PF_BLACK_CANNOT_WIN = 0x40;
constexpr int PF_NULL_CHILD = 0x80;
constexpr int PF_PROBE_CHILD = 0x100;
constexpr int PF_PLY_TERM = 0x400;
constexpr int PF_TERMINAL = 0x800;
constexpr int PF_WHITE_ROOT = 0x1000;
constexpr int PF_BLACK_ROOT = 0x2000;

// nodeFlags
constexpr int NF_SPECIAL_MOVE = 0x1;
constexpr int NF_NO_FUTILITY = 0x2;
constexpr int NF_EP_POSSIBLE = 0x4;
constexpr int NF_THREAT_FOUND = 0x8;
constexpr int NF_SINGULAR = 0x20;
constexpr int NF_CAPTURES_ONLY = 0x40;
constexpr int NF_MATE_THREAT = 0x80;
constexpr int NF_REDUCED = 0x200;
constexpr int NF_EXTENDED = 0x400;
constexpr int NF_ALL_QUIETS = 0x800;
constexpr int NF_PAWN_ENDING = 0x1000;
constexpr int NF_HELPER_ROOT = 0x2000;
constexpr int NF_THREAT_PUSHED = 0x8000;

// Bound of a node's score.
constexpr int BOUND_UPPER = 0x4000;
constexpr int BOUND_LOWER = 0x8000;
constexpr int BOUND_EXACT = 0xC000;

// Every member but the move stack starts defined: a search reads some of a
// fresh ply's members before the ply's own search sets them.
struct Position {
  Move moveStack[MOVE_STACK_SIZE];
  uint64_t sideBits = 0;
  uint64_t enemyBits = 0;
  uint64_t allBits = 0;
  uint64_t sidePawns = 0;
  uint64_t enemyPawns = 0;
  int32_t positionFlags = 0;
  int32_t nodeFlags = 0;
  int32_t evaluation = 0;
  int32_t moverValue = 0;
  int32_t futilityGap = 0;
  int32_t matedScore = 0;
  Piece* capturedPiece = nullptr;
  Piece* pieceCursor = nullptr;
  Piece* threatenedPiece = nullptr;
  uint64_t key = 0;
  int32_t epSquare = NO_SQUARE;
  int32_t side = 0;
  int32_t opponent = 0;
  int32_t backAndForth = 0;
  int32_t reversiblePlies = 0;
  Move threatMove = NO_MOVE;
  Move inheritedThreat = NO_MOVE;
  Move lastMove = NO_MOVE;
  int32_t threatClass = 0;
  int32_t movesSearched = 0;
  Move killers[2] = {NO_MOVE, NO_MOVE};  // every new ply starts without killers
  Position* parent = nullptr;
  SideInfo* sideInfo = nullptr;
  int32_t stage = 0;
  Move* listEnd = nullptr;
  Move* cur = nullptr;
  Board* pg = nullptr;
  int32_t firstBeta = 0;
  int32_t estimate = 0;
  int32_t bound = 0;
  int32_t bestScore = 0;
  Move hashMove = NO_MOVE;
  Move childThreat = NO_MOVE;
  int32_t inCheck = 0;
};

// ---------------------------------------------------------------------------
// Library-wide instances and tables

extern Board mainBoard;
extern Position gamePosition;
extern Position noSplitPosition;
extern const int PIECE_STEPS[16];
extern PieceKind KIND_TEMPLATES[13];  // values rewritten by the weights, keys bound by the key drawing
extern int16_t EMPTY_SQUARE_BONUS[120];

void initBoard(Board* b);
void copyBoard(Board* dst, const Board* src);
void copyFromMaster(Position* helper, const Position* master);
void copyPosition(Position* dst, const Position* src);
void copySplitPosition(Position* dst, const Position* src);
void initPosition(Position* pos, Board* board);
PieceKind* findPromotionPiece(char letter, int colour);
// Binds a kind's squareBonus into the Board's own prepared tables.
void bindKindTables(Board* b);
// Sets a piece's kind and refreshes its copy of the kind record.
void setPieceKind(Piece* p, PieceKind* kind);
// Empty and off-board squares read as pieces of the empty kind (copies of slot 16).
void setSentinels(Board* b);
// Links each side's list from its slots in list order (White 17..32, Black 15..0);
// a free or captured slot is left out and points at the Board.
void linkPieceLists(Board* b);
// Piece code of each fixed slot (0..32).
int slotCode(int slot);

inline int sameMove(const Move* a, const Move* b) { return *a == *b ? 1 : 0; }
inline int differentMove(const Move* a, const Move* b) { return *a != *b ? 1 : 0; }

inline int isSpecialMove(const Position* p) { return p->nodeFlags & NF_SPECIAL_MOVE; }
inline int isThreatFound(const Position* p) { return p->nodeFlags & NF_THREAT_FOUND; }
inline int isSingular(const Position* p) { return p->nodeFlags & NF_SINGULAR; }
inline int isCapturesOnly(const Position* p) { return p->nodeFlags & NF_CAPTURES_ONLY; }
inline int isMateThreat(const Position* p) { return p->nodeFlags & NF_MATE_THREAT; }
inline int isReduced(const Position* p) { return p->nodeFlags & NF_REDUCED; }
inline int isExtended(const Position* p) { return p->nodeFlags & NF_EXTENDED; }
inline int isAllQuiets(const Position* p) { return p->nodeFlags & NF_ALL_QUIETS; }
inline int isPawnEndingCapture(const Position* p) { return p->nodeFlags & NF_PAWN_ENDING; }
inline int isHelperRoot(const Position* p) { return p->nodeFlags & NF_HELPER_ROOT; }
inline int isTerminal(const Position* p) { return p->positionFlags & PF_TERMINAL; }
inline int canCastleBlackShort(const Position* p) { return p->positionFlags & PF_BLACK_SHORT; }
inline int canCastleWhiteShort(const Position* p) { return p->positionFlags & PF_WHITE_SHORT; }
