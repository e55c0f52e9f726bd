// Transposition table and history table.
#pragma once

#include <cstdint>

// Allocates the transposition table; returns the bytes obtained.
uint32_t allocateHash(uint32_t bytes);
void freeHash();
void clearHash();
// Fill of the table in per mille, sent with each PV report.
int hashFull();
