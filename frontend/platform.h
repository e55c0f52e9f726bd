// Linux stand-ins for the platform services the program needs.
#pragma once

#include "engine_api.h"

// File name of the engine library, looked for beside the running program.
constexpr const char ENGINE_LIBRARY_NAME[] = "vrn13.x64.so";
// Only the lowest CPUs of the affinity mask count as the program's processors.
constexpr int MAX_COUNTED_CPUS = 40;

// Loads the engine library from the directory of the running executable;
// returns none when it cannot be loaded.
void* loadEngineLibrary();
// Resolves "EngineInit" in a loaded library; none when it is missing.
EngineInitFn findEngineInit(void* library);
// Processors of the process affinity mask among CPUs 0..39 (at least 1).
int countProcessors();
