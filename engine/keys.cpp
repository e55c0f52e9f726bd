#include "keys.h"

void drawZobristKeys() {}
