// End-to-end transcripts: the built program driven through pipes as a GUI does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "uci_driver.h"
#include "ucitodll.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

const std::string UNKNOWN = "info string Error (Unknown command): ";
const std::string TOO_MANY = "info string Error (too many parameters): ";
// The engine start opens the default book, which an empty directory lacks.
const std::string NO_BOOK = "No such file or directory";

// Output after the start-up banner, which every started session prints first.
Lines afterBanner(const Transcript& t) {
  if (t.lines.empty()) return {};
  return Lines(t.lines.begin() + 1, t.lines.end());
}

}  // namespace

TEST(UciTranscript, IdentifiesItselfAndAnswersReady) {
  TempDir dir;
  Transcript t = runTranscript({"uci", "isready", "quit", "uci"}, varnelPath(), UCI_TIMEOUT_MS, dir.path.string());
  ASSERT_EQ(t.status, 1);
  ASSERT_FALSE(t.lines.empty());
  EXPECT_FALSE(t.lines[0].empty());
  EXPECT_NE(t.lines[0].rfind("id ", 0), 0u) << "the banner comes before the identification";
  EXPECT_NE(t.lines[0].rfind("info", 0), 0u);
  Lines out = afterBanner(t);
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[0], "id name Varnel 13");
  EXPECT_EQ(out[1].rfind("id author ", 0), 0u);
  EXPECT_GT(out[1].size(), std::string("id author ").size());
  size_t i = 2;
  while (i < out.size() && out[i].rfind("option name ", 0) == 0) i++;
  // Nothing follows readyok: quit ends the loop before the second uci.
  EXPECT_EQ(Lines(out.begin() + i, out.end()), (Lines{"uciok", NO_BOOK, "readyok"}));
}

TEST(UciTranscript, EngineCommandsBeforeAnySearch) {
  // Each of these may start the engine command thread first; none prints
  // anything but readyok, and a second isready only waits for the thread.
  for (const Lines& input : {Lines{"isready", "isready", "quit"}, Lines{"stop", "ucinewgame", "isready", "ponderhit"},
                             Lines{"ponderhit", "ucinewgame", "stop", "isready", "isready"}}) {
    SCOPED_TRACE(input.front());
    TempDir dir;
    Transcript t = runTranscript(input, varnelPath(), UCI_TIMEOUT_MS, dir.path.string());
    EXPECT_EQ(t.status, 1);
    Lines out = afterBanner(t);
    long ready = std::count(input.begin(), input.end(), "isready");
    Lines expected = {NO_BOOK};
    expected.insert(expected.end(), size_t(ready), "readyok");
    EXPECT_EQ(out, expected);
  }
}

TEST(UciTranscript, ErrorsAndSilentLines) {
  struct Case {
    Lines input;
    Lines expected;  // after the banner; every session ends at end of input with status 1
  };
  const std::vector<Case> cases = {
      {{"UCI"}, {UNKNOWN + "UCI"}},
      {{"Isready now"}, {UNKNOWN + "Isready"}},
      {{"uci\t"}, {UNKNOWN + "uci\t"}},  // a tab belongs to the token
      {{"uci extra"}, {TOO_MANY + "uci extra"}},
      {{"isready  x   y"}, {TOO_MANY + "isready  x   y"}},  // the line as read
      {{"stop now"}, {TOO_MANY + "stop now"}},
      {{"ucinewgame 1"}, {TOO_MANY + "ucinewgame 1"}},
      {{"ponderhit x"}, {TOO_MANY + "ponderhit x"}},
      {{"quit x", "marker"}, {TOO_MANY + "quit x", UNKNOWN + "marker"}},
      {{"debug", "debug on", "debug on off", "marker"}, {UNKNOWN + "marker"}},
      {{"", "   ", " ", "", "marker"}, {UNKNOWN + "marker"}},
      {{"   marker   again  "}, {UNKNOWN + "marker"}},
      // CRLF lines lose their carriage return before they are split.
      {{"quit x\r", "marker\r", "\r", "quit\r", "after"}, {TOO_MANY + "quit x", UNKNOWN + "marker"}},
  };
  for (const Case& c : cases) {
    Transcript t = runTranscript(c.input);
    SCOPED_TRACE(c.input.front());
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(afterBanner(t), c.expected);
  }
}

TEST(UciTranscript, EndOfInputWithoutNewline) {
  UciDriver driver;
  ASSERT_TRUE(driver.started());
  ASSERT_TRUE(driver.sendRaw("marker\nquit x"));
  driver.closeInput();
  Lines lines = driver.readToEnd();
  EXPECT_EQ(driver.waitExit(), 1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], UNKNOWN + "marker");
  EXPECT_EQ(lines[2], TOO_MANY + "quit x");
}

// A line is one command whatever its length, up to the limit; a longer one
// is refused whole with one error line and none of it runs.
TEST(UciTranscript, LongLinesAreReadWhole) {
  const std::string LINE_TOO_LONG = "info string Error (line too long): ";
  const size_t limit = MAX_LINE_LENGTH;
  // Padded with spaces to the length, then the last word.
  auto padded = [](const std::string& start, size_t length, const std::string& last) {
    return start + std::string(length - start.size() - last.size(), ' ') + last;
  };
  const std::string xs(5000, 'x');
  // A word that a reader of shorter pieces would take as a command of its own.
  const std::string hidden = std::string(3999, 'x') + "isready";
  struct Case {
    std::string line;
    Lines expected;  // after the banner, up to the readyok of the isready that follows
  };
  const std::vector<Case> cases = {
      {xs, {(UNKNOWN + xs).substr(0, 2047)}},
      {padded("marker", 5000, "tail"), {UNKNOWN + "marker"}},
      {std::string(3998, ' ') + "ab", {UNKNOWN + "ab"}},
      {padded("marker", limit, "tail"), {UNKNOWN + "marker"}},
      {padded("debug", limit, "isready"), {}},
      {padded("marker", limit + 1, "tail"), {LINE_TOO_LONG + "marker"}},
      {padded(hidden, limit + 1, "quit"), {(LINE_TOO_LONG + hidden).substr(0, 2047)}},
      {std::string(limit + 1, ' '), {LINE_TOO_LONG}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 20) + " ... (" + std::to_string(c.line.size()) + " characters)");
    TempDir dir;
    Transcript t = runTranscript({c.line, "isready"}, varnelPath(), UCI_TIMEOUT_MS, dir.path.string());
    EXPECT_EQ(t.status, 1);
    Lines expected = c.expected;
    expected.push_back(NO_BOOK);
    expected.push_back("readyok");
    EXPECT_EQ(afterBanner(t), expected);
  }
}

TEST(UciTranscript, LinesOfManyTokens) {
  std::string quit = "quit";
  while (quit.size() + 2 <= 3999) quit += " a";
  std::string singles = "a";
  while (singles.size() + 2 <= 3999) singles += " a";  // 2000 tokens, the most a line can carry
  Transcript t = runTranscript({quit, singles, "debug" + singles.substr(5), "marker"});
  EXPECT_EQ(t.status, 1);
  Lines out = afterBanner(t);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (TOO_MANY + quit).substr(0, 2047));
  EXPECT_EQ(out[1], UNKNOWN + "a");
  EXPECT_EQ(out[2], UNKNOWN + "marker");
}

TEST(UciTranscript, MissingEngineLibrary) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  fs::copy_file(varnelPath(), dir.path / "varnel");
  Transcript t = runTranscript({"uci", "quit"}, (dir.path / "varnel").string());
  EXPECT_EQ(t.status, 255);
  EXPECT_EQ(t.lines, (Lines{"info string Error (Cannot find engine module): "}));
}

TEST(UciTranscript, EngineLibraryWithoutEntry) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  fs::copy_file(varnelPath(), dir.path / "varnel");
  fs::copy_file(std::string(VARNEL_BINARY_DIR) + "/tests/no_entry.so", dir.path / "vrn13.x64.so");
  Transcript t = runTranscript({"uci", "quit"}, (dir.path / "varnel").string());
  EXPECT_EQ(t.status, 255);
  EXPECT_EQ(t.lines, (Lines{"info string Error (Engine entry point not found): "}));
}

TEST(UciTranscript, EngineThatCannotStart) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  fs::copy_file(varnelPath(), dir.path / "varnel");
  fs::copy_file(std::string(VARNEL_BINARY_DIR) + "/tests/empty_engine.so", dir.path / "vrn13.x64.so");
  // One failed start, reported once; later commands neither retry nor wait.
  Transcript t = runTranscript({"ponderhit", "isready", "stop", "isready", "ucinewgame", "stop", "quit"},
                               (dir.path / "varnel").string());
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(afterBanner(t),
            (Lines{"info string Error (Engine initialization failed): isready", "readyok", "readyok"}));
}

// Whatever bytes a GUI or a user sends, the program answers and stays
// usable: random lines (NUL, CR, high bytes, long runs, many tokens) that no
// command starts with, then isready and quit.
TEST(UciTranscript, RandomBytesLeaveAWorkingProgram) {
  TempDir dir;
  UciDriver driver(varnelPath(), dir.path.string());
  ASSERT_TRUE(driver.started());
  std::mt19937 rng(1214);
  const std::string starts = "#%&*+,.;<=>@[]^_`{|}~\x01\x7f\x80\xff";
  for (int i = 0; i < 300; i++) {
    std::string line(1, starts[rng() % starts.size()]);
    size_t length = rng() % 4 == 0 ? rng() % 6000 : rng() % 40;
    for (size_t k = 0; k < length; k++) {
      char c = char(rng() % 256);
      line += c == '\n' ? ' ' : c;
    }
    ASSERT_TRUE(driver.sendRaw(line + "\n")) << i;
  }
  bool found = false;
  ASSERT_TRUE(driver.send("isready"));
  Lines out = driver.readUntil("readyok", UCI_TIMEOUT_MS, &found);
  EXPECT_TRUE(found);
  EXPECT_GE(out.size(), 300u);  // an error line for each line
  for (const std::string& l : out)
    EXPECT_TRUE(l == "readyok" || l == NO_BOOK || l.rfind(UNKNOWN, 0) == 0 || l.rfind("Varnel", 0) == 0) << l;
  ASSERT_TRUE(driver.send("quit"));
  EXPECT_EQ(driver.waitExit(), 1);
}
