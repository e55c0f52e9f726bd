/*
 * Builds one checksum over everything a root evaluation preparation leaves behind, for every
 * stored real-game position. evaluationSignature sets each position up on its own Board and
 * Position, prepares it at the default options, and passes both to foldPrepared. foldPrepared
 * walks the prepared record, the kinds, both sides' piece lists and square tables, and the
 * position's evaluation through the small fold helpers in a fixed order. Each helper folds plain
 * values one at a time, so the checksum depends on contents and order, never on addresses.
 */
#include "evalsignature.h"

#include <memory>

#include "bitboard.h"
#include "engine.h"
#include "game.h"
#include "gamepositions.h"
#include "keys.h"
#include "middlegame.h"
#include "prepare.h"
#include "weights.h"

namespace {

// FNV-1a over each value as eight little-endian bytes.
uint64_t fold(uint64_t h, int64_t value) {
  // Each value enters as eight bytes, lowest first, so -1 contributes eight 0xFF bytes and an
  // int32 folds the same as the equal int64.
  uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; i++) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= 0x100000001B3ULL;
  }
  return h;
}

template <typename T, size_t N>
uint64_t foldAll(uint64_t h, const T (&values)[N]) {
  for (const T& v : values) h = fold(h, v);
  return h;
}

// A king-region map by its contents; none folds as one marker.
uint64_t foldRegionMap(uint64_t h, const uint8_t* map) {
  // A missing map still moves the checksum, by one marker value, instead of folding nothing.
  if (!map) return fold(h, -1);
  // Of the 120 slots, only the on-board squares are read, in ascending order.
  for (int sq = 0; sq < 120; sq++)
    if (onBoard(sq)) h = fold(h, map[sq]);
  return h;
}

uint64_t foldPawnFiles(uint64_t h, const PawnFile (&files)[10]) {
  for (const PawnFile& f : files) h = fold(fold(fold(h, f.rearRank), f.frontRank), f.passRank);
  return h;
}

uint64_t foldPreparedEval(uint64_t h, const PreparedEval& pe) {
  // The order of the folds below is part of the signature: reordering any group changes the
  // checksum even when no number changes.
  for (const auto& colour : pe.pieceSquareTables)
    for (const PieceSquareTable& t : colour) h = foldAll(h, t);
  for (uint64_t set : {pe.occupied, pe.whiteFixedPawns, pe.blackFixedPawns, pe.whitePawnAttacks, pe.blackPawnAttacks,
                       pe.whitePieces, pe.blackPieces, pe.whiteLineBlockers, pe.blackLineBlockers, pe.whitePawnZone,
                       pe.blackPawnZone, pe.whitePawnReach, pe.blackPawnReach, pe.whitePawnCover, pe.blackPawnCover,
                       pe.xrayTargets, pe.xraySources, pe.centreSquares})
    h = fold(h, static_cast<int64_t>(set));
  h = fold(h, pe.openFileRookBonus);
  h = foldAll(h, pe.squareControl);
  for (int32_t v : {pe.whiteKingSquare, pe.blackKingSquare, pe.queensOn, pe.queensPhase, pe.oppositeBishops,
                    pe.crowdedBoard, pe.drawishness, pe.pawnFileSpan, pe.openFileCount})
    h = fold(h, v);
  for (const auto* table : {pe.backwardPawnByFile, pe.isolatedPawnByFile, pe.doubledIsolatedByFile})
    for (int row = 0; row < 3; row++) h = foldAll(h, table[row]);
  h = foldPawnFiles(foldPawnFiles(h, pe.whitePawnFiles), pe.blackPawnFiles);
  // A null bonus pointer folds one marker; otherwise all eight rank entries are folded.
  if (!pe.passerBonus) return fold(h, -1);
  for (int r = 0; r < 8; r++) h = fold(h, pe.passerBonus[r]);
  return h;
}

uint64_t foldSide(uint64_t h, const Board& b, const SideInfo& side) {
  // Walks the side's list from the head's successor up to the board's none marker, folding kind
  // code, square and value in list order.
  for (const Piece* p = side.listHead.next; !isNone(p, &b); p = p->next)
    h = fold(fold(fold(h, p->kindCopy.code), p->square), p->value);
  return foldAll(foldAll(h, side.sqBonus), side.sqFlags);
}

}  // namespace

uint64_t foldPrepared(uint64_t h, const Board& b, const Position& pos) {
  h = foldPreparedEval(h, b.prepared);
  for (const PieceKind& k : b.kinds) h = fold(fold(fold(h, k.valueA), k.valueB), k.currentValue);
  h = foldSide(foldSide(h, b, b.white), b, b.black);
  h = fold(fold(h, b.plyTerm), b.thinMaterial);
  h = foldRegionMap(h, b.kingRegionMap);
  return fold(fold(h, pos.positionFlags), pos.evaluation);
}

EvalSignature evaluationSignature() {
  // The process-wide tables and the main board are set up once, before any position.
  drawZobristKeys();
  initAttackTables();
  initBoard(&mainBoard);
  EvalSignature s{SIGNATURE_SEED, 0, 0, 0};
  for (const GamePosition& g : readGamePositions()) {
    // Each position gets a fresh Board and Position, so nothing one preparation writes reaches the
    // next.
    auto board = std::make_unique<Board>();
    auto pos = std::make_unique<Position>();
    initBoard(board.get());
    initPosition(pos.get(), board.get());
    // A position whose FEN or set-up fails is skipped and counts in none of the totals.
    if (parseFen(g.fen.c_str()) != 0 || setupPosition(pos.get(), &gameRecord) != 0) continue;
    pos->reversiblePlies = g.halfmoveClock;
    // The options, random offset and root side are reset for every position, because a preparation
    // reads them.
    currentOptions = DEFAULT_OPTIONS;
    randomOffset = 0;
    rootSide = pos->side;
    prepareEvaluation(pos.get(), 1);
    // The tempo value is folded after each position's own fields.
    s.checksum = fold(foldPrepared(s.checksum, *board, *pos), tempo);
    s.positions++;
    // A position counts as an endgame when its non-pawn material is not middlegame material.
    s.endgames += isMiddlegameMaterial(board->nonPawnMaterial) ? 0 : 1;
    s.evaluationSum += pos->evaluation;
  }
  return s;
}
