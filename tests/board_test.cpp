#include <gtest/gtest.h>

#include "board.h"

TEST(Board, FindPromotionPiece) {
  initBoard(&mainBoard);
  ASSERT_NE(findPromotionPiece('Q', WHITE), nullptr);
  EXPECT_EQ(findPromotionPiece('Q', WHITE)->code, 11);
  EXPECT_EQ(findPromotionPiece('N', BLACK)->code, 4);
  EXPECT_EQ(findPromotionPiece('K', WHITE), nullptr);
  EXPECT_EQ(findPromotionPiece('P', WHITE), nullptr);
}

TEST(Board, SameMoveComparesWholeWords) {
  Move a = 0x3070 + 0x1000, b = 0x3070 + 0x2000;
  EXPECT_EQ(sameMove(&a, &a), 1);
  EXPECT_EQ(differentMove(&a, &b), 1);
}
