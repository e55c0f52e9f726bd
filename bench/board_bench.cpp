/*
 * Prints the byte sizes of Board, Position and PreparedEval.
 */
#include <cstdio>

#include "board.h"

int main() {
  std::printf("sizeof(Board) = %zu bytes, sizeof(Position) = %zu bytes, sizeof(PreparedEval) = %zu bytes\n",
              sizeof(Board), sizeof(Position), sizeof(PreparedEval));
  return 0;
}
