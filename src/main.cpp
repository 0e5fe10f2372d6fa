// Process entry of the launcher.
#include <cstdio>

int main() {
  std::puts("Tarnavel: the launcher window is not built yet; nothing to start.");
  return 0;
}
