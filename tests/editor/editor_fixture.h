// Shared pieces of the editor suites: the built Lumenfall.mfx loaded by ordinal, a
// compatible simulated editor, and a probe of the calling convention.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "editor_host.h"
#include "extension_module.h"

class EditorFace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ext_ = simhost::ExtensionModule::Load(L"Lumenfall.mfx", &error).release();
    ASSERT_NE(ext_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete ext_;
    ext_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(ext_, nullptr); }

  const simhost::EntryPoints& ext() const { return ext_->entry(); }
  HMODULE module() const { return ext_->handle(); }
  void* services() { return host_.services(); }

  static simhost::ExtensionModule* ext_;
  simhost::EditorHost host_;
};
inline simhost::ExtensionModule* EditorFace::ext_ = nullptr;

// A wide buffer whose every character is a sentinel, to tell what was written.
constexpr wchar_t kSentinel = 0xBEEF;
template <std::size_t N>
void FillSentinel(wchar_t (&buffer)[N]) {
  for (auto& c : buffer) c = kSentinel;
}
template <std::size_t N>
bool Untouched(const wchar_t (&buffer)[N]) {
  for (auto c : buffer)
    if (c != kSentinel) return false;
  return true;
}

// Calls `function` with `words` argument words (args[0] pushed last, so it is the
// first argument) and returns how many bytes of them the callee left on the stack:
// 0 when it removes exactly the words it was given.
inline int BytesLeftOnStack(const void* function, int words, const std::uint32_t* args) {
  int left;
  asm volatile(
      "mov %%esp, %%esi\n\t"
      "1:\n\t"
      "test %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%%edi,%%ecx,4)\n\t"
      "dec %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "call *%%ebx\n\t"
      "mov %%esi, %%eax\n\t"
      "sub %%esp, %%eax\n\t"
      "mov %%esi, %%esp\n\t"
      : "=a"(left), "+c"(words), "+D"(args), "+b"(function)
      :
      : "edx", "esi", "memory", "cc");
  return left;
}
