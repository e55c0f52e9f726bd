// A transcript session for the go and search tests: the built program in a
// directory of its own, started and idle, with the reads those tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uci_driver.h"

using Lines = std::vector<std::string>;

inline bool startsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

inline Lines withPrefix(const Lines& lines, const std::string& prefix) {
  Lines found;
  for (const std::string& l : lines)
    if (startsWith(l, prefix)) found.push_back(l);
  return found;
}

class UciSession : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.started());
    settled({});
  }
  // Sends the lines, then reads until a line with the prefix.
  Lines until(const Lines& input, const std::string& prefix) {
    for (const std::string& line : input) EXPECT_TRUE(driver.send(line)) << line;
    bool found = false;
    Lines out = driver.readUntil(prefix, UCI_TIMEOUT_MS, &found);
    EXPECT_TRUE(found) << "no line starting with " << prefix << (input.empty() ? "" : " after " + input.back());
    return out;
  }
  // Everything printed in reply to the lines, up to the readyok of an isready sent after them.
  Lines settled(const Lines& input) {
    Lines with = input;
    with.push_back("isready");
    Lines out = until(with, "readyok");
    out.pop_back();
    return out;
  }
  Lines search(const Lines& input) { return until(input, "bestmove"); }

  TempDir dir;
  UciDriver driver{varnelPath(), dir.path.string()};
};
