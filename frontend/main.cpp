/*
 * Failed start-up exits with -1; otherwise the UCI loop runs, then exits with 1.
 */
#include "ucitodll.h"

int main() {
  if (startUp() != 0) endProcess(-1);
  uciLoop();
  endProcess(1);
}
