// Iterative deepening and time allocation live here (engine library only).
#include "think.h"

#include "engine.h"

TimeControl timeControl;

// Searches nothing yet: the think driver replaces this.
void iterativeDeepening(Position* root, int multiPv) {
  (void)root;
  (void)multiPv;
}
