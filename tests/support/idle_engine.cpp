/*
 * Fills every engine slot with a function that ignores its arguments. The initialiser hands back
 * the byte count it was asked for, the stop slot returns 1, every other int slot returns 0, and
 * one slot is left null.
 */
#include "idle_engine.h"

#include "options.h"

namespace {

int idleSetOptions(const EngineOptions*) { return 0; }
void idleGetOptions(EngineOptions* out) { *out = EngineOptions{}; }
void idleNothing() {}
uint32_t idleInitialize(uint32_t bytes, int) { return bytes; }
int idleSetPosition(const char*) { return 0; }
int idleMakeMove(Move, int) { return 0; }
void idleTimeControl(int, int, int, int, int) {}
void idleMoveNumber(int) {}
int idleClearStop() { return 0; }
void idleThink(int, int) {}
int idleStop() { return 1; }

}  // namespace

EngineOps idleEngineOps() {
  return EngineOps{idleSetOptions,  idleGetOptions, idleNothing,     idleInitialize, idleNothing,
                   idleSetPosition, idleMakeMove,   idleTimeControl, nullptr,        idleMoveNumber,
                   idleClearStop,   idleThink,      idleNothing,     idleStop,       idleNothing};
}

void setOfflineOptions() {
  // The defaults are set first, then only the book and tablebase options are switched off.
  setOptionDefaults();
  setOptionValue("OwnBook", "false");
  setOptionValue("Use_tablebases", "false");
}
