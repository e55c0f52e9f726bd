// Iterative deepening and time allocation live here (engine library only).
#include "engine.h"
