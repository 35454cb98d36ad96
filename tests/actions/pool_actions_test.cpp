// LoadEffectPool and the shared pool, through the built extension.
#include <gtest/gtest.h>

#include <windows.h>

#include "rt_host.h"

namespace {

using rt::CountEffectJournal;
using rt::EffectJournal;
using rt::Host;

// The two files differ in colour, so a pixel tells which effect a slot played.
class Pool : public ::testing::Test {
 protected:
  std::wstring white_ = rt::WriteSpriteEffect("pool_white", {});
  std::wstring red_ = rt::WriteSpriteEffect("pool_red", {1.0f, 100000.0f, 0.0f, 255, 0, 0});
};

// Plays the slot on the object; true when that started an effect.
bool Starts(Host& host, void* rd, std::int32_t slot) {
  // Compares the free instances with no frame in between, so a start must take its instance at
  // once. The effect is left running, and the manager needs room for it: a full one would give
  // false for a loaded slot too.
  const std::int32_t before = host.Expr(rd, rt::kGetRestInstancesCount);
  host.Play(rd, slot, 320, 240);
  return host.Expr(rd, rt::kGetRestInstancesCount) < before;
}

TEST_F(Pool, SlotsOutOfRangeAreIgnoredButTheFilenameIsStillFetched) {
  Host host;
  void* rd = host.Create();
  // Valid slots run from 0 to 254, so -1 and 255 are the nearest values outside, and the extremes
  // catch an index calculation that overflows.
  for (std::int32_t slot : {-1, 255, 256, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(host.Load(rd, slot, white_), 0) << slot;  // the fixture checks 2 fetches
    EXPECT_FALSE(Starts(host, rd, slot)) << slot;
  }
  EXPECT_EQ(CountEffectJournal("Effect::Create"), 0) << "no file opened";
  EXPECT_EQ(host.Expr(rd, rt::kGetLastPlayHandle), -1);
}

TEST_F(Pool, TheFirstAndTheLastSlotLoadAndAnEmptySlotPlaysNothing) {
  Host host;
  void* rd = host.Create();
  host.Load(rd, 0, white_);
  host.Load(rd, 254, white_);
  EXPECT_TRUE(Starts(host, rd, 0));
  EXPECT_TRUE(Starts(host, rd, 254));
  const std::int32_t last = host.Expr(rd, rt::kGetLastPlayHandle);
  // Slots 1 and 253 are the neighbours of the loaded ones, so an index that is off by one would
  // start an effect here.
  EXPECT_FALSE(Starts(host, rd, 1));
  EXPECT_FALSE(Starts(host, rd, 253));
  EXPECT_EQ(host.Expr(rd, rt::kGetLastPlayHandle), last);
}

TEST_F(Pool, AReloadKeepsThePlayingEffectAndThenPlaysTheNewOne) {
  Host host;
  void* rd = host.Create();
  host.Load(rd, 0, white_);
  host.Play(rd, 0, 200, 240);
  host.Load(rd, 0, red_);  // the white one plays on
  const auto destroyed = CountEffectJournal("Effect::Destroy");
  EXPECT_EQ(destroyed, 0) << "the manager still holds the white effect";
  // Slot 0 now holds the red effect; playing it at another point lets one picture show both the
  // old and the new one.
  host.Play(rd, 0, 440, 240);
  host.Frame();
  const mmfs2host::Pixels pixels = host.WindowPixels();
  EXPECT_EQ(pixels.At(200, 240) & 0xFFFFFF, 0xFFFFFFu) << std::hex << pixels.At(200, 240);
  EXPECT_EQ(pixels.At(440, 240) & 0xFFFFFF, 0xFF0000u) << std::hex << pixels.At(440, 240);
}

TEST_F(Pool, TheOldEffectIsReleasedBeforeTheNewFileIsRead) {
  Host host;
  void* rd = host.Create();
  host.Load(rd, 5, white_);
  const std::string first = EffectJournal("Effect::Create @").back();
  host.Load(rd, 5, red_);
  const auto& journal = EffectJournal();
  // Keeps the text from the @ on, which identifies the white effect in its later Destroy entry.
  const std::string id = first.substr(first.find('@'));
  // The journal's size stands for not found, so the assertion after the loop fails if the white
  // effect was never destroyed.
  std::size_t destroyedAt = journal.size(), createdAt = journal.size();
  for (std::size_t i = 0; i < journal.size(); ++i) {
    // Matches the @ and the eight characters after it, leaving out whatever else the Create entry
    // holds.
    if (journal[i] == "Effect::Destroy " + id.substr(0, 9)) destroyedAt = i;
    // The white effect's own Create comes first in the journal, so later matches must overwrite it
    // to end on the red one.
    if (journal[i].compare(0, 16, "Effect::Create @") == 0) createdAt = i;  // the last one
  }
  ASSERT_LT(destroyedAt, journal.size());
  EXPECT_LT(destroyedAt, createdAt);
}

TEST_F(Pool, AMissingFileEmptiesALoadedSlot) {
  Host host;
  void* rd = host.Create();
  host.Load(rd, 9, white_);
  host.Load(rd, 9, L"rt_effects\\no such file.efk");
  // Nothing is playing the white effect, so the slot held the last reference and a failed load
  // destroys it at once.
  EXPECT_EQ(CountEffectJournal("Effect::Destroy"), 1);
  EXPECT_FALSE(Starts(host, rd, 9));
  EXPECT_EQ(host.Expr(rd, rt::kGetLastPlayHandle), -1);
}

TEST_F(Pool, OneFileInTwoSlotsGivesTwoEffects) {
  Host host;
  void* rd = host.Create();
  host.Load(rd, 1, white_);
  host.Load(rd, 2, white_);
  const auto created = EffectJournal("Effect::Create @");
  // Asserted, not just expected, because the next line indexes both entries.
  ASSERT_EQ(created.size(), 2u);
  EXPECT_NE(created[0], created[1]);
  host.Load(rd, 1, L"");  // emptying one leaves the other
  EXPECT_FALSE(Starts(host, rd, 1));
  EXPECT_TRUE(Starts(host, rd, 2));
}

TEST_F(Pool, AFileLoadedThroughOneObjectPlaysThroughAnother) {
  Host host;
  void* a = host.Create();
  void* b = host.Create();
  host.Load(a, 17, white_);
  EXPECT_TRUE(Starts(host, b, 17));
  EXPECT_EQ(host.Expr(a, rt::kGetRestInstancesCount), 5000) << "b's manager, not a's";
}

// Each path must leave the slot empty; the flag tells those refused before Effect::Create from
// those on which that call itself fails.
struct PathCase {
  const char* name;
  std::wstring path;
  bool reachesTheRuntime;  // handed to Effect::Create
};

TEST_F(Pool, UnusablePathsLeaveTheSlotEmptyWithoutACrash) {
  // Gives a path that exists and ends like an effect file but cannot be read as one.
  CreateDirectoryW(L"rt_effects\\folder.efk", nullptr);
  const PathCase cases[] = {
      {"empty", L"", false},
      {"unpaired high surrogate", std::wstring(L"rt_effects\\a") + wchar_t(0xD800) + L".efk", false},
      {"unpaired low surrogate", std::wstring(L"rt_effects\\") + wchar_t(0xDC00) + L"b.efk", false},
      {"surrogate at the end", std::wstring(L"rt_effects\\c.efk") + wchar_t(0xDBFF), false},
      {"longer than any path", std::wstring(40000, L'a'), false},
      {"folder", L"rt_effects\\folder.efk", true},
      {"folder with slash", L"rt_effects\\", true},
      {"long but valid", L"rt_effects\\" + std::wstring(300, L'x') + L".efk", true},
      {"not an effect", L"Lumenfall.mfx", true},
  };
  Host host;
  void* rd = host.Create();
  for (const PathCase& c : cases) {
    // Refills the slot in each round, so that there is an old effect to lose. The attempts are
    // counted after this load, which keeps it out of the difference.
    host.Load(rd, 4, white_);
    const int attempts = CountEffectJournal("Effect::Create");
    host.Load(rd, 4, c.path);
    EXPECT_FALSE(Starts(host, rd, 4)) << c.name;
    EXPECT_EQ(CountEffectJournal("Effect::Create") - attempts, c.reachesTheRuntime ? 1 : 0) << c.name;
    // Entries with an @ belong to effects that came into being, so equal counts mean that every
    // white effect is gone and the tested path created none.
    EXPECT_EQ(CountEffectJournal("Effect::Create @"), CountEffectJournal("Effect::Destroy @"))
        << c.name << ": the slot's old effect is released, nothing new is held";
  }
}

TEST_F(Pool, PathsAreHandedOnUnchangedAndResolveAgainstTheCurrentFolder) {
  Host host;
  void* rd = host.Create();
  // A name outside ASCII, and the same file by an absolute path.
  const std::wstring unicode = L"rt_effects\\エフェクト_ü.efk";
  // A copy of a file known to load, so a failure can only come from its name.
  CopyFileW(white_.c_str(), unicode.c_str(), FALSE);
  host.Load(rd, 0, unicode);
  EXPECT_TRUE(Starts(host, rd, 0));
  wchar_t full[MAX_PATH];
  GetFullPathNameW(white_.c_str(), MAX_PATH, full, nullptr);
  host.Load(rd, 1, full);
  EXPECT_TRUE(Starts(host, rd, 1));
  // The same relative name from another current folder finds nothing.
  wchar_t here[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, here);
  // The relative name is now looked up below rt_effects, where it does not exist. The old folder
  // is restored right after the load because it applies to the whole process, and later relative
  // paths need it.
  SetCurrentDirectoryW(L"rt_effects");
  host.Load(rd, 2, white_);
  SetCurrentDirectoryW(here);
  EXPECT_FALSE(Starts(host, rd, 2));
}

}  // namespace

namespace {

// A text the host hands over that ends right before a page the process may not read,
// so a scan past the given units faults.
class GuardedText {
 public:
  explicit GuardedText(const std::vector<wchar_t>& units) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t bytes = units.size() * sizeof(wchar_t);
    // Rounds up to whole pages, and one more is added as the barrier. With 4096-byte pages, 32768
    // units are 65536 bytes, giving 16 readable pages and 17 in all.
    const std::size_t pages = (bytes + info.dwPageSize - 1) / info.dwPageSize;
    size_ = (pages + 1) * info.dwPageSize;
    base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_ + pages * info.dwPageSize, info.dwPageSize, PAGE_NOACCESS, &old);
    // Counts back from the barrier so that the last unit touches it; reading one unit further
    // faults.
    text_ = reinterpret_cast<wchar_t*>(base_ + pages * info.dwPageSize - bytes);
    std::copy(units.begin(), units.end(), text_);
  }
  ~GuardedText() { VirtualFree(base_, 0, MEM_RELEASE); }
  // The address as a parameter word, which holds it whole only where pointers are 32 bits wide.
  // The object must outlive the action that reads the text.
  std::uint32_t word() const { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text_)); }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  wchar_t* text_ = nullptr;
};

TEST_F(Pool, AnUnterminatedTextIsNotReadPastTheLongestPath) {
  const std::size_t longest = 32767;  // units Windows opens at most
  struct Case {
    const char* name;
    // A high surrogate tempts a pairing check to look at the unit after it, which already lies in
    // the barrier page.
    wchar_t last;  // the unit after the longest path's worth of units
  } cases[] = {{"plain unit", L'a'}, {"high surrogate", wchar_t(0xD800)}};
  Host host;
  void* rd = host.Create();
  for (const Case& c : cases) {
    // 32768 units without a terminator: index 32767 may still be read to see that the text is too
    // long, index 32768 may not.
    std::vector<wchar_t> units(longest + 1, L'a');
    units[longest] = c.last;
    GuardedText text(units);
    host.Load(rd, 4, white_);
    // Passes the raw address through Act, since Load takes a std::wstring, which would bring its
    // own terminator.
    EXPECT_EQ(host.Act(rd, rt::kLoadEffectPool, {4, text.word()}), 0) << c.name;
    EXPECT_FALSE(Starts(host, rd, 4)) << c.name;
  }
}

}  // namespace
