// Zobrist keys and the engine's own pseudo-random generator.
#pragma once

// Clears the key tables, seeds the generator with 0 and draws every key.
void drawZobristKeys();
