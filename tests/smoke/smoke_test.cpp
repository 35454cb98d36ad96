/*
 * Checks that the Windows loader accepts the built Lumenfall.mfx and that its export with ordinal
 * 2 returns 249 for 7.
 */
#include <gtest/gtest.h>
#include <windows.h>

TEST(Smoke, LoadsTheBuiltExtensionByOrdinal) {
  HMODULE module = LoadLibraryW(L"Lumenfall.mfx");
  ASSERT_NE(module, nullptr) << GetLastError();
  auto get_infos = reinterpret_cast<unsigned(__stdcall*)(unsigned)>(
      GetProcAddress(module, MAKEINTRESOURCEA(2)));
  ASSERT_NE(get_infos, nullptr);
  EXPECT_EQ(get_infos(7), 249u);
  FreeLibrary(module);
}
