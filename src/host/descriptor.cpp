// Identity and loading: what the host learns of the extension before anything else.
#include <windows.h>

#include <cstdint>

#include "records/host_records.h"
#include "host/info_tables.h"
#include "host/module.h"
#include "host/resource_ids.h"

namespace lumenfall {
namespace {

// Answers of GetInfos, by code; every code past the table (taken unsigned) is 0.
constexpr std::uint32_t kInfoAnswers[] = {
    0x300,  // 0
    0,      // 1
    0x100,  // 2
    0,      // 3
    0,      // 4
    0,      // 5
    2,      // 6
    249,    // 7: the minimum build the compatibility check asks for
    1,      // 8
};

// What GetRunObjectInfos writes besides the tables and counts.
constexpr std::uint32_t kObjectFlags = 0x300;
constexpr std::uint8_t kSetting = 100;
constexpr std::uint16_t kPreferences = 0x100;
constexpr std::uint32_t kIdentifier = ('V' << 24) | ('O' << 16) | ('R' << 8) | 'K';
constexpr std::uint16_t kRunInfoVersion = 1;
static_assert(kIdentifier == 0x564F524Bu);

// Capacities of GetObjInfos's five buffers, in characters.
constexpr int kInfoTextCapacity = 255;
constexpr int kCommentCapacity = 1024;

}  // namespace
}  // namespace lumenfall

using namespace lumenfall;

extern "C" {

std::uint32_t __stdcall GetInfos(std::uint32_t code) {
  return code < sizeof(kInfoAnswers) / sizeof(kInfoAnswers[0]) ? kInfoAnswers[code] : 0;
}

const wchar_t* __stdcall GetHelpFileName() { return L"Help\\MyExt.chm"; }

std::int32_t __stdcall Initialize(void*, std::int32_t) { return 0; }
std::int32_t __stdcall Free(void*) { return 0; }

void __stdcall GetObjInfos(void*, void*, wchar_t* name, wchar_t* author, wchar_t* copyright, wchar_t* comment,
                           wchar_t* web) {
  LoadText(IDS_OBJECT_NAME, name, kInfoTextCapacity);
  LoadText(IDS_AUTHOR, author, kInfoTextCapacity);
  LoadText(IDS_COPYRIGHT, copyright, kInfoTextCapacity);
  LoadText(IDS_COMMENT, comment, kCommentCapacity);
  LoadText(IDS_WEB_ADDRESS, web, kInfoTextCapacity);
}

const wchar_t** __stdcall GetDependencies() { return nullptr; }

// Filled field by field: byte 25 stays as the host passed it.
std::int32_t __stdcall GetRunObjectInfos(void*, void* runInfo) {
  if (!runInfo) return 0;
  namespace ri = lumenfall::runinfo;
  WriteField<const void*>(runInfo, ri::kConditions, kConditionRoutines);
  WriteField<const void*>(runInfo, ri::kActions, kActionRoutines);
  WriteField<const void*>(runInfo, ri::kExpressions, kExpressionRoutines);
  WriteField<std::int16_t>(runInfo, ri::kConditionCount, lumenfall::kConditionCount);
  WriteField<std::int16_t>(runInfo, ri::kActionCount, lumenfall::kActionCount);
  WriteField<std::int16_t>(runInfo, ri::kExpressionCount, lumenfall::kExpressionCount);
  WriteField<std::uint16_t>(runInfo, ri::kEditDataSize, sizeof(EditData));
  WriteField<std::uint32_t>(runInfo, ri::kObjectFlags, lumenfall::kObjectFlags);
  WriteField<std::uint8_t>(runInfo, ri::kSetting, lumenfall::kSetting);
  WriteField<std::uint16_t>(runInfo, ri::kPreferences, lumenfall::kPreferences);
  WriteField<std::uint32_t>(runInfo, ri::kIdentifier, lumenfall::kIdentifier);
  WriteField<std::uint16_t>(runInfo, ri::kVersion, kRunInfoVersion);
  return 1;
}

std::int32_t __stdcall GetRunObjectDataSize(void*, void*) { return sizeof(RunData); }

}  // extern "C"
