// The parameter-fetch routine: order, kinds, and loud failures.
#include <cstring>
#include <limits>

#include "host_fixture.h"
#include "runtime_records.h"

namespace {

using simhost::Param;

// The action number is an index into the probe's kActions table. Action 0 is FetchThree, which
// stores three answers in ints in the order it fetched them, so swapped or repeated answers show
// up here.
TEST_F(HostTest, ParametersAreAnsweredInOrderWithTheirKinds) {
  Start();
  simhost::ObjectId object = host_->CreateObject();
  simhost::ActionReport ints = host_->CallAction(object, 0, {Param::Int(7), Param::Int(-3), Param::Int(99)});
  EXPECT_EQ(probe_->ints[0], 7);
  EXPECT_EQ(probe_->ints[1], -3);
  EXPECT_EQ(probe_->ints[2], 99);
  EXPECT_EQ(ints.given, 3);
  EXPECT_EQ(ints.fetched, 3);
  EXPECT_EQ(ints.result, 0);

  // Action 1 fetches the text first and the float second. The non-ASCII letters show a text that
  // was narrowed on its way, and 1.5 is exact in binary, so comparing with EXPECT_EQ is sound.
  simhost::ActionReport mixed = host_->CallAction(object, 1, {Param::Text(L"h\u00e9llo \u3042"), Param::Float(1.5f)});
  EXPECT_STREQ(probe_->text, L"h\u00e9llo \u3042");
  EXPECT_EQ(probe_->real, 1.5f);
  EXPECT_EQ(mixed.fetched, 2);
}

// The host answers a number as it is asked for it: the float request gives the
// float bits of what was written, 2 or 2.0 alike; the generic request an integer,
// a fraction toward zero.
TEST_F(HostTest, ANumberIsAnsweredAsTheRoutineAsksForIt) {
  // The routine's answer is a 32-bit integer, so a float travels as its bit pattern: 2.0f is
  // expected as 0x40000000, not as 2.
  const auto bits = [](float f) {
    std::int32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The last three rows are numbers no int32 can hold, where a plain C++ cast is undefined: too
  // large gives the maximum, too small the minimum, and NaN gives 0.
  const struct {
    Param param;
    std::uint32_t request;
    std::int32_t answer;
  } cases[] = {
      {Param::Int(2), simhost::kFetchFloat, bits(2.0f)},
      {Param::Float(2.0f), simhost::kFetchFloat, bits(2.0f)},
      {Param::Int(-7), simhost::kFetchFloat, bits(-7.0f)},
      {Param::Float(0.25f), simhost::kFetchFloat, bits(0.25f)},
      {Param::Int(2), simhost::kFetchAny, 2},
      {Param::Float(2.0f), simhost::kFetchAny, 2},
      {Param::Float(2.9f), simhost::kFetchAny, 2},
      {Param::Float(-2.9f), simhost::kFetchAny, -2},
      {Param::Float(1e30f), simhost::kFetchAny, std::numeric_limits<std::int32_t>::max()},
      {Param::Float(-1e30f), simhost::kFetchAny, std::numeric_limits<std::int32_t>::min()},
      {Param::Float(nan), simhost::kFetchAny, 0},
  };
  for (const auto& c : cases) {
    // All rows share one EXPECT line, so the trace is what tells which row failed.
    SCOPED_TRACE(testing::Message() << "request " << c.request << ", integer " << c.param.integer << ", real "
                                    << c.param.real);
    EXPECT_EQ(simhost::AnswerNumber(c.param, c.request), c.answer);
  }
}

// Action 2 is FetchFour, which asks for four parameters whatever it was given. The two fetches
// past the end are counted in fetched, report one failure each, with parameters numbered from 1,
// and answer 0.
TEST_F(HostTest, FetchingPastTheLastParameterFailsLoudly) {
  Start();
  simhost::ObjectId object = host_->CreateObject();
  expectFailures_ = true;
  simhost::ActionReport report = host_->CallAction(object, 2, {Param::Int(4), Param::Int(5)});
  EXPECT_EQ(report.fetched, 4);
  EXPECT_EQ(report.given, 2);
  ASSERT_EQ(failures_.size(), 2u);
  EXPECT_EQ(failures_[0], "action 2 of object 1 fetched parameter 3 but was given 2");
  EXPECT_EQ(failures_[1], "action 2 of object 1 fetched parameter 4 but was given 2");
  EXPECT_EQ(probe_->ints[2], 0);
}

// Each block below provokes one kind of misuse. The failure list is emptied between them, so that
// the expected count of one belongs to that block alone.
TEST_F(HostTest, FetchesOutsideAnActionOrWithWrongArgumentsFail) {
  Start();
  simhost::ObjectId object = host_->CreateObject();
  expectFailures_ = true;
  void* runData = host_->RunData(object);
  EXPECT_EQ(simhost::FetchParameter(runData, 0xFFFFFFFFu, 0), 0);
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_NE(failures_[0].find("no action"), std::string::npos) << failures_[0];

  failures_.clear();
  {
    // ParameterScope makes parameters available without running one of the probe's actions. Wrong
    // arguments are reported, yet the parameter is still answered, hence the 11.
    simhost::ParameterScope scope(runData, "test action", {Param::Int(11)});
    EXPECT_EQ(simhost::FetchParameter(runData, 3, 1), 11);
  }
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0], "test action fetched with (0x3, 0x1) instead of (0xFFFFFFFF, 0) or (2, 0)");

  failures_.clear();
  {
    // The request itself is a valid one here; only the kind of the parameter does not match it.
    simhost::ParameterScope scope(runData, "test action", {Param::Text(L"a")});
    simhost::FetchParameter(runData, simhost::kFetchFloat, 0);
  }
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0], "test action asked for parameter 1 as a float, but it is a text");

  failures_.clear();
  {
    // The address of a local int serves as a RunData the scope was not opened for.
    simhost::ParameterScope scope(runData, "test action", {Param::Int(11)});
    int other = 0;
    simhost::FetchParameter(&other, 0xFFFFFFFFu, 0);
  }
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_NE(failures_[0].find("another RunData"), std::string::npos);
}

// The probe's Fetch takes the routine's address from the run header. This reads the same field
// through the host's own layout and expects exactly FetchParameter there.
TEST_F(HostTest, TheRunHeaderHoldsTheFetchRoutine) {
  Start();
  auto routine = simhost::Get<void*>(host_->runHeader(), simhost::layout::run::kFetchParameter);
  EXPECT_EQ(routine, reinterpret_cast<void*>(&simhost::FetchParameter));
}

TEST_F(HostTest, EventsOnMissingObjectsOrCodesAreReported) {
  Start();
  simhost::ObjectId object = host_->CreateObject();
  expectFailures_ = true;
  // The probe has actions 0 to 3, so 4 is the first number past the end, while -1 lies below the
  // first expression. object + 1 is an id that was never created.
  host_->CallAction(object, 4);
  host_->CallExpression(object, -1);
  host_->QueueAction(object + 1, 0);
  host_->RunFrame();
  ASSERT_EQ(failures_.size(), 3u);
  EXPECT_EQ(failures_[0], "action 4 does not exist (the extension has 4)");
  EXPECT_EQ(failures_[1], "expression -1 does not exist (the extension has 2)");
  EXPECT_EQ(failures_[2], "queued action: object 2 is not alive");
}

}  // namespace
