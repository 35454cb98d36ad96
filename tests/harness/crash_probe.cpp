// Crashes on purpose: the session's test that a crash fails at once (the prefix's
// crash dialog is off) instead of waiting for someone to close a dialog.
#include <cstdio>

int main() {
  std::puts("crashing on purpose");
  std::fflush(stdout);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  std::puts("survived the crash");
  return 0;
}
