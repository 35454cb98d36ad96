#include <windows.h>

extern "C" unsigned __stdcall GetInfos(unsigned code) {
  return code == 7 ? 249u : 0u;
}
