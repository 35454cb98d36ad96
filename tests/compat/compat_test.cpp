// Plain effects draw exactly as before the effect features: each sample's file as the
// build compiled it back then (tests/compat/fixtures, made by make_fixtures.sh) is
// played by today's player and Lumenfall.mfx, and the frames are compared with the
// ones drawn back then.
//
// The tolerance is 0: under wine the renderer runs on Mesa's software rasterizer,
// which draws the same scene to the same pixels every time (the fixtures were drawn
// twice, identically, and the suite under full parallel load drew them again), and
// the player steps whole frames whatever the wall clock. So any difference is a
// change of what a plain effect draws. Another Mesa could round differently: then
// remake the fixtures from the commit they were made from.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "text_files.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// Relative to the test's working directory, the folder of the player.
const std::string kFixtures = "compat\\fixtures";
const std::string kScratch = "compat\\scratch";

// The samples stored before the features, and the frames kept of each.
constexpr const char* kSamples[] = {"sparks", "fire", "shockwave", "trail", "crystal"};
constexpr int kFrames[] = {5, 15, 30, 60};
constexpr int kTolerance = 0;  // per channel, see above

std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  return std::string(buffer, n);
}

// The Unix path under wine, so that a developer finds the pictures; else the full one.
std::string Shown(const std::string& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  static UnixName unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  std::string full = FullPath(path);
  wchar_t wide[MAX_PATH];
  if (!unixName || !MultiByteToWideChar(CP_ACP, 0, full.c_str(), -1, wide, MAX_PATH)) return full;
  char* name = unixName(wide);
  if (!name) return full;
  std::string unix = name;
  HeapFree(GetProcessHeap(), 0, name);
  return unix;
}

using test_files::ReadText;

// The player's output folder holds files only; an earlier run's are removed, so
// that no old difference picture is left to mislead.
void EmptyFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + "\\" + found.cFileName).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

struct Outcome {
  DWORD code = 0xFFFFFFFF;
  std::string output;
};

Outcome RunPlayer(const std::string& args, const std::string& log) {
  Outcome outcome;
  outcome.code = harness::RunChild("lumenfall-player.exe " + args, "", log, log, 90000);
  outcome.output = ReadText(log);
  return outcome;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// The PNG's pixels as RGBA; width 0 when it is missing or not a whole PNG.
Picture Load(const std::string& path) {
  Picture picture;
  int channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
  if (!data) return Picture{};
  picture.rgba.assign(data, data + static_cast<std::size_t>(picture.width) * picture.height * 4);
  stbi_image_free(data);
  return picture;
}

struct Difference {
  int pixels = 0;   // pixels with a channel off by more than the tolerance
  int largest = 0;  // the largest difference of a channel
  long long sum = 0;
  Picture map;  // those pixels in red (brighter for larger), the rest the reference dimmed
};

Difference Compare(const Picture& reference, const Picture& drawn) {
  Difference d;
  d.map = reference;
  for (std::size_t at = 0; at < reference.rgba.size(); at += 4) {
    int off = 0;
    for (int c = 0; c < 4; ++c) off = std::max(off, std::abs(reference.rgba[at + c] - drawn.rgba[at + c]));
    std::uint8_t* p = &d.map.rgba[at];
    if (off > kTolerance) {
      ++d.pixels;
      d.sum += off;
      d.largest = std::max(d.largest, off);
      p[0] = static_cast<std::uint8_t>(std::min(255, 128 + off));
      p[1] = p[2] = 0;
    } else {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] / 4);
    }
    p[3] = 255;
  }
  return d;
}

// Every stored sample plays, and each kept frame is the stored one, pixel for pixel.
// A frame that differs leaves frame-NNNN.diff.png (the differing pixels in red over
// the dimmed reference) and frame-NNNN.reference.png beside the frame drawn.
TEST(Compat, PlainSamplesDrawTheFramesTheyDrewBeforeTheFeatures) {
  CreateDirectoryA("compat", nullptr);
  CreateDirectoryA(kScratch.c_str(), nullptr);
  for (const char* sample : kSamples) {
    SCOPED_TRACE(sample);
    const std::string name = sample;
    const std::string out = kScratch + "\\" + name;
    CreateDirectoryA(out.c_str(), nullptr);
    EmptyFolder(out);
    const std::string scene = kFixtures + "\\scenes\\" + name + ".json";
    Outcome played = RunPlayer("-q --every 5 --sheet 1 --out \"" + FullPath(out) + "\" \"" + FullPath(scene) + "\"",
                               kScratch + "\\" + name + "-player.txt");
    ASSERT_EQ(played.code, 0u) << name << ": the player did not play " << Shown(scene) << ":\n" << played.output;
    // The stored scenes play clean: a warning means a stored file no longer loads.
    EXPECT_EQ(played.output, "") << name << ": the player warned while playing " << Shown(scene);

    for (int frame : kFrames) {
      char file[32];
      std::snprintf(file, sizeof file, "frame-%04d", frame);
      const std::string referencePath = kFixtures + "\\refs\\" + name + "-" + file + ".png";
      const std::string drawnPath = out + "\\" + file + ".png";
      Picture reference = Load(referencePath), drawn = Load(drawnPath);
      ASSERT_GT(reference.width, 0) << name << " frame " << frame << ": no reference picture " << Shown(referencePath)
                                    << " (remake the fixtures: tests/compat/fixtures/README.md)";
      ASSERT_GT(drawn.width, 0) << name << " frame " << frame << ": the player wrote no picture " << Shown(drawnPath);
      if (drawn.width != reference.width || drawn.height != reference.height) {
        ADD_FAILURE() << name << " frame " << frame << ": " << Shown(drawnPath) << " is " << drawn.width << " x "
                      << drawn.height << ", the reference " << reference.width << " x " << reference.height;
        continue;
      }
      Difference d = Compare(reference, drawn);
      if (d.pixels == 0) continue;
      const std::string diffPath = out + "\\" + file + ".diff.png";
      const std::string copyPath = out + "\\" + file + ".reference.png";
      stbi_write_png(diffPath.c_str(), d.map.width, d.map.height, 4, d.map.rgba.data(), d.map.width * 4);
      CopyFileA(referencePath.c_str(), copyPath.c_str(), FALSE);
      ADD_FAILURE() << name << " frame " << frame << ": " << d.pixels << " of " << reference.width * reference.height
                    << " pixels differ from the picture drawn before the features, by up to " << d.largest
                    << " (on average " << std::fixed << std::setprecision(1) << static_cast<double>(d.sum) / d.pixels
                    << ") in a channel (tolerance " << kTolerance << ")\n  drawn:       " << Shown(drawnPath)
                    << "\n  reference:   " << Shown(copyPath) << "\n  differences: " << Shown(diffPath);
    }
  }
}

}  // namespace
