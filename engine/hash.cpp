#include "hash.h"

uint32_t allocateHash(uint32_t bytes) { return 0; }
void freeHash() {}
void clearHash() {}
int hashFull() { return 0; }
