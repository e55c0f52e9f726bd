// The game mirror set to a game for a test: a FEN, then move texts played as
// the position command plays them.
#pragma once

#include <string>
#include <vector>

// fen: none for the start position. False when the FEN or a text is refused.
bool setMirrorGame(const char* fen, const std::vector<std::string>& moves = {});
