/*
 * Plays the host's part for an extension module. Start builds zeroed byte records that point at
 * each other, reads the extension's routine tables and opens its application and first frame;
 * objects are then created against those records. RunFrame drives the live objects through update,
 * queued events and drawing, and every action or expression runs inside a ParameterScope so that
 * its fetches find their parameters. The extension is held by reference and is still called in the
 * destructor, so it has to outlive the Runtime.
 */
#include "runtime_host.h"

#include <cstring>

#include "mmfs2_host.h"
#include "runtime_records.h"

namespace simhost {

namespace {
using ActionRoutine = std::int32_t(__stdcall*)(void*, std::int32_t, std::int32_t);
using ExpressionRoutine = std::int32_t(__stdcall*)(void*, std::int32_t);
constexpr std::uint8_t kGarbage = 0xCD;  // the extension's part of RunData arrives as this
constexpr std::size_t kServicesSize = 0x200;
constexpr std::size_t kCreateInfoSize = 0x40;
}  // namespace

// RunData holds the address of layerInfo, and the extension is handed pointers to the other
// buffers. Each Object is therefore a heap allocation of its own, which stays put when the
// objects_ vector grows or closes a gap, and runData is not resized after creation.
struct Runtime::Object {
  ObjectId id;
  std::vector<std::uint8_t> runData;
  std::uint8_t layerInfo[layout::layerinfo::kSize];
  std::uint8_t editData[layout::editdata::kSize];
  std::uint8_t createInfo[kCreateInfoSize];
  std::int32_t createResult;
};

Runtime::Runtime(const ExtensionModule& extension, const RuntimeOptions& options)
    : extension_(extension), options_(options) {
  // Start sizes the layer records and writes the frame size from these values, so the defaults are
  // settled before it runs. A negative size counts as unset, and there is at least one layer.
  if (options_.frameWidth <= 0) options_.frameWidth = options_.windowWidth;
  if (options_.frameHeight <= 0) options_.frameHeight = options_.windowHeight;
  if (options_.layerCount < 1) options_.layerCount = 1;
}

std::unique_ptr<Runtime> Runtime::Create(const ExtensionModule& extension, const RuntimeOptions& options,
                                         std::string* error) {
  std::unique_ptr<Runtime> runtime(new Runtime(extension, options));
  // On failure the unique_ptr destroys the half-started Runtime. Its flags then decide the
  // cleanup: the window surfaces already made are removed, and the extension gets no end calls
  // because started_ is still false.
  if (!runtime->Start(error)) return nullptr;
  return runtime;
}

bool Runtime::Start(std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (!Mmfs2Host_CreateWindowSurface(options_.windowId, options_.windowWidth, options_.windowHeight,
                                     options_.driverKind, options_.depth))
    return fail(std::string("cannot make the window surface: ") + Mmfs2Host_LastError());
  windowsMade_ = true;
  if (options_.enclosingWindowId) {
    if (!Mmfs2Host_CreateWindowSurface(options_.enclosingWindowId, options_.windowWidth, options_.windowHeight,
                                       options_.driverKind, options_.depth))
      return fail(std::string("cannot make the enclosing window surface: ") + Mmfs2Host_LastError());
    enclosingMade_ = true;
  }

  // The records, zeroed: the host's unlisted fields carry nothing an extension may use.
  runHeader_.assign(layout::run::kSize, 0);
  application_.assign(layout::application::kSize, 0);
  enclosing_.assign(layout::application::kSize, 0);
  frame_.assign(layout::frame::kSize, 0);
  layers_.assign(layout::layer::kSize * static_cast<std::size_t>(options_.layerCount), 0);
  services_.assign(kServicesSize, 0);

  // The records have their final sizes by now. Raw pointers between them are stored from here on,
  // so resizing one of these vectors later would leave the others pointing at freed memory.
  Put<std::uint32_t>(runHeader(), layout::run::kWindowId, static_cast<std::uint32_t>(options_.windowId));
  Put<void*>(runHeader(), layout::run::kApplication, application());
  Put<void*>(runHeader(), layout::run::kFrame, frame());
  Put<void*>(runHeader(), layout::run::kFetchParameter, reinterpret_cast<void*>(&FetchParameter));
  Put<std::uint32_t>(application(), layout::application::kWindowId, static_cast<std::uint32_t>(options_.windowId));
  Put<std::uint32_t>(enclosingApplication(), layout::application::kWindowId,
                     static_cast<std::uint32_t>(options_.enclosingWindowId));
  Put<void*>(frame(), layout::frame::kLayers, layers());
  SetFrameSize(options_.frameWidth, options_.frameHeight);
  for (int layer = 0; layer < options_.layerCount; ++layer) SetLayerCoefficients(layer, 1.0f, 1.0f);
  ScrollTo(0, 0);

  // Routine tables.
  std::uint8_t runInfo[layout::runinfo::kSize];
  // Zeroed first, so that a table the extension leaves out reads as null rather than as stack
  // contents.
  std::memset(runInfo, 0, sizeof runInfo);
  extension_->GetRunObjectInfos(services_.data(), runInfo);
  actions_ = Get<const Routine*>(runInfo, layout::runinfo::kActions);
  expressions_ = Get<const Routine*>(runInfo, layout::runinfo::kExpressions);
  // The count is forced to 0 when there is no table. The range check in RunAction then rejects
  // every code, and a null table is not indexed; expressions work the same way.
  actionCount_ = actions_ ? Get<std::int16_t>(runInfo, layout::runinfo::kActionCount) : 0;
  expressionCount_ = expressions_ ? Get<std::int16_t>(runInfo, layout::runinfo::kExpressionCount) : 0;

  // The catcher goes in before StartApp, so that a box shown while the application or frame starts
  // can already be recorded. The result and the reason are dropped on purpose.
  std::string why;
  catcher_.Install(extension_.handle(), &why);  // a module without message boxes is fine
  extension_->StartApp(services_.data(), application());
  extension_->StartFrame(services_.data(), application(), frameNumber_);
  // Set last, because the destructor pairs EndFrame and EndApp with the two start calls above.
  started_ = true;
  return true;
}

Runtime::~Runtime() {
  // Teardown mirrors Start: objects first, then the extension's frame and application, then the
  // surfaces. The catcher is a member, so it outlasts this body and still covers these calls.
  if (started_) {
    EndFrame();
    extension_->EndFrame(services_.data(), application(), frameNumber_);
    extension_->EndApp(services_.data(), application());
  }
  if (enclosingMade_) Mmfs2Host_DestroyWindowSurface(options_.enclosingWindowId);
  if (windowsMade_) Mmfs2Host_DestroyWindowSurface(options_.windowId);
}

// --- objects -----------------------------------------------------------------------

Runtime::Object* Runtime::Find(ObjectId object) const {
  for (const auto& live : objects_)
    if (live->id == object) return live.get();
  return nullptr;
}

// A null result still has to be handled by the caller, since an installed failure handler may
// return.
Runtime::Object* Runtime::FindOrFail(ObjectId object, const char* what) const {
  Object* found = Find(object);
  if (!found) ReportFailure(std::string(what) + ": object " + std::to_string(object) + " is not alive");
  return found;
}

ObjectId Runtime::CreateObject(const ObjectSetup& setup) {
  auto object = std::make_unique<Object>();
  std::memset(object->layerInfo, 0, sizeof object->layerInfo);
  std::memset(object->editData, 0, sizeof object->editData);
  std::memset(object->createInfo, 0, sizeof object->createInfo);
  Put<std::int32_t>(object->layerInfo, layout::layerinfo::kLayerNumber, setup.layer);
  Put<std::int32_t>(object->editData, layout::editdata::kMaxSprites, setup.maxSprites);

  std::int32_t size = extension_->GetRunObjectDataSize(runHeader(), object->editData);
  // The comparison is signed, so a negative answer is refused too: 515 fails and 516 is the
  // smallest size accepted. The refusal comes before an id is taken, so the numbering has no gap,
  // and 0 is not a valid id.
  if (size < static_cast<std::int32_t>(layout::object::kSize)) {
    ReportFailure("GetRunObjectDataSize answered " + std::to_string(size) + ", less than the object header's " +
                  std::to_string(layout::object::kSize));
    return 0;
  }
  // With an answer of 600, the first 516 bytes are cleared as the header and the last 84 keep the
  // garbage value, which makes a field the extension forgot to initialise stand out.
  object->runData.assign(static_cast<std::size_t>(size), kGarbage);
  std::uint8_t* header = object->runData.data();
  std::memset(header, 0, layout::object::kSize);
  Put<void*>(header, layout::object::kRunHeader, runHeader());
  Put<void*>(header, layout::object::kLayerInfo, object->layerInfo);
  Put<std::uint32_t>(header, layout::object::kInkEffect, setup.ink);
  Put<std::uint32_t>(header, layout::object::kInkParameter, setup.inkParameter);

  object->id = nextObject_++;
  Object* created = object.get();
  // The object joins the list before CreateRunObject runs, so it already counts as alive during
  // that call. Its result is only stored: whatever the value, the object stays in the list until
  // it is destroyed.
  objects_.push_back(std::move(object));
  created->createResult = extension_->CreateRunObject(created->runData.data(), created->editData, created->createInfo);
  return created->id;
}

void Runtime::DestroyObject(ObjectId id) {
  for (std::size_t i = 0; i < objects_.size(); ++i)
    if (objects_[i]->id == id) {
      // The object is still listed, with its RunData intact, while the extension cleans up. Only
      // afterwards is the memory overwritten and the entry erased, which keeps the others in
      // creation order.
      extension_->DestroyRunObject(objects_[i]->runData.data(), 0);
      // Overwrite before freeing, so that a pointer kept into it shows at once.
      std::memset(objects_[i]->runData.data(), 0xDD, objects_[i]->runData.size());
      objects_.erase(objects_.begin() + static_cast<long>(i));
      return;
    }
  ReportFailure("DestroyObject: object " + std::to_string(id) + " is not alive");
}

void Runtime::EndFrame() {
  while (!objects_.empty()) DestroyObject(objects_.front()->id);
  // Events still waiting are dropped without being run or reported, as the objects they name are
  // gone.
  events_.clear();
}

void Runtime::NextFrame() {
  EndFrame();
  // The extension closes the frame under its old number and starts the next under the new one.
  // Scrolling is reset in between, so StartFrame already sees 0, 0. The tick count carries on.
  extension_->EndFrame(services_.data(), application(), frameNumber_);
  ++frameNumber_;
  ScrollTo(0, 0);
  extension_->StartFrame(services_.data(), application(), frameNumber_);
}

bool Runtime::Alive(ObjectId object) const { return Find(object) != nullptr; }
int Runtime::ObjectCount() const { return static_cast<int>(objects_.size()); }

void* Runtime::RunData(ObjectId object) const {
  Object* found = Find(object);
  // An unknown id gives null without a failure report, unlike the accessors below. The pointer
  // holds until the object is destroyed.
  return found ? found->runData.data() : nullptr;
}

std::int32_t Runtime::CreateResult(ObjectId object) const {
  Object* found = FindOrFail(object, "CreateResult");
  return found ? found->createResult : 0;
}

ObjectPlacement Runtime::Placement(ObjectId object) const {
  Object* found = FindOrFail(object, "Placement");
  // All fields are zero for a dead object, the same as for a live one whose header the extension
  // has not yet written.
  if (!found) return {};
  const std::uint8_t* header = found->runData.data();
  return {Get<std::int32_t>(header, layout::object::kX),        Get<std::int32_t>(header, layout::object::kY),
          Get<std::int32_t>(header, layout::object::kHotSpotX), Get<std::int32_t>(header, layout::object::kHotSpotY),
          Get<std::int32_t>(header, layout::object::kWidth),    Get<std::int32_t>(header, layout::object::kHeight)};
}

void Runtime::SetInk(ObjectId object, std::uint32_t ink, std::uint32_t inkParameter) {
  if (Object* found = FindOrFail(object, "SetInk")) {
    Put<std::uint32_t>(found->runData.data(), layout::object::kInkEffect, ink);
    Put<std::uint32_t>(found->runData.data(), layout::object::kInkParameter, inkParameter);
  }
}

// --- events ------------------------------------------------------------------------

void Runtime::QueueAction(ObjectId object, int code, std::vector<Param> params) {
  // Neither the id nor the code is checked here; a wrong one is reported when RunFrame reaches the
  // event.
  events_.push_back({true, object, code, std::move(params)});
}

void Runtime::QueueExpression(ObjectId object, int code, std::vector<Param> params) {
  events_.push_back({false, object, code, std::move(params)});
}

ActionReport Runtime::RunAction(Object& object, int code, const std::vector<Param>& params) {
  ActionReport report = {object.id, code, static_cast<int>(params.size()), 0, 0};
  // Codes are 0-based table indexes: with 5 actions, 4 is the last one accepted. A refused code
  // returns a report with nothing fetched and result 0.
  if (code < 0 || code >= actionCount_) {
    ReportFailure("action " + std::to_string(code) + " does not exist (the extension has " +
                  std::to_string(actionCount_) + ")");
    return report;
  }
  std::string what = "action " + std::to_string(code) + " of object " + std::to_string(object.id);
  // The scope has to enclose the routine call, since FetchParameter answers from it. Text pointers
  // the routine received end with it, so they must not be kept for a later call.
  ParameterScope scope(object.runData.data(), what, params);
  report.result = reinterpret_cast<ActionRoutine>(actions_[code])(object.runData.data(), 0, 0);
  // Read out while the scope still exists. This number can exceed the given count when the routine
  // fetched too much.
  report.fetched = scope.fetched();
  report.requests = scope.requests();
  return report;
}

ExpressionReport Runtime::RunExpression(Object& object, int code, const std::vector<Param>& params) {
  ExpressionReport report = {object.id, code, 0, 0};
  if (code < 0 || code >= expressionCount_) {
    ReportFailure("expression " + std::to_string(code) + " does not exist (the extension has " +
                  std::to_string(expressionCount_) + ")");
    return report;
  }
  std::string what = "expression " + std::to_string(code) + " of object " + std::to_string(object.id);
  ParameterScope scope(object.runData.data(), what, params);
  // Expression routines take one argument fewer than action routines, hence the separate function
  // type; calling through the wrong one would unbalance the stdcall stack. The answer is kept as
  // the raw 32-bit word.
  report.result = reinterpret_cast<ExpressionRoutine>(expressions_[code])(object.runData.data(), 0);
  report.fetched = scope.fetched();
  return report;
}

ActionReport Runtime::CallAction(ObjectId object, int code, std::vector<Param> params) {
  Object* found = FindOrFail(object, "CallAction");
  // The report still carries the id, code and given count, so a test with its own handler can tell
  // which call failed.
  if (!found) return {object, code, static_cast<int>(params.size()), 0, 0};
  return RunAction(*found, code, params);
}

ExpressionReport Runtime::CallExpression(ObjectId object, int code, std::vector<Param> params) {
  Object* found = FindOrFail(object, "CallExpression");
  if (!found) return {object, code, 0, 0};
  return RunExpression(*found, code, params);
}

// --- frames ------------------------------------------------------------------------

FrameReport Runtime::RunFrame() {
  FrameReport report;
  report.frame = frameNumber_;
  // Counted up before any work, so the first report has tick 1.
  report.tick = ++tick_;
  // Index loops: a routine may not destroy objects, but the host must not be fooled
  // if the list changes under it.
  for (std::size_t i = 0; i < objects_.size(); ++i) extension_->HandleRunObject(objects_[i]->runData.data());

  std::vector<Event> events;
  // The events are walked in a local list, so the loop's references stay valid if the queue
  // changes while a routine runs.
  events.swap(events_);
  for (const Event& event : events) {
    Object* object = FindOrFail(event.object, event.action ? "queued action" : "queued expression");
    // An event for a dead object adds no entry to the report, and the events after it still run.
    // Report entries therefore need not line up with queue positions.
    if (!object) continue;
    if (event.action)
      report.actions.push_back(RunAction(*object, event.code, event.params));
    else
      report.expressions.push_back(RunExpression(*object, event.code, event.params));
  }
  events.clear();
  events_.swap(events);  // keep the queue's storage for the next frame

  // Clearing comes after the updates and events but before the display calls, so the finished
  // picture holds what the objects draw on display.
  Mmfs2Host_ClearWindow(options_.windowId, options_.background);
  if (enclosingMade_) Mmfs2Host_ClearWindow(options_.enclosingWindowId, options_.background);
  for (std::size_t i = 0; i < objects_.size(); ++i) extension_->DisplayRunObject(objects_[i]->runData.data());
  if (options_.present) {
    Mmfs2Host_PresentWindow(options_.windowId);
    if (enclosingMade_) Mmfs2Host_PresentWindow(options_.enclosingWindowId);
  }
  return report;
}

// --- host state --------------------------------------------------------------------

void Runtime::ScrollTo(int x, int y) {
  Put<std::int32_t>(runHeader(), layout::run::kScrollX, x);
  Put<std::int32_t>(runHeader(), layout::run::kScrollY, y);
}

void Runtime::SetLayerCoefficients(int layer, float x, float y) {
  if (layer < 0 || layer >= options_.layerCount) {
    ReportFailure("layer " + std::to_string(layer) + " does not exist (the frame has " +
                  std::to_string(options_.layerCount) + ")");
    return;
  }
  // The records lie back to back, 96 bytes each: layer 2 starts at byte 192 and its X coefficient
  // is at 192 + 48 = 240.
  std::uint8_t* record = layers_.data() + layout::layer::kSize * static_cast<std::size_t>(layer);
  Put<float>(record, layout::layer::kCoefficientX, x);
  Put<float>(record, layout::layer::kCoefficientY, y);
}

void Runtime::SetFrameSize(int width, int height) {
  // Changes just the frame record; options() goes on returning the size the Runtime was started
  // with.
  Put<std::int32_t>(frame(), layout::frame::kWidth, width);
  Put<std::int32_t>(frame(), layout::frame::kHeight, height);
}

void Runtime::SetEnclosingApplication(bool linked, bool drawToEnclosing) {
  // If the handler returns, the link is written as null, but the drawing option below is still set
  // as asked.
  if (!enclosingMade_ && linked) ReportFailure("SetEnclosingApplication needs RuntimeOptions::enclosingWindowId");
  Put<void*>(application(), layout::application::kEnclosing,
             linked && enclosingMade_ ? enclosingApplication() : nullptr);
  // Read, changed and written back, so that other option bits in the word survive.
  std::uint32_t options = Get<std::uint32_t>(application(), layout::application::kOptions);
  if (drawToEnclosing)
    options |= layout::application::kDrawToEnclosingWindow;
  else
    options &= ~layout::application::kDrawToEnclosingWindow;
  Put<std::uint32_t>(application(), layout::application::kOptions, options);
}

bool Runtime::LoseDevice(std::uint32_t hostWord) { return Mmfs2Host_LoseDevice(hostWord) == 1; }

// The qualified name is needed, because inside the class the plain name would find this member
// instead of the free function.
Capture Runtime::CaptureWindow() const { return simhost::CaptureWindow(options_.windowId); }

Capture Runtime::CaptureEnclosingWindow() const {
  // Gives a default-made Capture, with no failure report, when there is no enclosing window.
  return enclosingMade_ ? simhost::CaptureWindow(options_.enclosingWindowId) : Capture{};
}

void* Runtime::WindowSurface() const { return Mmfs2Host_WindowSurface(options_.windowId); }

}  // namespace simhost
