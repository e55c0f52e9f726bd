#include "bitboard.h"

void initAttackTables() {}
