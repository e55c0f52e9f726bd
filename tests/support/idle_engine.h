// A stand-in engine table for front-end tests that run without the engine
// library: every slot the front end calls does nothing; a test puts its own
// recording functions into the slots it watches.
#pragma once

#include "engine_api.h"

EngineOps idleEngineOps();
// The option defaults, with the book and the tablebases off, so that an
// engine start reads nothing from disk and prints nothing.
void setOfflineOptions();
