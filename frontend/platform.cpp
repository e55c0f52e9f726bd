#include "platform.h"

#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

// Directory of the running executable with a trailing slash, or empty when
// /proc/self/exe cannot be read (the loader's own search then applies).
std::string executableDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  std::string text(path);
  size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

}  // namespace

void* loadEngineLibrary() {
  std::string path = executableDirectory() + ENGINE_LIBRARY_NAME;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

EngineInitFn findEngineInit(void* library) {
  return reinterpret_cast<EngineInitFn>(dlsym(library, "EngineInit"));
}

int countProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = 0;
  for (int cpu = 0; cpu < MAX_COUNTED_CPUS; cpu++) count += CPU_ISSET(cpu, &set) ? 1 : 0;
  return count > 0 ? count : 1;
}
