// Identity and loading, the host compatibility check and the fixed answers, through
// the built Lumenfall.mfx and its ordinals.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstring>
#include <vector>

#include "editor_fixture.h"
#include "editor_menus.h"

namespace {

// Loads the built extension the way a host does and checks what its entry points answer, write and
// leave alone. The plain tests load a module themselves, while the EditorFace ones share one
// module per suite and get a fresh simulated host for each test. The parameterized suite gives
// that host a version before any call, then compares the result and the number of version queries
// with the case. Buffers are filled with a marker first, so a write shows even where nothing
// should be written.
TEST(ExtensionLoading, ResolvesEveryEntryPointByOrdinalUnderItsName) {
  std::string error;
  auto ext = simhost::ExtensionModule::Load(L"Lumenfall.mfx", &error);
  ASSERT_NE(ext, nullptr) << error;
  for (int i = 0; i < simhost::kEntryPointCount; ++i) {
    const auto& entry = simhost::kEntryPointNames[i];
    // MAKEINTRESOURCEA carries the ordinal in the pointer argument, so both lookups go through the
    // same function, and comparing them catches an export that sits at another entry's ordinal.
    FARPROC byOrdinal = GetProcAddress(ext->handle(), MAKEINTRESOURCEA(entry.ordinal));
    FARPROC byName = GetProcAddress(ext->handle(), entry.name);
    // Two failed lookups would compare equal below, so the ordinal lookup has to be checked for
    // null by itself.
    EXPECT_NE(byOrdinal, nullptr) << entry.name;
    EXPECT_EQ(byOrdinal, byName) << entry.name << " at " << entry.ordinal;
  }
}

// A failed load returns null and leaves the reason in the string, which quotes the file name as it
// was passed.
TEST(ExtensionLoading, MissingFileIsAClearError) {
  std::string error;
  EXPECT_EQ(simhost::ExtensionModule::Load(L"NoSuchExtension.mfx", &error), nullptr);
  EXPECT_NE(error.find("cannot load extension \"NoSuchExtension.mfx\""), std::string::npos) << error;
}

TEST(ExtensionLoading, MissingOrdinalsAreNamed) {
  // A system library with five ordinals lacks most of the extension's.
  std::string error;
  EXPECT_EQ(simhost::ExtensionModule::Load(L"msimg32.dll", &error), nullptr);
  // Here the module itself can be loaded, so the message must differ from the one for a missing
  // file. Ordinals 6 and 114 lie far apart, which shows that the list goes on after the first gap.
  EXPECT_NE(error.find("extension \"msimg32.dll\" lacks the entry points at ordinals"), std::string::npos) << error;
  EXPECT_NE(error.find("6 LoadObject"), std::string::npos) << error;
  EXPECT_NE(error.find("114 LoadRunObject"), std::string::npos) << error;
}

TEST_F(EditorFace, GetInfosAnswersByCode) {
  // Codes without an answer of their own give 0, including those with the top bit set. The 249 for
  // code 7 is the same number as the lowest accepted build in kVersions, 0xF9.
  const struct {
    std::uint32_t code, answer;
  } cases[] = {{0, 0x300}, {1, 0}, {2, 0x100}, {3, 0},   {4, 0},           {5, 0},          {6, 2},
               {7, 249},   {8, 1}, {9, 0},     {100, 0}, {0x80000000u, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) EXPECT_EQ(ext().GetInfos(c.code), c.answer) << "code " << c.code;
}

TEST_F(EditorFace, RunInfoBytesAreFilledAndByte25IsLeftAlone) {
  std::uint8_t info[64];
  std::memset(info, 0xEE, sizeof info);
  EXPECT_EQ(ext().GetRunObjectInfos(services(), info), 1);
  // The record is a plain byte array, so fields are copied out with memcpy rather than read
  // through a cast pointer, which would break the aliasing rules.
  auto word = [&](int at) {
    std::uint32_t v;
    std::memcpy(&v, info + at, 4);
    return v;
  };
  auto half = [&](int at) {
    std::uint16_t v;
    std::memcpy(&v, info + at, 2);
    return v;
  };
  EXPECT_EQ(half(12), 0);
  EXPECT_EQ(half(14), 10);
  EXPECT_EQ(half(16), 2);
  EXPECT_EQ(half(18), 24);
  EXPECT_EQ(word(20), 0x300u);
  EXPECT_EQ(info[24], 100);
  EXPECT_EQ(info[25], 0xEE);
  EXPECT_EQ(half(26), 0x100);
  // On a little-endian machine 0x564F524B is stored as the bytes 4B 52 4F 56, which read in memory
  // order as KROV. The next check compares those same four bytes as text.
  EXPECT_EQ(word(28), 0x564F524Bu);
  EXPECT_EQ(std::memcmp(info + 28, "KROV", 4), 0);
  EXPECT_EQ(half(32), 1);
  // The last field is the half word at 32, so the record ends after byte 33 and everything from 34
  // on must still hold the 0xEE fill.
  for (int at = 34; at < 64; ++at) EXPECT_EQ(info[at], 0xEE) << "byte " << at;

  // Routine tables: the counts' entries, then the closing null; all inside the module.
  const struct { int offset, count; } tables[] = {{0, 0}, {4, 10}, {8, 2}};
  // A module handle is the address at which the image is mapped, so it serves as the lower bound
  // for every routine address.
  const auto base = reinterpret_cast<std::uintptr_t>(module());
  IMAGE_NT_HEADERS* nt =
      reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  // SizeOfImage is the mapped size of the whole image, which makes this bound exclusive: a routine
  // must lie below it.
  const std::uintptr_t end = base + nt->OptionalHeader.SizeOfImage;
  for (const auto& t : tables) {
    // The word at the offset is itself a 32-bit address, so this read depends on the test and the
    // extension sharing one 32-bit process.
    const auto* routines = reinterpret_cast<const std::uintptr_t*>(word(t.offset));
    ASSERT_NE(routines, nullptr) << "table at " << t.offset;
    for (int i = 0; i < t.count; ++i) {
      EXPECT_GE(routines[i], base) << "table at " << t.offset << " entry " << i;
      EXPECT_LT(routines[i], end) << "table at " << t.offset << " entry " << i;
    }
    // The entry after the last counted one must be null. The table at offset 0 has a count of 0,
    // so its pointer is still valid but its very first entry is the null.
    EXPECT_EQ(routines[t.count], 0u) << "table at " << t.offset;
  }
  // The ten addresses are copied out because sorting must not reorder the extension's own table.
  std::vector<std::uintptr_t> actions(reinterpret_cast<const std::uintptr_t*>(word(4)),
                                      reinterpret_cast<const std::uintptr_t*>(word(4)) + 10);
  std::sort(actions.begin(), actions.end());
  // std::unique drops only neighbouring duplicates, so it finds a repeated routine only after the
  // sort. If it returns the end, nothing was dropped.
  EXPECT_EQ(std::unique(actions.begin(), actions.end()), actions.end()) << "ten distinct routines";
}

// Null and non-null arguments must give the same size, so the answer cannot depend on the edit
// data.
TEST_F(EditorFace, RunObjectDataSizeIs528WhateverItIsGiven) {
  std::uint8_t junk[64] = {};
  EXPECT_EQ(ext().GetRunObjectDataSize(nullptr, nullptr), 528);
  EXPECT_EQ(ext().GetRunObjectDataSize(junk, junk), 528);
}

TEST_F(EditorFace, ObjInfosLoadsTheFiveTexts) {
  // The entry point receives no lengths, so the buffers must be large enough beforehand; the
  // comment buffer is the largest.
  wchar_t name[255], author[255], copyright[255], comment[1024], web[255];
  FillSentinel(name), FillSentinel(author), FillSentinel(copyright), FillSentinel(comment), FillSentinel(web);
  simhost::EditDataBlock ed;
  ext().GetObjInfos(services(), ed.data(), name, author, copyright, comment, web);
  EXPECT_STREQ(name, L"Lumenfall Extension");
  EXPECT_STREQ(author, L"Lumenfall contributors");
  EXPECT_STREQ(copyright, L"Copyright (C) 2026 Lumenfall contributors");
  EXPECT_STREQ(comment, L"Build[20221119]");
  EXPECT_STREQ(web, L"https://lumenfall.example.org");
  // Zero queries show that the texts are given without running the compatibility check, unlike
  // object creation, the menus and the display strings.
  EXPECT_EQ(host_.versionQueries(), 0);
  EXPECT_TRUE(ed.HeaderIntact());
}

TEST_F(EditorFace, HelpFileDependenciesAndDebugTree) {
  EXPECT_STREQ(ext().GetHelpFileName(), L"Help\\MyExt.chm");
  EXPECT_EQ(ext().GetDependencies(), nullptr);
  const std::uint16_t* items = ext().GetDebugTree(nullptr);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items[0], 0xFFFF);
}

// The compatibility check, seen through every caller that runs it.
struct VersionCase {
  const char* what;
  // The high word holds the version and the low 12 bits the build: 0x020000F9 is version 0x0200,
  // build 0xF9 = 249.
  std::uint32_t version;
  // When false, the host offers no version query at all, so the check must refuse without making
  // one.
  bool queryPresent;
  bool compatible;
  int queries;  // version queries the check makes
};
// The query count tells where the check stopped. Build 248 fails after one query; 0x01FF0FFF
// passes with build 4095 but fails on version 0x01FF after two; bit 15 is refused only after the
// third. An accepted host is asked three times. Bits 12-14 do not count towards the build, so
// 0x020070F9 passes like 0x020000F9.
const VersionCase kVersions[] = {
    {"build 248", 0x020000F8, true, false, 1},
    {"build 249", 0x020000F9, true, true, 3},
    {"bits 12-14 set", 0x020070F9, true, true, 3},
    {"bit 15 set", 0x020080F9, true, false, 3},
    {"version below 0x0200", 0x01FF0FFF, true, false, 2},
    {"newer host", 0x030001FF, true, true, 3},
    {"version with its top bit set", 0x800000F9, true, true, 3},  // compared unsigned
    {"null version query", 0x020000F9, false, false, 0},
};

class CompatibilityCheck : public EditorFace, public ::testing::WithParamInterface<VersionCase> {
 protected:
  // The version is set before the test body runs, because the entry points query the host during
  // the call itself.
  void SetUp() override {
    EditorFace::SetUp();
    host_.SetVersion(GetParam().version);
    host_.SetVersionQueryPresent(GetParam().queryPresent);
  }
};

TEST_P(CompatibilityCheck, CreateObject) {
  const VersionCase& c = GetParam();
  simhost::EditDataBlock ed;
  // 123 differs from the default of 5000, so a refused creation that still wrote the default would
  // be noticed.
  ed.setMaxSprites(123);
  const std::int32_t result = ext().CreateObject(services(), nullptr, ed.data());
  EXPECT_EQ(host_.versionQueries(), c.queries);
  EXPECT_TRUE(ed.HeaderIntact());
  if (c.compatible) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ed.maxSprites(), 5000);
    EXPECT_EQ(host_.serviceCalls().size(), 1u);
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ed.maxSprites(), 123);
    // A refused host must get no service call, so the check has to come before any other work with
    // the host.
    EXPECT_TRUE(host_.serviceCalls().empty());
  }
}

TEST_P(CompatibilityCheck, Menus) {
  const VersionCase& c = GetParam();
  using MenuFn = HMENU(__stdcall*)(void*, void*, void*);
  const MenuFn menus[] = {ext().GetActionMenu, ext().GetExpressionMenu};
  for (MenuFn fn : menus) {
    // Clearing the records restarts the query count, so each call is compared with the count of a
    // single check.
    host_.ClearRecords();
    HMENU menu = fn(services(), nullptr, nullptr);
    EXPECT_EQ(menu != nullptr, c.compatible);
    EXPECT_EQ(host_.versionQueries(), c.queries);
    // The returned menu belongs to the caller, which has to destroy it.
    if (menu) DestroyMenu(menu);
  }
  host_.ClearRecords();
  // There is no condition menu for any host, yet the check still runs first and makes its usual
  // queries.
  EXPECT_EQ(ext().GetConditionMenu(services(), nullptr, nullptr), nullptr);
  EXPECT_EQ(host_.versionQueries(), c.queries);
}

TEST_P(CompatibilityCheck, DisplayTexts) {
  const VersionCase& c = GetParam();
  wchar_t action[64], expression[64], condition[64];
  FillSentinel(action), FillSentinel(expression), FillSentinel(condition);
  ext().GetActionString(services(), 1, action, 64);
  ext().GetExpressionString(services(), 0, expression, 64);
  ext().GetConditionString(services(), 0, condition, 64);
  // The records are not cleared between the three calls, so the counts add up: 9 for build 249, 3
  // for build 248, 6 for a version below 0x0200.
  EXPECT_EQ(host_.versionQueries(), 3 * c.queries);
  if (c.compatible) {
    EXPECT_STREQ(action, L"PlayEffect[%0] ( %1 , %2 )");
    EXPECT_STREQ(expression, L"getLastPlayHandle(");
  } else {
    EXPECT_TRUE(Untouched(action));
    EXPECT_TRUE(Untouched(expression));
  }
  EXPECT_TRUE(Untouched(condition));  // no condition has code 0
}

// Test names may hold only letters, digits and underscores, so other characters are replaced:
// "bits 12-14 set" becomes "bits_12_14_set". The descriptions must stay distinct after that
// replacement.
INSTANTIATE_TEST_SUITE_P(Versions, CompatibilityCheck, ::testing::ValuesIn(kVersions), [](const auto& info) {
  std::string name = info.param.what;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// A null services pointer takes the same path as a refused version: -1, no menu and an untouched
// buffer.
TEST_F(EditorFace, NullHostServicesIsAnIncompatibleHost) {
  simhost::EditDataBlock ed;
  EXPECT_EQ(ext().CreateObject(nullptr, nullptr, ed.data()), -1);
  EXPECT_EQ(ext().GetActionMenu(nullptr, nullptr, nullptr), nullptr);
  wchar_t text[16];
  FillSentinel(text);
  ext().GetActionString(nullptr, 0, text, 16);
  EXPECT_TRUE(Untouched(text));
}

// Fixed answers of the entry points that only answer; every argument points into a
// large zeroed block, so none of them has anything real to act on.
TEST_F(EditorFace, FixedAnswers) {
  std::vector<std::uint8_t> scratch(1 << 17, 0);
  void* p = scratch.data();
  const auto& e = ext();
  // The calls are made while this table is being initialized, in the order written, so all of them
  // have returned before the first result is compared.
  const struct {
    const char* name;
    std::int32_t result, expected;
  } cases[] = {
      {"Initialize", e.Initialize(p, 0), 0},
      {"Free", e.Free(p), 0},
      {"LoadObject", e.LoadObject(p, L"x", p, 0), 0},
      {"IsTransparent", e.IsTransparent(p, p, p, 1, 1), 0},
      {"UsesFile", e.UsesFile(p, L"effect.efk"), 0},
      {"GetFilters", e.GetFilters(p, p, 0, p), 0},
      {"UpdateEditStructure", e.UpdateEditStructure(p, p), 0},
      {"EditObject", e.EditObject(p, p, p, p), 0},
      {"GetTextCaps", static_cast<std::int32_t>(e.GetTextCaps(p, p)), 0},
      {"GetTextAlignment", static_cast<std::int32_t>(e.GetTextAlignment(p, p)), 0},
      {"GetTextFont", e.GetTextFont(p, p, p, static_cast<wchar_t*>(p), 32), 1},
      {"SetTextFont", e.SetTextFont(p, p, p, L"Arial"), 1},
      {"GetTextClr", static_cast<std::int32_t>(e.GetTextClr(p, p)), 0},
      {"IsPropEnabled", e.IsPropEnabled(p, p, 0x80001), 1},
      {"IsPropEnabled other id", e.IsPropEnabled(p, p, 12345), 1},
      {"GetPropCheck", e.GetPropCheck(p, p, 0x80001), 0},
      {"GetPropCreateParam",
       static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(e.GetPropCreateParam(p, p, 0x80001))), 0},
      {"EditProp", e.EditProp(p, p, 0x80001), 0},
      {"PauseRunObject", e.PauseRunObject(p), 0},
      {"ContinueRunObject", e.ContinueRunObject(p), 0},
      {"SaveRunObject", e.SaveRunObject(p, nullptr), 1},
      {"LoadRunObject", e.LoadRunObject(p, nullptr), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  // This looks at the block once after all the calls, so a failure does not say which entry point
  // wrote. The assertion stops at the first changed byte instead of reporting up to 131072 of
  // them.
  for (std::uint8_t byte : scratch) ASSERT_EQ(byte, 0) << "an answering entry point wrote";
}

// Every entry point removes exactly the argument words of its contract, and only
// those whose contract fills a record or buffer write into what they are given. The
// runtime entry points that do real work are left to the runtime's suites.
TEST_F(EditorFace, EveryEntryPointRemovesItsArguments) {
  const int writers[] = {19, 36, 59};  // GetObjectRect, GetObjInfos, GetRunObjectInfos
  std::vector<std::uint8_t> scratch(1 << 17, 0);
  const auto p = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(scratch.data()));
  // The second number counts 32-bit argument words, not bytes. A new entry needs its exact count,
  // since the probe pushes that many words.
  const struct {
    int ordinal, words;
  } cases[] = {
      {2, 1},   {16, 0},  {25, 2},  {26, 1},  {36, 7},  {44, 0},  {59, 2},  {80, 2},  {6, 4},   {7, 3},
      {8, 4},   {14, 3},  {18, 4},  {19, 4},  {21, 5},  {22, 3},  {23, 4},  {30, 2},  {31, 3},  {32, 3},
      {45, 4},  {78, 2},  {37, 2},  {38, 2},  {39, 3},  {40, 5},  {41, 4},  {42, 2},  {43, 3},  {100, 3},
      {101, 3}, {102, 3}, {103, 4}, {104, 3}, {105, 3}, {106, 4}, {107, 3}, {108, 4}, {109, 3}, {69, 3},
      {70, 3},  {71, 5},  {60, 3},  {61, 3},  {62, 3},  {63, 2},  {64, 2},  {65, 2},  {66, 4},  {67, 4},
      {68, 4},  {72, 5},  {73, 5},  {74, 4},  {75, 2},  {76, 2},  {77, 2},  {89, 5},  {57, 1},  {58, 1},
      {113, 2}, {114, 2}, {85, 2},  {86, 2},  {87, 3},  {88, 3},  {110, 1}, {111, 3}, {112, 2},
  };
  for (const auto& c : cases) {
    // The block is cleared for each case, because a routine listed in writers may have left data
    // that would be blamed on the next one.
    std::fill(scratch.begin(), scratch.end(), 0);
    // Every argument is the block's address, even where an integer is expected. Eight words cover
    // the longest case, ordinal 36 with 7.
    const std::uint32_t args[8] = {p, p, p, p, p, p, p, p};
    const void* fn = reinterpret_cast<const void*>(GetProcAddress(module(), MAKEINTRESOURCEA(c.ordinal)));
    ASSERT_NE(fn, nullptr) << "ordinal " << c.ordinal;
    // For ordinal 36 the probe pushes 7 words, 28 bytes. A callee that removed only 6 words would
    // leave 4 bytes and fail here.
    EXPECT_EQ(BytesLeftOnStack(fn, c.words, args), 0) << "ordinal " << c.ordinal;
    if (std::find(std::begin(writers), std::end(writers), c.ordinal) != std::end(writers)) continue;
    EXPECT_EQ(std::count(scratch.begin(), scratch.end(), 0), static_cast<long>(scratch.size()))
        << "ordinal " << c.ordinal << " wrote into its arguments";
  }
}

}  // namespace
