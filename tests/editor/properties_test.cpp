// EditData, the property sheet and the property values exchanged with the host,
// through both sides' value objects.
#include <cstring>

#include "editor_fixture.h"
#include "editor_prop_values.h"

namespace {

// Passes property values between the extension and the simulated host and checks who owns each
// object and what reaches the edit data. Tests on the Properties fixture start from an object that
// CreateObject has already filled with 5000, with the host's records cleared. Values from
// GetPropValue are read and released through the host's helpers, while SetPropValue receives
// objects made by the host. This id is the one property that has a value.
constexpr std::uint32_t kMaxSprites = 0x80001;

// Stands in for a type tag slot, so it needs the calling convention of the table's own functions.
std::uint32_t SIMHOST_THISCALL StringTag(void*) { return 0x53545220u; }  // "STR "

class Properties : public EditorFace {
 protected:
  void SetUp() override {
    EditorFace::SetUp();
    ASSERT_EQ(ext().CreateObject(services(), nullptr, ed_.data()), 0);
    // CreateObject makes a service call of its own; without this, tests that count calls would see
    // one too many.
    host_.ClearRecords();
  }
  simhost::EditDataBlock ed_;
};

TEST_F(EditorFace, CreateObjectWritesTheDefaultAndAsksForTheSize) {
  simhost::EditDataBlock ed;
  EXPECT_EQ(ext().CreateObject(services(), nullptr, ed.data()), 0);
  EXPECT_EQ(ed.maxSprites(), 5000);
  EXPECT_TRUE(ed.HeaderIntact());
  ASSERT_EQ(host_.serviceCalls().size(), 1u);
  const simhost::ServiceCall& call = host_.serviceCalls()[0];
  // Service arguments are recorded as 32-bit words, so the pointer is narrowed the same way before
  // comparing.
  const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ed.data()));
  EXPECT_EQ(call.editData, ed.data());
  EXPECT_EQ(call.code, 5);
  EXPECT_EQ(call.a, address);
  EXPECT_EQ(call.b, 24u);
  EXPECT_EQ(call.c, 0u);
}

TEST_F(Properties, GetPropertiesHandsTheTableOver) {
  EXPECT_EQ(ext().GetProperties(services(), ed_.data(), 1), 1);
  ASSERT_EQ(host_.serviceCalls().size(), 1u);
  const simhost::ServiceCall& call = host_.serviceCalls()[0];
  EXPECT_EQ(call.editData, ed_.data());
  EXPECT_EQ(call.code, 1);
  EXPECT_EQ(call.b, 1u);
  EXPECT_EQ(call.c, 1u);
  // The first service argument carries the table's address, which can be read directly because
  // both sides share a process.
  const auto* table = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(call.a));
  ASSERT_NE(table, nullptr);
  const std::uint32_t expected[12] = {kMaxSprites, 400, 401, 1006, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(table[i], expected[i]) << "word " << i;

  wchar_t name[64] = L"";
  // Word 1 must be the id of a string in the extension's own resources; LoadStringW returns 0 when
  // there is none, as for word 2 below.
  EXPECT_GT(LoadStringW(module(), table[1], name, 64), 0);
  EXPECT_STREQ(name, L"Max Sprite Number");
  wchar_t info[64] = L"";
  EXPECT_EQ(LoadStringW(module(), table[2], info, 64), 0) << "there is no text 401";
  EXPECT_EQ(ed_.maxSprites(), 5000);
}

TEST_F(Properties, ValueOfANewObject) {
  void* value = ext().GetPropValue(services(), ed_.data(), kMaxSprites);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(simhost::TypeTagOf(value), 0x494E5420u);
  EXPECT_EQ(simhost::IntValueOf(value), 5000);
  simhost::DestroyValue(value);
  // Includes the ids directly below and above the valid 0x80001, so a range or mask test in place
  // of equality would fail.
  const std::uint32_t others[] = {0x80002, 0, 0x80000, 1};
  for (std::uint32_t id : others) EXPECT_EQ(ext().GetPropValue(services(), ed_.data(), id), nullptr) << id;
}

TEST_F(Properties, SetPropValueStoresTheHostsIntegerUnchanged) {
  // Negative numbers and the smallest 32-bit integer must arrive as they are, so the store neither
  // clamps nor checks a range. The smallest one is written as a subtraction because 2147483648
  // does not fit an int.
  const std::int32_t values[] = {-1, 0, 1, 20000, -2147483647 - 1};
  for (std::int32_t v : values) {
    simhost::HostIntValue* value = simhost::NewHostIntValue(v);
    // Counted after the object is made, so a release inside SetPropValue would show as a lower
    // number.
    const int live = simhost::LiveHostIntValues();
    ext().SetPropValue(services(), ed_.data(), kMaxSprites, value);
    EXPECT_EQ(ed_.maxSprites(), v);
    EXPECT_EQ(simhost::LiveHostIntValues(), live) << "the value object stays the host's";
    EXPECT_EQ(value->value, v);
    simhost::DestroyValue(value);
  }
  EXPECT_TRUE(ed_.HeaderIntact());
  EXPECT_TRUE(host_.serviceCalls().empty());
}

TEST_F(Properties, SetPropValueOfAnotherIdChangesNothing) {
  simhost::HostIntValue* value = simhost::NewHostIntValue(77);
  ext().SetPropValue(services(), ed_.data(), 0x80002, value);
  // The right id with a null value must be ignored as well, leaving the default of 5000.
  ext().SetPropValue(services(), ed_.data(), kMaxSprites, nullptr);
  EXPECT_EQ(ed_.maxSprites(), 5000);
  simhost::DestroyValue(value);
}

TEST_F(Properties, ValueThroughEveryOperation) {
  ed_.setMaxSprites(7);
  void* value = ext().GetPropValue(services(), ed_.data(), kMaxSprites);
  ASSERT_NE(value, nullptr);
  void* copy = simhost::CopyOf(value);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, value);
  EXPECT_EQ(simhost::IntValueOf(copy), 7);
  EXPECT_EQ(simhost::TypeTagOf(copy), simhost::kIntValueTag);
  EXPECT_TRUE(simhost::SameValue(value, copy));
  EXPECT_TRUE(simhost::SameValue(copy, value));

  // Against host-made objects, read as integers without looking at their tag.
  simhost::HostIntValue* same = simhost::NewHostIntValue(7);
  simhost::HostIntValue* other = simhost::NewHostIntValue(8);
  EXPECT_TRUE(simhost::SameValue(value, same));
  EXPECT_FALSE(simhost::SameValue(value, other));
  EXPECT_TRUE(simhost::SameValue(same, value)) << "the host's own operation reads it too";
  // Laid out as an integer value but tagged otherwise: only the integer is compared.
  simhost::PropValueVtable otherKind = *simhost::VtableOf(same);
  otherKind.TypeTag = StringTag;
  // Lives on the stack and points to the local table, so it must not be passed to DestroyValue or
  // DeleteValue.
  simhost::HostIntValue tagged{&otherKind, 7};
  ASSERT_NE(simhost::TypeTagOf(&tagged), simhost::kIntValueTag);
  EXPECT_TRUE(simhost::SameValue(value, &tagged));
  tagged.value = 8;
  EXPECT_FALSE(simhost::SameValue(value, &tagged));
  simhost::DestroyValue(same);
  simhost::DestroyValue(other);

  // The copy is separate: destroying the original leaves it whole.
  simhost::DestroyValue(value);
  EXPECT_EQ(simhost::IntValueOf(copy), 7);
  // The single destructor slot: without the free flag it only destroys and answers
  // the object; with it, it frees.
  EXPECT_EQ(simhost::VtableOf(copy)->scalarDeletingDestructor(copy, 0), copy);
  simhost::DeleteValue(copy);
}

TEST_F(Properties, HostsCopyOfAnExtensionValueIsTheHosts) {
  void* value = ext().GetPropValue(services(), ed_.data(), kMaxSprites);
  ASSERT_NE(value, nullptr);
  simhost::HostIntValue* host = simhost::NewHostIntValue(simhost::IntValueOf(value));
  // Overwrites the stored 5000 with 1, so the 5000 expected below can only have come from the
  // host's object.
  ed_.setMaxSprites(1);
  ext().SetPropValue(services(), ed_.data(), kMaxSprites, host);
  EXPECT_EQ(ed_.maxSprites(), 5000);
  simhost::DeleteValue(host);
  simhost::DeleteValue(value);
}

TEST_F(EditorFace, ObjectRectIs32By32FromItsCorner) {
  const struct { LONG left, top; } cases[] = {{100, 50}, {0, 0}, {-40, -8}, {-32, 7}};
  for (const auto& c : cases) {
    // Right and bottom start as 7 and 9 to show that they are ignored: a corner at (-40, -8) gives
    // right -8 and bottom 24.
    RECT rect = {c.left, c.top, 7, 9};
    ext().GetObjectRect(services(), &rect, nullptr, nullptr);
    EXPECT_EQ(rect.left, c.left);
    EXPECT_EQ(rect.top, c.top);
    EXPECT_EQ(rect.bottom, c.top + 32);
    EXPECT_EQ(rect.right, c.left + 32);
  }
}

}  // namespace
