/*
 * Turns the effect runtime's journal records and the results of finished calls into warnings that
 * name the event at fault. The host first says whose call is coming (ObjectCreating, ActionRunning
 * or OtherCall), then hands that call's records to Take, then reports the result to ActionDone or
 * ExpressionDone; a record is credited to the call announced last, so this order matters. Take
 * mostly gathers facts, and the Done methods weigh them against what earlier calls left behind:
 * pool slots, managers, started plays and the origins of stored handles. Events are remembered by
 * address, so the scene's events must stay in place while the diagnosis lives.
 */
#include "diagnosis.h"

#include <windows.h>

#include <algorithm>

#include "catalog.h"
#include "effect_check.h"
#include "files.h"
#include "text_util.h"

namespace player {

using tools::DisplayPath;
using tools::Narrow;
using tools::Widen;

namespace {

// The highest index of slots_, which holds 255 entries. The range checks against it guard the
// indexing of that array, so the two must change together.
constexpr std::int32_t kLastSlot = 254;

// "node 0", "nodes 0 and 2", "nodes 0, 2 and 5"
std::string NodeList(const std::vector<long long>& nodes) {
  // An empty list would give a bare "nodes "; LoadDone passes lists that hold at least one node,
  // since Take adds a node to each entry it makes or finds.
  std::string text = nodes.size() == 1 ? "node " : "nodes ";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // With nodes 0, 2 and 5, i = 1 adds ", " and i = 2 is the last, so it adds " and ".
    if (i > 0) text += i + 1 == nodes.size() ? " and " : ", ";
    text += std::to_string(nodes[i]);
  }
  return text;
}

// A full path as the user types it, without a separator at its end.
std::string ShownPath(const std::string& path) {
  // An empty path stands for the current folder. The loop stops at three characters so that a
  // drive's root such as "C:\" keeps its separator: "C:" alone means the drive's current folder
  // instead.
  std::string full = DisplayPath(path.empty() ? "." : path);
  while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) full.pop_back();
  return full;
}

std::string Plural(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// A line of 0 or less counts as unknown and is left out, giving "scene.json: events[3]".
std::string EventWhere(const Scene& scene, const Location& where) {
  std::string text = scene.file;
  if (where.line > 0) text += ":" + std::to_string(where.line);
  return text + ": " + where.field;
}

// Finds the codes of the actions it follows by name in the catalog; one that is not found stays
// -1. handlesGiven_ gets one zero per scene object here and is not resized later, so object
// numbers must be indexes into scene.objects.
Diagnosis::Diagnosis(const Scene& scene, const Catalog& catalog, std::vector<std::string>& warnings)
    : scene_(scene), warnings_(warnings), handlesGiven_(scene.objects.size(), 0) {
  namespace ace = lumenfall::ace;
  // Stops the build if one of these names leaves the extension's tables, since the string
  // comparisons below would then quietly match nothing.
  static_assert(ace::ActionCode("LoadEffectPool") >= 0 && ace::ActionCode("PlayEffect") >= 0 &&
                ace::ExpressionCode("getLastPlayHandle") >= 0);
  for (const CatalogEntry& entry : catalog.actions) {
    if (entry.name == "LoadEffectPool") loadCode_ = entry.code;
    if (entry.name == "PlayEffect") playCode_ = entry.code;
    // The actions that change the effect their first parameter's handle names (an
    // inert one, SetAllColor, changes nothing whatever the handle).
    if (!entry.inert && !entry.paramKinds.empty() && entry.paramKinds[0] == ace::Kind::kEffectHandle)
      handleCodes_.insert(entry.code);
  }
  for (const CatalogEntry& entry : catalog.expressions)
    if (entry.name == "getLastPlayHandle") lastHandleCode_ = entry.code;
}

// Puts the event's own place in front, which need not be the event now running: Capped and
// ReloadDone warn at earlier ones.
void Diagnosis::Warn(const Event& event, const std::string& text) {
  warnings_.push_back(EventWhere(scene_, event.where) + ": " + text);
}

// Accepts any number, -1 included, so that messages can be worded without a check first.
std::string Diagnosis::ObjectName(int object) const {
  return object >= 0 && object < static_cast<int>(scene_.objects.size()) ? "\"" + scene_.objects[object].name + "\""
                                                                         : "the object";
}

// Call it before the object's manager is made. The object's old failure reason and its count of
// handles are dropped because a new manager numbers its handles from 0 again. Clearing running_
// keeps the records that follow from being credited to the last action.
void Diagnosis::ObjectCreating(int object) {
  creating_ = object;
  running_ = nullptr;
  noManager_.erase(object);
  if (object >= 0 && object < static_cast<int>(handlesGiven_.size())) handlesGiven_[object] = 0;
}

// managers_ is keyed by the journal's name for the manager, so finding an object means looking
// through the values.
bool Diagnosis::HasManager(int object) const {
  for (const auto& manager : managers_)
    if (manager.second == object) return true;
  return false;
}

// Resets everything Take gathers for a single action. Without this, a PlayEffect that made no
// attempt would be judged by the play record of the one before it. The event's address is kept
// until ActionDone.
void Diagnosis::ActionRunning(const Event& event) {
  creating_ = -1;
  running_ = &event;
  played_ = false;
  playRecord_ = JournalEntry();
  loadSeen_ = loaded_ = false;
  loadedEffect_.clear();
  loadReason_.clear();
  missing_.clear();
  loaderReasons_.clear();
}

// Leaves no owner for the records that follow. Resource reloads after a device loss are taken in
// this state, as Take wants running_ null for them.
void Diagnosis::OtherCall() {
  creating_ = -1;
  running_ = nullptr;
}

// Sorts one record by its event and by the call that is open. Records that fit no open call change
// little or nothing, so a play outside a PlayEffect, for example, is passed over.
void Diagnosis::Take(const JournalEntry& e) {
  using Effekseer::JournalEvent;
  // Any record proves that the runtime journals. Until one has come, LoadDone and PlayDone cannot
  // tell failure from success and give no warning.
  journal_ = true;
  switch (e.event) {
    case JournalEvent::kManagerCreate:
      if (creating_ < 0) return;
      if (e.failed) {
        // Kept for PlayDone, which quotes it whenever a later play on this object starts nothing.
        // A "probe" reason stands alone; any other, with a limit of 2000, gets " max=2000" after
        // it.
        noManager_[creating_] = e.reason == "probe" ? e.reason : e.reason + " max=" + std::to_string(e.max);
        warnings_.push_back(scene_.file + ": objects[" + std::to_string(creating_) + "]: " + ObjectName(creating_) +
                            " has no effect manager: the effect runtime could not make one of Max Sprite Number " +
                            std::to_string(scene_.objects[creating_].maxSprites) + " (" + noManager_[creating_] +
                            "); the object plays nothing: give it a smaller maxSprites");
      } else {
        // Ties the journal's name for the manager to the object, which is how Capped later finds
        // whose play was cut short.
        managers_[e.object] = creating_;
      }
      break;
    case JournalEvent::kManagerDestroy: {
      // Given back while its object is made: the extension keeps 256 MiB of the
      // process's address space for the game's Direct3D.
      auto made = managers_.find(e.object);
      // Only a destroy of the very manager made for the object being created counts as a failure.
      // Any other destroy is an ordinary end, and just the mapping goes.
      if (creating_ >= 0 && made != managers_.end() && made->second == creating_) {
        noManager_[creating_] = "one would leave the process less than 256 MiB of address space, kept for drawing";
        warnings_.push_back(scene_.file + ": objects[" + std::to_string(creating_) + "]: " + ObjectName(creating_) +
                            " has no effect manager: one of Max Sprite Number " +
                            std::to_string(scene_.objects[creating_].maxSprites) +
                            " would leave the process less than 256 MiB of address space, which the extension keeps "
                            "for drawing; the object plays nothing: give the objects smaller maxSprites");
      }
      // Must come after the test above, which still reads the entry through its iterator.
      managers_.erase(e.object);
      break;
    }
    case JournalEvent::kManagerPlay:
      // If one PlayEffect gives several play records, the last one is kept.
      if (running_ && running_->code == playCode_) {
        played_ = true;
        playRecord_ = e;
      }
      break;
    case JournalEvent::kManagerCapped: Capped(e); break;
    case JournalEvent::kEffectCreate:
      // The first effect created during a load decides its outcome; later ones in the same call
      // are ignored.
      if (running_ && running_->code == loadCode_ && !loadSeen_) {
        loadSeen_ = true;
        loaded_ = !e.failed;
        loadedEffect_ = e.failed ? std::string() : e.object;
        if (e.failed) loadReason_ = "the effect runtime refused it: " + e.reason;
      }
      break;
    case JournalEvent::kTextureLoad:
    case JournalEvent::kModelLoad:
      // Remembered by file because the record that a node's resource failed carries no loader
      // reason. The loader's record has to come first; otherwise the resource is reported with
      // "its loader gave nothing back".
      if (e.failed) loaderReasons_[e.file] = e.reason;
      break;
    case JournalEvent::kEffectReloadResources:
      // Closes the reload of one effect: the resource failures gathered since the previous one are
      // taken to be this effect's.
      if (!running_ && deviceLoss_) ReloadDone(e);
      break;
    case JournalEvent::kEffectLoadResource: {
      // During a reload each failure gets its own entry with its one node; they are not merged by
      // file as those of a load are below.
      if (e.failed && !running_ && deviceLoss_) {
        auto reason = loaderReasons_.find(e.file);
        reloadMissing_.push_back({e.kind,
                                  e.path,
                                  e.file,
                                  reason == loaderReasons_.end() ? "its loader gave nothing back" : reason->second,
                                  {e.node}});
        break;
      }
      if (!e.failed || !running_ || running_->code != loadCode_) break;
      // Nodes that share a file share one entry, so a texture used by nodes 0 and 2 gives a single
      // warning naming "nodes 0 and 2".
      auto same = std::find_if(missing_.begin(), missing_.end(),
                               [&](const MissingResource& m) { return m.file == e.file && m.kind == e.kind; });
      if (same == missing_.end()) {
        auto reason = loaderReasons_.find(e.file);
        missing_.push_back({e.kind,
                            e.path,
                            e.file,
                            reason == loaderReasons_.end() ? "its loader gave nothing back" : reason->second,
                            {}});
        same = missing_.end() - 1;
      }
      same->nodes.push_back(e.node);
      break;
    }
    case JournalEvent::kOther: break;
  }
}

// Drops failures and loader reasons from before the loss, so that ReloadDone reports only what
// this one cost.
void Diagnosis::DeviceLost(const Event& deviceLoss) {
  deviceLoss_ = &deviceLoss;
  reloadMissing_.clear();
  loaderReasons_.clear();
}

// A pooled effect's resources after the loss: what did not come back, with the
// file and the reason; the effect plays on with what it has.
void Diagnosis::ReloadDone(const JournalEntry& line) {
  std::vector<MissingResource> missing;
  // Emptied before the early return, so that one effect's failures do not pass to the next effect
  // even when this one's reload succeeded.
  missing.swap(reloadMissing_);
  if (!line.failed) return;
  // The effect is traced to its slot and its LoadEffectPool; one that LoadDone did not record is
  // called "an effect of the pool".
  auto pooled = pooled_.find(line.object);
  std::string effect = "an effect of the pool";
  if (pooled != pooled_.end()) {
    const Event& load = *pooled->second.second;
    effect = "the effect of slot " + std::to_string(pooled->second.first) + " (\"" +
             (load.params.size() > 1 ? load.params[1].text : std::string("?")) + "\", loaded at " +
             EventWhere(scene_, load.where) + ")";
  }
  const std::string head = "after the device loss, " + effect;
  // The reload failed but no single resource was named, so the record's own reason is all there is
  // to give.
  if (missing.empty()) {
    Warn(*deviceLoss_, head + " did not get its resources back (" + line.reason + "); it plays on with what it has");
    return;
  }
  for (const MissingResource& m : missing)
    Warn(*deviceLoss_, head + " came back without its " + m.kind + " \"" + m.path + "\" of node " +
                           std::to_string(m.nodes.empty() ? -1 : m.nodes[0]) + ": it did not load from " +
                           ShownPath(m.file) + " (" + m.reason + "); it plays on without it");
}

// Call it after all the action's records have gone through Take. running_ is cleared last, so that
// records coming before the next announced call are not put down to this action.
void Diagnosis::ActionDone(const Event& event, std::int32_t firstParameter) {
  if (event.code == loadCode_) LoadDone(event, firstParameter);
  if (event.code == playCode_) PlayDone(event, firstParameter);
  if (handleCodes_.count(event.code)) HandleActionDone(event, firstParameter);
  running_ = nullptr;
}

// Updates the slot first and words the failure after. A failed load also overwrites the slot's
// state, so a later PlayEffect on it is explained by this load and not by an earlier good one.
void Diagnosis::LoadDone(const Event& event, std::int32_t slot) {
  bool inRange = slot >= 0 && slot <= kLastSlot;
  if (inRange) {
    Slot& state = slots_[slot];
    state.load = &event;
    state.generation = generation_;
    // Without a journal the load is taken to have worked, as nothing shows otherwise.
    state.kind = !journal_ || loaded_ ? SlotKind::Loaded : SlotKind::Failed;
    state.reason = loadReason_;
    if (loaded_ && !loadedEffect_.empty()) pooled_[loadedEffect_] = {slot, &event};
  }
  if (!journal_ || loaded_) return;
  std::string file = event.params.size() > 1 ? event.params[1].text : "?";
  std::string head = "LoadEffectPool loaded nothing into slot " + std::to_string(slot) + " from \"" + file + "\"";
  // Checked before the file, since a slot number outside the pool explains the failure whatever
  // the file holds.
  if (!inRange) {
    Warn(event, head + " (the pool id " + std::to_string(slot) + " is outside 0 to " + std::to_string(kLastSlot) + ")");
    return;
  }
  if (missing_.empty()) {
    // Say what the file is, as --check does, rather than the runtime's own words.
    std::string problem = loadSeen_ ? EffectFileProblem(file) : std::string();
    if (!problem.empty()) {
      Warn(event, head + ": the file " + problem);
      return;
    }
    Warn(event,
         head + " (" + (loadSeen_ ? loadReason_ : "the extension read no effect") + ")" +
             (IsRelative(file) ? "; relative paths are read from the scene's folder " + DisplayPath(scene_.folder)
                               : std::string()));
    return;
  }
  // The effect was read but refused for its resources: one warning per file, which
  // is looked for beside the effect, not in the scene's folder.
  for (const MissingResource& m : missing_) {
    std::string text = head + ": the " + m.kind + " \"" + m.path + "\" of " + NodeList(m.nodes) +
                       " did not load from " + ShownPath(m.file) + " (" + m.reason + ")";
    if (IsRelative(m.path)) {
      // Cuts the resource's path off the end of the file's path to get the effect's folder:
      // "fx/tex/a.png" (12 characters) less "tex/a.png" (9) leaves "fx/". An empty result means
      // the effect lies in the scene's folder itself.
      std::string folder = m.file.size() >= m.path.size() ? m.file.substr(0, m.file.size() - m.path.size()) : "";
      text += "; an effect's textures and models are read from the effect's own folder, " +
              ShownPath(folder.empty() ? scene_.folder : folder);
    }
    Warn(event, text);
  }
}

// The slot must be in 0 to kLastSlot, as it indexes slots_ directly. An empty answer means the
// slot holds an effect and the caller must look for another cause.
std::string Diagnosis::SlotEmptyReason(std::int32_t slot) const {
  const Slot& state = slots_[slot];
  std::string name = "slot " + std::to_string(slot);
  // In the first generation no nextGeneration has run, so there is no frame to name.
  std::string again = generationStart_
                          ? "load it again after the nextGeneration at frame " + std::to_string(generationStart_->frame)
                          : std::string("load it again");
  switch (state.kind) {
    case SlotKind::Never: return name + " was never loaded: load it with LoadEffectPool first";
    case SlotKind::Failed:
      return name + " is empty: the LoadEffectPool at " + EventWhere(scene_, state.load->where) +
             " loaded nothing into it" +
             (state.generation != generation_ ? ", and the pool starts empty in each generation: " + again
                                              : std::string());
    case SlotKind::Emptied:
      return name + " was loaded at frame " + std::to_string(state.load->frame) + " in generation " +
             std::to_string(state.generation) + "; the pool starts empty in each generation: " + again;
    case SlotKind::Loaded: break;
  }
  return "";
}

// Tells three outcomes apart: the manager started the effect, the manager refused it, or no play
// record came, so the manager was not asked. Both of the first two replace last_; the third leaves
// it alone.
void Diagnosis::PlayDone(const Event& event, std::int32_t slot) {
  if (!journal_) return;
  std::string head = "PlayEffect on " + ObjectName(event.object);
  if (played_ && !playRecord_.failed) {
    std::int32_t handle = static_cast<std::int32_t>(playRecord_.handle);
    // Replaces the entry of an earlier play with the same object and handle, such as one from a
    // past generation.
    plays_[{event.object, handle}] = {&event, slot};
    std::int32_t& given = handlesGiven_[event.object];
    // Handles count from 0, so handle 4 means at least five were given out. The maximum keeps a
    // lower handle from shrinking the count.
    given = std::max(given, handle + 1);
    last_ = {event.object, handle, generation_, &event, false};
    return;
  }
  if (played_) {  // the manager refused it; getLastPlayHandle now answers -1
    last_ = {event.object, -1, generation_, &event, true};
    if (playRecord_.reason == "full")
      Warn(event, head + " started nothing: its manager is full (Max Sprite Number " + std::to_string(playRecord_.max) +
                      ", " + Plural(playRecord_.live, "instance", "instances") +
                      " live); give the object a larger maxSprites or let its effects end first");
    else
      Warn(event, head + " started nothing: the effect runtime refused it (" + playRecord_.reason + ")");
    return;
  }
  // The extension did not try: an empty slot or no manager. getLastPlayHandle keeps
  // the handle it had.
  std::string cause;
  // The range is tested first because SlotEmptyReason indexes the array. A missing manager is
  // considered only when the slot is filled, so one cause is reported.
  if (slot < 0 || slot > kLastSlot)
    cause = "the pool id " + std::to_string(slot) + " is outside 0 to " + std::to_string(kLastSlot);
  else
    cause = SlotEmptyReason(slot);
  if (cause.empty() && noManager_.count(event.object))
    cause = ObjectName(event.object) + " has no effect manager (" + noManager_[event.object] + ")";
  if (cause.empty())
    cause = "the extension did not start the effect of slot " + std::to_string(slot) +
            ", which the LoadEffectPool at " + EventWhere(scene_, slots_[slot].load->where) + " loaded";
  Warn(event, head + " started nothing: " + cause);
}

// Tries the causes in order and stops at the first that fits, so one action gives at most one
// warning: a negative handle, a handle from another generation, one from another object, then one
// not yet given out.
void Diagnosis::HandleActionDone(const Event& event, std::int32_t handle) {
  std::string head = event.name + " on " + ObjectName(event.object);
  const Origin* origin = nullptr;
  std::string variable;
  // Only a variable has an origin to look up; a handle written as a number is judged by its value
  // alone.
  if (!event.params.empty() && event.params[0].kind == Param::Kind::Variable) {
    variable = event.params[0].text;
    auto found = origins_.find(variable);
    if (found != origins_.end()) origin = &found->second;
  }
  std::string from = variable.empty() ? std::string() : " from " + variable;
  if (handle < 0) {
    std::string text = head + " changed nothing: handle " + std::to_string(handle) + from + " names no effect";
    // An origin marked failed comes from PlayDone, which sets its play event too. One without a
    // play is the cleared state: nothing had started when the handle was stored.
    if (origin && origin->started.failed)
      text += ": " + variable + " was stored by the getLastPlayHandle at " + EventWhere(scene_, origin->store->where) +
              " after the PlayEffect at " + EventWhere(scene_, origin->started.play->where) + " started nothing";
    else if (origin && !origin->started.play)
      text += ": " + variable + " was stored by the getLastPlayHandle at " + EventWhere(scene_, origin->store->where) +
              ", before any effect had started in its generation";
    else if (handle != -1)
      text += " (handles are 0 and up)";
    Warn(event, text);
    return;
  }
  // Origins outlive the generation on purpose of this test: a stale handle may well match a number
  // the new manager has given out, and the count below would let it pass.
  if (origin && origin->started.play && origin->started.generation != generation_) {
    Warn(event, head + " is given handle " + std::to_string(handle) + from + ", which the PlayEffect at " +
                    EventWhere(scene_, origin->started.play->where) + " started in generation " +
                    std::to_string(origin->started.generation) +
                    ": the objects of each generation have new managers, whose handles start again at 0, so it "
                    "names another effect or none");
    return;
  }
  if (origin && origin->started.play && origin->started.object != event.object) {
    Warn(event, head + " is given handle " + std::to_string(handle) + from + ", which the PlayEffect at " +
                    EventWhere(scene_, origin->started.play->where) + " started on " +
                    ObjectName(origin->started.object) + ": each object's manager numbers its own effects, so on " +
                    ObjectName(event.object) + " it names another effect or none");
    return;
  }
  // The count grows only through journal records, so it means nothing without them. After three
  // plays, handles 0 to 2 pass and 3 is warned about; a handle whose effect has since ended also
  // passes.
  std::int32_t given = handlesGiven_[event.object];
  if (journal_ && handle >= given)
    Warn(event, head + " changed nothing: its manager has not given out handle " + std::to_string(handle) + from +
                    (given == 0 ? " (it has started no effect yet)"
                                : " (it has started " + Plural(given, "effect", "effects") + ", handles 0 to " +
                                      std::to_string(given - 1) + ")"));
}

void Diagnosis::ExpressionDone(const Event& event, std::int32_t value) {
  // Whatever expression stores into the variable, its old origin no longer holds. A new one is
  // noted only if the value equals the handle last_ expects, so a value this class cannot account
  // for gets no story.
  origins_.erase(event.variable);
  if (event.code == lastHandleCode_ && value == last_.handle) origins_[event.variable] = {last_, &event};
}

// Warns at the PlayEffect that started the effect, not at the call during which the cap was
// noticed. A manager or play that is unknown is passed over.
void Diagnosis::Capped(const JournalEntry& entry) {
  auto manager = managers_.find(entry.object);
  if (manager == managers_.end()) return;
  auto play = plays_.find({manager->second, static_cast<std::int32_t>(entry.handle)});
  if (play == plays_.end()) return;
  // With 100 made and 20 skipped, the warning says 100 of 120.
  const long long made = static_cast<long long>(entry.made), skipped = static_cast<long long>(entry.skipped);
  Warn(*play->second.first, "PlayEffect on " + ObjectName(manager->second) + " started the effect of slot " +
                                std::to_string(play->second.second) + ", but the object's Max Sprite Number, " +
                                std::to_string(entry.max) + ", capped its particles: it spawned " +
                                std::to_string(made) + " of the " + std::to_string(made + skipped) + " it asked for (" +
                                std::to_string(skipped) +
                                " found no room); give the object a larger maxSprites or play fewer effects at once");
  // One warning per play: further capped records for the same handle find nothing.
  plays_.erase(play);
}

// Only loaded slots become emptied; failed and unused ones keep their state, and with it their
// better explanation. The load event and its generation stay, as SlotEmptyReason quotes both.
void Diagnosis::EngineGone() {
  pooled_.clear();
  for (Slot& slot : slots_)
    if (slot.kind == SlotKind::Loaded) slot.kind = SlotKind::Emptied;
  last_ = Started();
}

// Leaves the slots to EngineGone and the handle counts to ObjectCreating. Clearing last_ makes a
// handle stored before the generation's first play count as coming from no play.
void Diagnosis::GenerationStarted(const Event& nextGeneration, int generation) {
  generation_ = generation;
  generationStart_ = &nextGeneration;
  last_ = Started();
}

}  // namespace player
