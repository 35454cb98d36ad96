// A small extension that drives the host the way Lumenfall's runtime object does:
// window surface and device query at creation, a frame-sized RenderSurface and a
// device-lost registration at the first update, clear + blit with the object's ink
// at display. Built on the extension's own seams (host records, mmfs2 binding), so
// that it checks them against the simulated host's independent layout.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extension_module.h"  // the host's entry point table, for the stubs
#include "records/host_records.h"
#include "records/mmfs2.h"
#include "probe_state.h"

using namespace lumenfall;

namespace {
// One record for all objects of the probe: its counters and its log run across them, and the
// serial in a log entry tells them apart. Values seen at creation are those of the latest object
// created.
ProbeRecord state;

// The probe's RunData: the host's header, then its own three words.
struct ProbeData {
  // Has to stay first: the host's RunData pointer is cast to ProbeData and back, so both must
  // start at the same address.
  std::uint8_t header[kObjectHeaderSize];
  // Owned by this object: allocated in Probe_HandleRunObject, released by FreeSurface, null
  // whenever there is none.
  void* renderSurface;
  std::uint32_t clearColor;
  std::int32_t serial;
};
// With 4-byte pointers the three own words take 12 bytes, which leaves 516 for the header. A build
// with 8-byte pointers stops here.
static_assert(sizeof(ProbeData) == 528);

// Appends one entry to the log, so that a test can compare the order of calls as text: Log("H%d ",
// 2) adds "H2 ". A negative b selects the form with one number. Once the log is full, further text
// is dropped and the terminator stays.
void Log(const char* format, int a, int b = -1) {
  char item[32];
  if (b < 0)
    std::snprintf(item, sizeof item, format, a);
  else
    std::snprintf(item, sizeof item, format, a, b);
  std::strncat(state.log, item, sizeof state.log - std::strlen(state.log) - 1);
}

std::uint32_t WindowIdOf(const void* rd) {
  return ReadField<std::uint32_t>(RunHeaderOf(static_cast<const RunData*>(rd)), offsets::run::kWindowId);
}
void* WindowOf(const void* rd) { return LookUpWindowSurface(WindowIdOf(rd), 0); }
std::int32_t FrameField(const void* rd, std::size_t offset) {
  return ReadField<std::int32_t>(FrameOf(static_cast<const RunData*>(rd)), offset);
}
// Asks for the next parameter through the routine the run header points to. Each call moves on by
// one, so the order of the Fetch calls decides which parameter is which. The answer is a bare
// 32-bit word: an integer, the bits of a float or the address of a text.
std::int32_t Fetch(void* rd, std::uint32_t request = kFetchAnyParameter) {
  auto fetch = ReadField<FetchParameterRoutine>(RunHeaderOf(static_cast<RunData*>(rd)), offsets::run::kFetchParameter);
  return fetch(static_cast<RunData*>(rd), request, 0);
}

// Destructs before freeing, since the object was constructed in malloc's memory. The pointer is
// set to null so that a second call does nothing and the next update builds a new surface.
void FreeSurface(ProbeData* data) {
  if (!data->renderSurface) return;
  Surface_Destruct(data->renderSurface);
  std::free(data->renderSurface);
  data->renderSurface = nullptr;
}

// userValue is the RunData pointer given at registration. The surface is only dropped here;
// Probe_HandleRunObject makes the new one when it finds the pointer null.
void __stdcall DeviceLost(std::uint32_t hostWord, std::uintptr_t userValue) {
  ++state.lossCalls;
  state.lossHostWord = hostWord;
  state.lossUserValue = userValue;
  if (userValue) FreeSurface(reinterpret_cast<ProbeData*>(userValue));
}

// Actions and expressions.
std::int32_t __stdcall FetchThree(RunData* rd, std::int32_t, std::int32_t) {
  for (int i = 0; i < 3; ++i) state.ints[i] = Fetch(rd);
  Log("A0.%d ", reinterpret_cast<ProbeData*>(rd)->serial);
  return 0;
}
std::int32_t __stdcall FetchTextAndFloat(RunData* rd, std::int32_t, std::int32_t) {
  auto* text = reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(Fetch(rd)));
  // A zero answer is stored as an empty text. At most 63 characters are taken, and a shorter text
  // is padded with zeros to that count, which wipes a longer one stored before.
  std::wcsncpy(state.text, text ? text : L"", 63);
  // Must follow the text's fetch, as it asks for the second parameter. The bits are copied, not
  // cast: a cast would turn 0x3FC00000 into about a billion instead of 1.5.
  std::int32_t bits = Fetch(rd, kFetchFloatParameter);
  std::memcpy(&state.real, &bits, sizeof bits);
  Log("A1.%d ", reinterpret_cast<ProbeData*>(rd)->serial);
  return 0;
}
// Asks for four parameters without regard to how many were given, which lets a test run past the
// last one.
std::int32_t __stdcall FetchFour(RunData* rd, std::int32_t, std::int32_t) {
  for (int i = 0; i < 4; ++i) state.ints[i] = Fetch(rd);
  return 0;
}
// Shows from the next display on, when the colour is handed to Surface_BeginRendering.
std::int32_t __stdcall SetColor(RunData* rd, std::int32_t, std::int32_t) {
  reinterpret_cast<ProbeData*>(rd)->clearColor = static_cast<std::uint32_t>(Fetch(rd));
  return 0;
}
// Counts the updates of all the probe's objects, not just of the one asked.
std::int32_t __stdcall HandleCount(RunData*, std::int32_t) { return state.handles; }
std::int32_t __stdcall FrameWidth(RunData* rd, std::int32_t) { return FrameField(rd, offsets::frame::kWidth); }

// The position in the table is the action's number. The length is told to the host separately in
// Probe_GetRunObjectInfos, so a new entry needs the count there raised too.
void* const kActions[] = {reinterpret_cast<void*>(&FetchThree), reinterpret_cast<void*>(&FetchTextAndFloat),
                          reinterpret_cast<void*>(&FetchFour), reinterpret_cast<void*>(&SetColor)};
void* const kExpressions[] = {reinterpret_cast<void*>(&HandleCount), reinterpret_cast<void*>(&FrameWidth)};
// C++ has no empty arrays, so a null entry fills the table; the host is told a count of 0.
void* const kConditions[] = {nullptr};

// Gives 0 for a number and null for a pointer, and returning T() is valid even when T is void, so
// one stub body fits any such return type.
template <class T>
T Zero() {
  return T();
}
}  // namespace

extern "C" {

// Hands out the live record itself, so a caller sees later changes through the same pointer.
ProbeRecord* ProbeState() { return &state; }

std::int32_t __stdcall Probe_GetRunObjectInfos(void*, void* runInfo) {
  WriteField<const void*>(runInfo, runinfo::kConditions, kConditions);
  WriteField<const void*>(runInfo, runinfo::kActions, kActions);
  WriteField<const void*>(runInfo, runinfo::kExpressions, kExpressions);
  WriteField<std::int16_t>(runInfo, runinfo::kConditionCount, 0);
  WriteField<std::int16_t>(runInfo, runinfo::kActionCount, 4);
  WriteField<std::int16_t>(runInfo, runinfo::kExpressionCount, 2);
  WriteField<std::uint16_t>(runInfo, runinfo::kEditDataSize, sizeof(EditData));
  return 1;
}

// Covers the header as well as the probe's own words.
std::int32_t __stdcall Probe_GetRunObjectDataSize(void*, void*) { return sizeof(ProbeData); }

std::int32_t __stdcall Probe_CreateRunObject(RunData* rd, EditData* ed, void*) {
  auto* data = reinterpret_cast<ProbeData*>(rd);
  // Keeps what the memory behind the header held on arrival, so it has to come before the first
  // write to the probe's own words.
  std::memcpy(state.garbage, rd->header + kObjectHeaderSize, sizeof state.garbage);
  data->serial = ++state.creates;
  Log("C%d ", data->serial);
  state.windowId = WindowIdOf(rd);
  if (void* window = WindowOf(rd)) {
    D3DInfo info = {};
    // The structure's first word carries its own size and is filled in before the query.
    info.words[0] = sizeof(D3DInfo);
    Surface_QueryDirect3DInfo(window, &info);
    state.deviceWord = info.words[kD3DInfoDeviceWord];
    state.driverKind = Surface_QueryDriverKind(window);
    if (state.driverKind != mmfs2::kDriverDirect3D9)
      state.messageBoxAnswer = MessageBoxW(nullptr, L"no Direct3D 9", L"Probe", MB_OK);
  }
  state.maxSprites = ed->maxSprites;
  void* layerRecord = ReadField<void*>(rd->header, offsets::object::kLayerRecord);
  state.layerNumber = ReadField<std::int32_t>(layerRecord, offsets::object::kLayerNumber);
  auto* layers = ReadField<std::uint8_t*>(FrameOf(rd), offsets::frame::kLayers);
  // The object's layer record supplies only a number; the coefficients lie in the frame's array of
  // layers, counted from 0, so layer 2 starts 2 * kSize bytes in.
  std::uint8_t* layer = layers + offsets::layer::kSize * static_cast<std::size_t>(state.layerNumber);
  state.coefficientX = ReadField<float>(layer, offsets::layer::kCoefficientX);
  state.coefficientY = ReadField<float>(layer, offsets::layer::kCoefficientY);
  state.frameWidth = FrameField(rd, offsets::frame::kWidth);
  state.frameHeight = FrameField(rd, offsets::frame::kHeight);
  // The object's memory cannot be taken as zeroed. Without this, the first update could take a
  // stray value for a surface, and FreeSurface would free it.
  data->renderSurface = nullptr;
  data->clearColor = mmfs2::kClearColor;
  WriteField<std::int32_t>(rd->header, offsets::object::kX, 0);
  WriteField<std::int32_t>(rd->header, offsets::object::kY, 0);
  WriteField<std::int32_t>(rd->header, offsets::object::kHotSpotX, 0);
  WriteField<std::int32_t>(rd->header, offsets::object::kHotSpotY, 0);
  WriteField<std::int32_t>(rd->header, offsets::object::kWidth, state.frameWidth);
  WriteField<std::int32_t>(rd->header, offsets::object::kHeight, state.frameHeight);
  return 0;
}

std::int32_t __stdcall Probe_HandleRunObject(RunData* rd) {
  auto* data = reinterpret_cast<ProbeData*>(rd);
  ++state.handles;
  Log("H%d ", data->serial);
  void* window = WindowOf(rd);
  // True at the first update with a window surface and again after a device loss. Without a window
  // nothing is made, and the next update tries again.
  if (!data->renderSurface && window) {
    void* prototype = nullptr;
    MakeSurfacePrototype(&prototype, Surface_QueryDepth(window), mmfs2::kSurfaceTypeRenderTarget,
                         mmfs2::kDriverDirect3D9);
    // The surface is built in raw memory of the size the binding gives, so it must be constructed
    // before it is created from the prototype.
    data->renderSurface = std::malloc(mmfs2::kSurfaceObjectSize);
    Surface_Construct(data->renderSurface);
    Surface_CreateFromPrototype(data->renderSurface, FrameField(rd, offsets::frame::kWidth),
                                FrameField(rd, offsets::frame::kHeight), prototype);
    // The RunData pointer is the user value, which DeviceLost casts back to find the surface to
    // free. Removal has to name the same function and value.
    Surface_AddDeviceLostHandler(window, DeviceLost, reinterpret_cast<std::uintptr_t>(rd));
  }
  void* runHeader = RunHeaderOf(rd);
  // Moves the object along with the scroll: scrolled to 120, 40 it sits at 120, 40, so it keeps
  // its place in the view.
  WriteField<std::int32_t>(rd->header, offsets::object::kX, ReadField<std::int32_t>(runHeader, offsets::run::kScrollX));
  WriteField<std::int32_t>(rd->header, offsets::object::kY, ReadField<std::int32_t>(runHeader, offsets::run::kScrollY));
  return 0;
}

std::int32_t __stdcall Probe_DisplayRunObject(RunData* rd) {
  auto* data = reinterpret_cast<ProbeData*>(rd);
  ++state.displays;
  Log("D%d ", data->serial);
  // The count and the log entry come first, so a display without a surface still shows up in the
  // record.
  if (!data->renderSurface) return 0;
  void* runHeader = RunHeaderOf(rd);
  std::uint32_t windowId = WindowIdOf(rd);
  void* application = ReadField<void*>(runHeader, offsets::run::kApplication);
  void* enclosing = ReadField<void*>(application, offsets::application::kEnclosing);
  // Both conditions are needed: an enclosing application and the option to draw into its window.
  // Otherwise the application's own window is the target.
  if (enclosing && (ReadField<std::uint32_t>(application, offsets::application::kOptions) &
                    offsets::application::kDrawToEnclosingWindow))
    windowId = ReadField<std::uint32_t>(enclosing, offsets::application::kWindowId);
  state.displayWindowId = windowId;
  void* window = LookUpWindowSurface(windowId, 0);
  // Nothing is drawn between begin and end; the pair only clears the surface to the object's
  // colour.
  Surface_BeginRendering(data->renderSurface, 1, data->clearColor);
  Surface_EndRendering(data->renderSurface);
  std::uint32_t ink = ReadField<std::uint32_t>(rd->header, offsets::object::kInkEffect);
  // The ink's low 16 bits are passed as its number and bit 0x20000000 as a separate flag:
  // 0x20000003 gives ink 3 with flag 1.
  Surface_Blit(data->renderSurface, window, 0, 0, 0, static_cast<int>(ink & 0xFFFF),
               ReadField<std::uint32_t>(rd->header, offsets::object::kInkParameter), (ink & 0x20000000u) ? 1u : 0u);
  return 0;
}

std::int32_t __stdcall Probe_DestroyRunObject(RunData* rd, std::int32_t) {
  auto* data = reinterpret_cast<ProbeData*>(rd);
  ++state.destroys;
  Log("X%d ", data->serial);
  // Comes before the object goes away: a handler left registered would be called at the next loss
  // with a pointer to memory of a destroyed object.
  Surface_RemoveDeviceLostHandler(WindowOf(rd), DeviceLost, reinterpret_cast<std::uintptr_t>(rd));
  FreeSurface(data);
  return 0;
}

// Every other entry point of the host's table: answers nothing.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define PROBE_STUB(ordinal, name, ret, args) \
  ret __stdcall Stub_##name args { return Zero<ret>(); }
// Expands PROBE_STUB for the rows of the host's table, so the stubs take their names and
// signatures from there.
SIMHOST_ENTRY_POINTS(PROBE_STUB)
#undef PROBE_STUB

}  // extern "C"
