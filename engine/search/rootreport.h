// New best root lines to the host, in the order their scores rose. The
// threads of a split root raise its alpha one at a time under the split lock
// but report outside it, since the host may take long over a line: each line
// is numbered as its score rises, and a line older than one the host already
// has is dropped, so that the host's last line is the root's best.
#pragma once

#include <cstdint>

#include "board.h"

// The number of a line whose score has just risen; called where alpha rose,
// under the split lock when the root is a split node.
uint64_t numberRootLine();
// Sends the line through pvHook unless a line numbered later went first. The
// host's callback runs under the report lock: no search may start there.
void reportRootLine(uint64_t number, int depth, int score, const Move* pv, int failHigh);
