// What a preparation leaves on a Board besides the prepared block, and the
// comparison of two prepared Boards, for the tests that nothing of one
// preparation leaks into the next.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "board.h"

struct Leftovers {
  int16_t sqBonus[2][128];
  uint8_t sqFlags[2][128];
  int32_t kindValues[13];
  int32_t pieceValues[PIECE_SLOTS];
  int32_t plyTerm, thinMaterial;
  const uint8_t* regionMap;
};

inline Leftovers takeLeftovers(Board* b) {
  Leftovers l;
  std::memcpy(l.sqBonus[0], b->white.sqBonus, sizeof l.sqBonus[0]);
  std::memcpy(l.sqBonus[1], b->black.sqBonus, sizeof l.sqBonus[1]);
  std::memcpy(l.sqFlags[0], b->white.sqFlags, sizeof l.sqFlags[0]);
  std::memcpy(l.sqFlags[1], b->black.sqFlags, sizeof l.sqFlags[1]);
  for (int i = 0; i < 13; i++) l.kindValues[i] = b->kinds[i].currentValue;
  for (int i = 0; i < PIECE_SLOTS; i++) l.pieceValues[i] = b->pieces[i].value;
  l.plyTerm = b->plyTerm;
  l.thinMaterial = b->thinMaterial;
  l.regionMap = b->kingRegionMap;
  return l;
}

inline void putLeftovers(Board* b, const Leftovers& l) {
  std::memcpy(b->white.sqBonus, l.sqBonus[0], sizeof l.sqBonus[0]);
  std::memcpy(b->black.sqBonus, l.sqBonus[1], sizeof l.sqBonus[1]);
  std::memcpy(b->white.sqFlags, l.sqFlags[0], sizeof l.sqFlags[0]);
  std::memcpy(b->black.sqFlags, l.sqFlags[1], sizeof l.sqFlags[1]);
  for (int i = 0; i < 13; i++) b->kinds[i].currentValue = l.kindValues[i];
  for (int i = 0; i < PIECE_SLOTS; i++) b->pieces[i].value = l.pieceValues[i];
  b->plyTerm = l.plyTerm;
  b->thinMaterial = l.thinMaterial;
  b->kingRegionMap = l.regionMap;
}

// thinMaterial is compared only where the preparation sets it (the endgame
// half leaves it as it was).
inline void expectSameBoards(Board* a, Board* b, const std::string& what, bool compareThinMaterial = true) {
  EXPECT_EQ(std::memcmp(&a->prepared, &b->prepared, sizeof a->prepared), 0) << what;
  Leftovers la = takeLeftovers(a), lb = takeLeftovers(b);
  EXPECT_EQ(std::memcmp(la.sqBonus, lb.sqBonus, sizeof la.sqBonus), 0) << what;
  EXPECT_EQ(std::memcmp(la.sqFlags, lb.sqFlags, sizeof la.sqFlags), 0) << what;
  EXPECT_EQ(std::memcmp(la.kindValues, lb.kindValues, sizeof la.kindValues), 0) << what;
  EXPECT_EQ(la.plyTerm, lb.plyTerm) << what;
  if (compareThinMaterial) { EXPECT_EQ(la.thinMaterial, lb.thinMaterial) << what; }
  EXPECT_EQ(la.regionMap, lb.regionMap) << what;
  for (int i = 0; i < PIECE_SLOTS; i++) {
    if (a->pieces[i].colour != 0 && onBoard(a->pieces[i].square)) {
      EXPECT_EQ(a->pieces[i].value, b->pieces[i].value) << what << " slot " << i;
    }
  }
}
