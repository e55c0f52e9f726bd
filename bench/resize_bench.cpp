// Hash resize time as a GUI sees it: "setoption name Hash value N" then
// "isready", timed up to the readyok, in a fresh program started with one
// thread. Any UCI engine can be timed the same way for comparison.
// "passes" is that time over the time the kernel takes to fault in a fresh
// mapping of N MB: about how many walks over the table the resize costs.
//   resize_bench [program=build/varnel] [MB...=64 256 1024 4095]
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "uci_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a 4 GB table on a loaded machine; only a hung program meets it.
constexpr int REPLY_LIMIT_MS = 600000;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool replied(UciDriver& program, const std::vector<std::string>& lines, const std::string& reply) {
  for (const std::string& line : lines)
    if (!program.send(line, REPLY_LIMIT_MS)) return false;
  bool found = false;
  program.readUntil(reply, REPLY_LIMIT_MS, &found);
  return found;
}

// Seconds from the setoption to the readyok; negative when the program failed.
double resizeSeconds(const std::string& path, int mb) {
  UciDriver program(path);
  if (!replied(program, {"uci"}, "uciok") ||
      !replied(program, {"setoption name Threads value 1", "isready"}, "readyok"))
    return -1;
  auto start = Clock::now();
  if (!replied(program, {"setoption name Hash value " + std::to_string(mb), "isready"}, "readyok")) return -1;
  double seconds = secondsSince(start);
  program.send("quit");
  program.waitExit(REPLY_LIMIT_MS);
  return seconds;
}

// One walk over a fresh mapping: the kernel faulting every page in at once.
double onePassSeconds(int mb) {
  size_t bytes = size_t(mb) << 20;
  auto start = Clock::now();
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) return -1;
  double seconds = secondsSince(start);
  munmap(p, bytes);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // Absolute, since the bench works in a scratch directory.
  std::string path = std::filesystem::absolute(argc > 1 ? argv[1] : varnelPath()).string();
  std::vector<int> sizes;
  for (int i = 2; i < argc; i++) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {64, 256, 1024, 4095};
  // A scratch working directory: the program looks for its book there.
  char dir[] = "/tmp/resize-bench-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  std::printf("program %s\n", path.c_str());
  for (int mb : sizes) {
    double seconds = resizeSeconds(path, mb);
    double pass = onePassSeconds(mb);
    if (seconds < 0) {
      std::printf("MB %5d failed\n", mb);
    } else {
      std::printf("MB %5d seconds %7.3f passes %5.2f\n", mb, seconds, pass > 0 ? seconds / pass : 0.0);
    }
    std::fflush(stdout);
  }
  rmdir(dir);
  return 0;
}
