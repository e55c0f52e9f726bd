#include <cstdio>

int main() {
  std::printf("Varnel 13\n");
  return 1;
}
