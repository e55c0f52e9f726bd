#include "engine.h"

extern "C" __attribute__((visibility("default"))) int EngineInit(HostCallbacks* host, EngineOps* ops) {
  (void)host;
  (void)ops;
  return 0;
}
