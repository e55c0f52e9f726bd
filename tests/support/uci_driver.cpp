/*
 * Runs a program as a child process with its standard input and output on pipes, and talks to it
 * line by line against deadlines. Writes go through sendRaw, which polls both pipes so the child's
 * output keeps draining. Reads append chunks to pending_, and readLine cuts pending_ at newlines.
 * outputEnded_ is set once a read returns zero or fails. status_ caches the decoded exit status,
 * so the destructor kills only a child that has not been reaped. runTranscript chains these calls
 * for a whole session, and exchange chains them for one request.
 */
#include "uci_driver.h"

#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A passed deadline becomes 0, so poll returns at once; a negative timeout would make it block
  // forever.
  return left > 0 ? int(left) : 0;
}

Clock::time_point deadlineAfter(int timeoutMs) { return Clock::now() + std::chrono::milliseconds(timeoutMs); }

int decodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  // For example, SIGKILL (9) gives 137.
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

std::string varnelPath() { return std::string(VARNEL_BINARY_DIR) + "/varnel"; }

UciDriver::UciDriver(const std::string& program, const std::string& workDir) {
  // A program that has ended must fail a write, not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2];
  // O_CLOEXEC keeps these ends out of the executed program; dup2 clears the flag on the copies
  // placed at 0 and 1.
  if (pipe2(toChild, O_CLOEXEC) != 0) return;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    // Exit codes 126 and 127 let a caller tell a bad working directory from a failed exec.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent drops the child's ends: closing input_ then gives the child end of input, and the
  // child's exit gives end of output here.
  close(toChild[0]);
  close(fromChild[1]);
  if (pid < 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return;
  }
  pid_ = pid;
  input_ = toChild[1];
  output_ = fromChild[0];
}

UciDriver::~UciDriver() {
  closeInput();
  if (output_ >= 0) close(output_);
  // A cached status means the child was already reaped by waitExit and must not be waited on
  // again.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int raw;
    waitpid(pid_, &raw, 0);
  }
}

bool UciDriver::send(const std::string& line, int timeoutMs) { return sendRaw(line + "\n", timeoutMs); }

bool UciDriver::sendRaw(const std::string& bytes, int timeoutMs) {
  if (input_ < 0) return false;
  auto deadline = deadlineAfter(timeoutMs);
  size_t done = 0;
  while (done < bytes.size()) {
    // Keep draining the output meanwhile, so that a program blocked on a full
    // output pipe cannot stall the write.
    pollfd p[2] = {{input_, POLLOUT, 0}, {outputEnded_ ? -1 : output_, POLLIN, 0}};
    int ready = poll(p, 2, msLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // A ready count of 0 means the deadline passed.
    if (ready <= 0) return false;
    // A hangup also sets revents; readChunk then marks the end, and later polls pass -1, which
    // poll ignores.
    if (p[1].revents != 0) readChunk();
    if (p[0].revents == 0) continue;
    ssize_t n = write(input_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // With SIGPIPE ignored, a program that stopped reading makes write fail with EPIPE here.
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::optional<std::string> UciDriver::readLine(int timeoutMs) {
  auto deadline = deadlineAfter(timeoutMs);
  for (;;) {
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    // No more data can arrive, so the whole remainder of pending_ is all that is left.
    if (outputEnded_ || output_ < 0) {
      // A last line without its newline still counts.
      if (pending_.empty()) return std::nullopt;
      std::string line;
      line.swap(pending_);
      return line;
    }
    pollfd p{output_, POLLIN, 0};
    int ready = poll(&p, 1, msLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    readChunk();
  }
}

void UciDriver::readChunk() {
  char chunk[4096];
  ssize_t n;
  do n = read(output_, chunk, sizeof chunk);
  while (n < 0 && errno == EINTR);
  // An error ends the output too, so callers stop polling a broken pipe.
  if (n <= 0)
    outputEnded_ = true;
  else
    pending_.append(chunk, size_t(n));
}

std::vector<std::string> UciDriver::readUntil(const std::string& prefix, int timeoutMs, bool* found) {
  auto deadline = deadlineAfter(timeoutMs);
  std::vector<std::string> lines;
  if (found) *found = false;
  // Each read gets only the time still left, so the whole call keeps one deadline.
  while (auto line = readLine(msLeft(deadline))) {
    lines.push_back(*line);
    // The result is 0 only when the line begins with prefix; an empty prefix matches the first
    // line.
    if (line->compare(0, prefix.size(), prefix) == 0) {
      if (found) *found = true;
      break;
    }
  }
  return lines;
}

std::vector<std::string> UciDriver::readToEnd(int timeoutMs) {
  auto deadline = deadlineAfter(timeoutMs);
  std::vector<std::string> lines;
  while (auto line = readLine(msLeft(deadline))) lines.push_back(*line);
  return lines;
}

void UciDriver::closeInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

std::optional<int> UciDriver::waitExit(int timeoutMs) {
  // A pid can be reaped only once, so a cached status is returned without calling waitpid again.
  if (status_ || pid_ <= 0) return status_;
  auto deadline = deadlineAfter(timeoutMs);
  for (;;) {
    int raw;
    pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = decodeStatus(raw);
      return status_;
    }
    // Any other waitpid error gives none.
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (msLeft(deadline) == 0) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Transcript runTranscript(const std::vector<std::string>& input, const std::string& program, int timeoutMs,
                         const std::string& workDir) {
  UciDriver driver(program, workDir);
  Transcript transcript;
  // Send failures are ignored; the lines and status show what happened.
  for (const std::string& line : input) driver.send(line, timeoutMs);
  // End of input lets the program finish, which ends its output for readToEnd.
  driver.closeInput();
  transcript.lines = driver.readToEnd(timeoutMs);
  transcript.status = driver.waitExit(timeoutMs);
  return transcript;
}

std::vector<std::string> exchange(UciDriver& driver, const std::vector<std::string>& input,
                                  const std::string& untilPrefix, int timeoutMs) {
  for (const std::string& line : input) driver.send(line, timeoutMs);
  return driver.readUntil(untilPrefix, timeoutMs);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varnel-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern then names the created directory; on failure
  // path stays empty and the destructor removes nothing.
  path = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}
