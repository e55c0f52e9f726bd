// Go, stop and ponderhit transcripts of the built program that hold whatever
// the engine's search finds: error lines, the waiting thinks and their ends,
// and the opening book.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bookwriter.h"
#include "engine.h"
#include "uci_session.h"

namespace {

const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const std::string BOOK_INFO = "info score cp 0 depth 0 nodes 0 nps 0 tbhits 0 time 0 hashfull 0 pv  e2e4";

// A session with the engine started and idle.
class GoSession : public UciSession {};

}  // namespace

TEST_F(GoSession, UnsupportedAndIncompleteKeywordsStillEndInABestMove) {
  struct Case {
    const char* go;
    const char* error;
  };
  const Case cases[] = {
      {"go mate 3", "info string Error (unsupported option mate): go mate 3"},
      {"go nodes 1000", "info string Error (unsupported option nodes): go nodes 1000"},
      {"go searchmoves e2e4 depth 2", "info string Error (unsupported option searchmoves): go searchmoves e2e4 depth 2"},
      {"go depth", "info string Error (missing argument): go depth"},
      {"go wtime 1000 movestogo", "info string Error (missing argument): go wtime 1000 movestogo"},
  };
  for (const Case& c : cases) {
    Lines out = search({c.go});
    EXPECT_EQ(withPrefix(out, "info string"), Lines{c.error}) << c.go;
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(startsWith(out.back(), "bestmove ")) << c.go;
  }
}

TEST_F(GoSession, WhileAnInfiniteThinkWaitsReadyIsAnsweredAndGoRefused) {
  ASSERT_TRUE(driver.send("go infinite"));
  Lines out = until({"isready"}, "readyok");
  EXPECT_EQ(withPrefix(out, "bestmove"), Lines{});
  out = until({"go depth 4", "isready"}, "readyok");
  EXPECT_EQ(withPrefix(out, "info string"), Lines{"info string Error (search in progress): go depth 4"});
  EXPECT_EQ(withPrefix(out, "bestmove"), Lines{});
  // Stop ends it with exactly one bestmove; a second stop finds no think.
  out = settled({"stop"});
  EXPECT_EQ(withPrefix(out, "bestmove").size(), 1u);
  EXPECT_EQ(settled({"stop", "ponderhit"}), Lines{});
}

TEST_F(GoSession, PonderEndsByPonderHitOrByStop) {
  // After the ponderhit the search goes on, and an isready is answered at once.
  Lines out = search({"go ponder wtime 2000 btime 2000", "ponderhit"});
  EXPECT_EQ(withPrefix(out, "bestmove").size(), 1u);
  EXPECT_EQ(withPrefix(settled({}), "bestmove"), Lines{});
  out = settled({"go ponder wtime 2000 btime 2000", "stop"});
  EXPECT_EQ(withPrefix(out, "bestmove").size(), 1u);
  // A ponderhit and a stop after the think has ended do nothing.
  out = settled({"go ponder wtime 2000 btime 2000", "ponderhit", "ponderhit", "stop"});
  EXPECT_EQ(withPrefix(out, "bestmove").size(), 1u);
}

TEST_F(GoSession, NewGameAndOptionsStopAWaitingThinkFirst) {
  ASSERT_TRUE(driver.send("go infinite"));
  Lines out = settled({"ucinewgame"});
  EXPECT_EQ(withPrefix(out, "bestmove").size(), 1u);
  ASSERT_TRUE(driver.send("go ponder"));
  out = settled({"setoption name Contempt value 10"});
  EXPECT_EQ(withPrefix(out, "bestmove").size(), 1u);
}

class BookSession : public GoSession {
 protected:
  void SetUp() override {
    initEngine(1 << 20);  // the book's keys are the engine code's
    writeBookFile((dir.path / "vn13.bin").string(), {fenRecord(START, "e2e4", 10)});
    GoSession::SetUp();
  }
};

TEST_F(BookSession, ABookMoveAnswersAtOnceButWaitsForPonderHitWhilePondering) {
  EXPECT_EQ(search({"go wtime 60000 btime 60000"}), (Lines{BOOK_INFO, "bestmove e2e4"}));
  // During go ponder the move is held: isready answers, no bestmove comes.
  EXPECT_EQ(until({"go ponder wtime 60000 btime 60000"}, "info "), Lines{BOOK_INFO});
  EXPECT_EQ(settled({}), Lines{});
  EXPECT_EQ(search({"ponderhit"}), Lines{"bestmove e2e4"});
  EXPECT_EQ(until({"go ponder"}, "info "), Lines{BOOK_INFO});
  EXPECT_EQ(settled({}), Lines{});
  EXPECT_EQ(settled({"stop"}), Lines{"bestmove e2e4"});
  // An infinite search does not use the book. (Stopped before its first
  // line, it answers with a depth-0 line of its own, which counts nodes.)
  Lines out = settled({"go infinite", "stop"});
  EXPECT_EQ(std::count(out.begin(), out.end(), BOOK_INFO), 0);
  EXPECT_EQ(withPrefix(out, "bestmove").size(), 1u);
}
