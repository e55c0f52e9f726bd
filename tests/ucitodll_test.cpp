// The line splitter, the dispatch table rules and the line printer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ucitodll.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Copies the text into a writable buffer with a closing NUL, because splitTokens returns pointers
// into that buffer. The pointer array is sized by tokenCapacity for this length, and only the
// first count pointers are read.
std::vector<std::string> split(std::string text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  std::vector<char*> tokens(size_t(tokenCapacity(text.size())));
  int count = splitTokens(buffer.data(), tokens.data(), int(tokens.size()));
  // The tokens become strings here, before the buffer they point into is freed on return.
  return std::vector<std::string>(tokens.begin(), tokens.begin() + count);
}

// What the handler of the test table saw, and what it answers.
std::vector<std::string> seen;
// record stores the raw line and then each token in seen, and returns answer, so a test can set
// answer to false and see dispatchLine pass that value back.
bool answer = true;
bool record(const char* line, char** tokens, int count) {
  seen.assign(1, line);
  for (int i = 0; i < count; i++) seen.push_back(tokens[i]);
  return answer;
}
// Overwrites seen with "other", so a dispatch that took the second "pair" entry would show in the
// checks.
bool otherHandler(const char*, char**, int) {
  seen.assign(1, "other");
  return true;
}

// Each entry holds a name, the least and most token counts (counting the command word) and a
// handler. As the tests show, -1 leaves the count unbounded, a null handler accepts any count and
// prints nothing, and the null-name entry ends the table.
const UciCommand TEST_TABLE[] = {
    {"pair", 2, 3, record},
    {"any", 1, -1, record},
    {"silent", 2, 2, nullptr},
    {"pair", 1, 1, otherHandler},  // never reached: the first match wins
    {nullptr, 0, 0, nullptr},
};

// Clears seen, so a handler that did not run leaves it empty, and returns whatever dispatchLine
// printed to standard output, where its error lines go.
std::string dispatch(const char* line, bool* goOn = nullptr) {
  seen.clear();
  CaptureStdout();
  bool result = dispatchLine(TEST_TABLE, line);
  if (goOn) *goOn = result;
  return GetCapturedStdout();
}

// Runs fn in a child whose standard output is captured; returns the output
// and the exit status.
template <typename Fn>
std::pair<std::string, int> runInChild(Fn fn) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {"", -1};
  // Flushed before fork, so text still buffered in the parent is not written a second time by the
  // child.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    fn();
    // Reached only if fn returns, so status 99 marks a function that was expected to end the
    // process but did not.
    _exit(99);
  }
  // The parent closes its write end, so read sees end of file once the child exits.
  close(pipeFds[1]);
  std::string out;
  char chunk[256];
  ssize_t n;
  while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
  close(pipeFds[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  // A child ended by a signal reports -1 instead of an exit status.
  return {out, WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

}  // namespace

TEST(SplitTokens, SpacesSeparateEverythingElseBelongsToTokens) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split(""), V{});
  EXPECT_EQ(split("    "), V{});
  EXPECT_EQ(split("uci"), V{"uci"});
  EXPECT_EQ(split("  go   depth 5  "), (V{"go", "depth", "5"}));
  // Only spaces split, so the tab and the carriage return stay inside their tokens.
  EXPECT_EQ(split("a\tb c\r"), (V{"a\tb", "c\r"}));
}

TEST(SplitTokens, HoldsEveryTokenOfTheLongestLine) {
  // Grows an odd-length "a b b ..." line until the next step would pass MAX_LINE_LENGTH, so the
  // assert holds only for an even limit. With a limit of 8, the line is "a b b b": 7 characters
  // and 4 tokens.
  std::string line = "a";
  while (line.size() + 2 <= MAX_LINE_LENGTH) line += " b";
  ASSERT_EQ(line.size(), MAX_LINE_LENGTH - 1);
  std::vector<std::string> tokens = split(line);
  ASSERT_EQ(tokens.size(), MAX_LINE_LENGTH / 2);
  EXPECT_EQ(tokens.front(), "a");
  EXPECT_EQ(tokens.back(), "b");
}

// Lines as the loop reads them, from a stream: whole whatever their length up
// to the limit, refused past it with the rest dropped, the last one without
// its newline.
TEST(ReadLine, WholeLinesUpToTheLimit) {
  const std::string longest(MAX_LINE_LENGTH, 'x');
  struct Case {
    std::string input;
    std::vector<std::pair<LineRead, std::string>> reads;  // until the end
  };
  // A line of exactly MAX_LINE_LENGTH characters is read whole. One more character gives tooLong,
  // keeps the first MAX_LINE_LENGTH characters and drops the rest up to the newline, so the next
  // read returns "quit".
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {{LineRead::line, ""}}},
      {"uci\nisready", {{LineRead::line, "uci"}, {LineRead::line, "isready"}}},
      {"go\r\n", {{LineRead::line, "go\r"}}},
      {std::string("a\0b\nc\n", 6), {{LineRead::line, std::string("a\0b", 3)}, {LineRead::line, "c"}}},
      {longest + "\nquit\n", {{LineRead::line, longest}, {LineRead::line, "quit"}}},
      {longest + "y isready\nquit\n", {{LineRead::tooLong, longest}, {LineRead::line, "quit"}}},
      {longest + "y", {{LineRead::tooLong, longest}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    std::FILE* in = fmemopen(const_cast<char*>(c.input.data()), c.input.size(), "r");
    ASSERT_NE(in, nullptr);
    std::string line;
    for (const auto& [read, text] : c.reads) {
      ASSERT_EQ(readLine(in, &line), read);
      // The line is printed cut to 20 characters, so a failure on the long lines stays readable.
      EXPECT_TRUE(line == text) << line.substr(0, 20);
    }
    EXPECT_EQ(readLine(in, &line), LineRead::end);
    std::fclose(in);
  }
}

TEST(CutAtNewline, EndsTheTextAtTheFirstNewline) {
  char a[] = "go\ndepth\n";
  cutAtNewline(a);
  EXPECT_STREQ(a, "go");
  // Only a newline cuts the text, so a trailing carriage return stays.
  char b[] = "quit\r";
  cutAtNewline(b);
  EXPECT_STREQ(b, "quit\r");
}

TEST(DispatchLine, ChecksCountsAndRunsTheFirstMatch) {
  bool goOn = false;
  // Count errors repeat the whole line as received, and dispatch still returns true. The handler
  // does not run, so seen stays empty.
  EXPECT_EQ(dispatch("pair", &goOn), "info string Error (too few parameters): pair\n");
  EXPECT_TRUE(goOn);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(dispatch("pair  1 2 3"), "info string Error (too many parameters): pair  1 2 3\n");
  EXPECT_TRUE(seen.empty());
  // Spaces around the words are ignored for matching, but the handler gets the line unchanged.
  EXPECT_EQ(dispatch(" pair  x y "), "");
  EXPECT_EQ(seen, (std::vector<std::string>{" pair  x y ", "pair", "x", "y"}));
  // Names match case-sensitively, and the error names only the first token.
  EXPECT_EQ(dispatch("Pair x"), "info string Error (Unknown command): Pair\n");
  EXPECT_EQ(dispatch("silent"), "");  // no handler: any count is accepted
  EXPECT_EQ(dispatch("silent 1 2 3"), "");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(dispatch("   "), "");
  answer = false;
  // Six tokens pass the unbounded entry, and record's false becomes the result of dispatchLine.
  EXPECT_EQ(dispatch("any 1 2 3 4 5", &goOn), "");
  EXPECT_FALSE(goOn);
  answer = true;
}

TEST(DispatchLine, EveryTokenOfALongLineReachesTheHandler) {
  std::string line = "any";
  for (int i = 1; i < 5000; i++) line += " " + std::to_string(i);
  EXPECT_EQ(dispatch(line.c_str()), "");
  ASSERT_EQ(seen.size(), 5001u);  // the line, then every token
  EXPECT_EQ(seen[1], "any");
  EXPECT_EQ(seen.back(), "4999");
}

TEST(PrintLine, CutsLongLinesAndEndsEachWithNewline) {
  CaptureStdout();
  // Output is cut to 2047 characters, and every call ends with one newline. printError with an
  // empty detail still writes the colon.
  printLine("%s", std::string(5000, 'x').c_str());
  printError("Cannot find engine module", "");
  printLine("readyok");
  EXPECT_EQ(GetCapturedStdout(), std::string(2047, 'x') + "\ninfo string Error (Cannot find engine module): \nreadyok\n");
}

TEST(AssertFailed, NamesUnitAndLineThenEndsWithStatusOne) {
  auto [out, status] = runInChild([] { assertFailed("frontend/ucitodll.cpp", 42); });
  EXPECT_EQ(status, 1);
  // The message is followed by an empty line, and the exit status is 1, not the 99 that runInChild
  // gives when fn returns.
  EXPECT_EQ(out, "info string Assert Failed: frontend/ucitodll.cpp+42\n\n");

  int line = __LINE__ + 1;
  auto [out2, status2] = runInChild([] { FRONT_ASSERT(1 + 1 == 3); });
  EXPECT_EQ(status2, 1);
  EXPECT_EQ(out2, "info string Assert Failed: " + std::string(__FILE__) + "+" + std::to_string(line) + "\n\n");
}

// A handler called with a count its table entry refuses names its own check:
// the reported source line is the handler's, not a shared helper's.
TEST(AssertFailed, HandlerCountCheckNamesTheHandlersLine) {
  struct Case {
    CommandHandler handler;
    const char* name;
  } cases[] = {{onUci, "uci"},   {onIsReady, "isready"}, {onUciNewGame, "ucinewgame"},
               {onQuit, "quit"}, {onStop, "stop"},       {onPonderHit, "ponderhit"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [out, status] = runInChild([&] {
      char word[] = "x";
      char* tokens[] = {word, word, word};
      // Three tokens exceed what each of these handlers' entries allow, so each handler must stop
      // on its own check.
      c.handler("x x x", tokens, 3);
    });
    EXPECT_EQ(status, 1);
    const std::string prefix = "info string Assert Failed: ";
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    // The last plus sign is taken, so a plus inside the path does not break the split.
    size_t plus = out.rfind('+');
    ASSERT_NE(plus, std::string::npos);
    std::string unit = out.substr(prefix.size(), plus - prefix.size());
    int line = std::atoi(out.c_str() + plus + 1);
    EXPECT_NE(unit.find("ucitodll"), std::string::npos) << unit;
    // The unit is opened as printed, relative to the working directory.
    std::ifstream source(unit);
    ASSERT_TRUE(source) << unit;
    std::string text;
    // Advances text to the reported line. If the file is shorter, text keeps the last line read.
    for (int i = 0; i < line && std::getline(source, text); i++) {
    }
    EXPECT_NE(text.find(std::string("\"") + c.name + "\""), std::string::npos) << unit << "+" << line << ": " << text;
  }
}
