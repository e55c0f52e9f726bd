// Drives the built program through pipes as a GUI does: write lines, read
// lines with a timeout, close the input and collect the exit status.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wait_limit.h"

// Only a program that hangs or never answers meets it.
constexpr int UCI_TIMEOUT_MS = WAIT_LIMIT_MS;

// The program as built, beside the engine library.
std::string varnelPath();

class UciDriver {
 public:
  // Starts the program with its standard input and output on pipes; standard
  // error is shared with the test. An empty workDir keeps the test's own.
  explicit UciDriver(const std::string& program = varnelPath(), const std::string& workDir = "");
  ~UciDriver();
  UciDriver(const UciDriver&) = delete;
  UciDriver& operator=(const UciDriver&) = delete;

  bool started() const { return pid_ > 0; }
  // Writes the line and a newline; false when the program no longer reads.
  bool send(const std::string& line, int timeoutMs = UCI_TIMEOUT_MS);
  // Writes bytes as they are (no newline added).
  bool sendRaw(const std::string& bytes, int timeoutMs = UCI_TIMEOUT_MS);
  // The next output line without its newline; none on timeout or end of output.
  std::optional<std::string> readLine(int timeoutMs = UCI_TIMEOUT_MS);
  // Lines up to and including the first that starts with prefix; found tells
  // whether it came before the timeout or the end of output.
  std::vector<std::string> readUntil(const std::string& prefix, int timeoutMs = UCI_TIMEOUT_MS,
                                     bool* found = nullptr);
  // Every line until the program closes its output.
  std::vector<std::string> readToEnd(int timeoutMs = UCI_TIMEOUT_MS);
  bool outputEnded() const { return outputEnded_; }
  void closeInput();
  // Exit status, 128 + signal number when a signal ended it; none on timeout.
  std::optional<int> waitExit(int timeoutMs = UCI_TIMEOUT_MS);

 private:
  void readChunk();  // one read of the output into pending_

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  bool outputEnded_ = false;
  std::optional<int> status_;
};

// A whole session: the input lines, every output line and the exit status.
struct Transcript {
  std::vector<std::string> lines;
  std::optional<int> status;
};

// Sends every line, closes the input, then reads to the end and waits for exit.
// An empty workDir keeps the test's own (the program looks for its default
// book file there).
Transcript runTranscript(const std::vector<std::string>& input, const std::string& program = varnelPath(),
                         int timeoutMs = UCI_TIMEOUT_MS, const std::string& workDir = "");
// Sends the lines and reads until a line that starts with prefix.
std::vector<std::string> exchange(UciDriver& driver, const std::vector<std::string>& input,
                                  const std::string& untilPrefix, int timeoutMs = UCI_TIMEOUT_MS);

// A directory of its own, removed with everything in it at the end: a
// session's working directory (the program looks for its default book there)
// or the home of a copy of the program.
struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};
