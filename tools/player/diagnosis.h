// Why an action did nothing it was asked to. The extension answers no action: an
// effect that does not start, a handle that names nothing, a texture that is not
// there all look like success to the host. The diagnosis follows the scene as it
// plays, with the effect runtime's journal lines of each call (effect_journal.h),
// and words one warning per cause that is surely a mistake, naming the event.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "effect_journal.h"
#include "scene.h"

namespace player {

struct Catalog;

// "scene.json:12: events[3]"
std::string EventWhere(const Scene& scene, const Location& where);

class Diagnosis {
 public:
  Diagnosis(const Scene& scene, const Catalog& catalog, std::vector<std::string>& warnings);

  // Whom the journal lines that follow belong to.
  void ObjectCreating(int object);
  void ActionRunning(const Event& event);
  void OtherCall();
  // The effect runtime journals: a line of the call just made came.
  void Saw() { journal_ = true; }
  // One record of the journal, of the call just made.
  void Take(const JournalEntry& entry);
  // One journal line kept as text, taken as the record it stands for.
  void Take(const std::string& line) { Take(EntryOfLine(line)); }

  // After an action's lines, with its first parameter as it was passed.
  void ActionDone(const Event& event, std::int32_t firstParameter);
  void ExpressionDone(const Event& event, std::int32_t value);
  // Every object is gone (the last one destroyed, or the generation's end): the
  // shared engine, its pool and the last handle went with them.
  void EngineGone();
  // The objects of a new generation are about to be created.
  void GenerationStarted(const Event& nextGeneration, int generation);
  // The object has an effect manager (the effect runtime said it made one for it).
  bool HasManager(int object) const;
  // The device is lost now: the next update reloads every pooled effect's
  // resources, and what does not come back is warned at this event.
  void DeviceLost(const Event& deviceLoss);

 private:
  enum class SlotKind { Never, Loaded, Failed, Emptied };
  struct Slot {
    SlotKind kind = SlotKind::Never;
    const Event* load = nullptr;  // the LoadEffectPool that last filled or emptied it
    int generation = 0;           // when it was loaded
    std::string reason;           // Failed: why it loaded nothing
  };
  // A resource of the effect being loaded that did not load.
  struct MissingResource {
    std::string kind, path, file, reason;
    std::vector<long long> nodes;
  };
  // Where a handle came from: the PlayEffect that started it.
  struct Started {
    int object = -1;
    std::int32_t handle = -1;
    int generation = 0;
    const Event* play = nullptr;  // null when no effect had started
    bool failed = false;          // the last PlayEffect started nothing: the handle is -1
  };
  struct Origin {
    Started started;
    const Event* store = nullptr;  // the getLastPlayHandle expression that stored it
  };

  void Warn(const Event& event, const std::string& text);
  std::string ObjectName(int object) const;
  void LoadDone(const Event& event, std::int32_t slot);
  void PlayDone(const Event& event, std::int32_t slot);
  void HandleActionDone(const Event& event, std::int32_t handle);
  void Capped(const JournalEntry& entry);
  void ReloadDone(const JournalEntry& line);
  std::string SlotEmptyReason(std::int32_t slot) const;

  const Scene& scene_;
  std::vector<std::string>& warnings_;
  int loadCode_ = -1, playCode_ = -1, lastHandleCode_ = -1;
  std::set<int> handleCodes_;
  int generation_ = 0;
  const Event* generationStart_ = nullptr;  // the nextGeneration that began this generation

  bool journal_ = false;  // the effect runtime journals (a line came)

  // The call being made.
  int creating_ = -1;
  const Event* running_ = nullptr;
  bool played_ = false;  // a Manager::Play record
  JournalEntry playRecord_;
  bool loadSeen_ = false, loaded_ = false;
  std::string loadReason_;
  std::vector<MissingResource> missing_;
  std::map<std::string, std::string> loaderReasons_;  // file -> why its loader refused it

  std::array<Slot, 255> slots_;
  std::map<std::string, int> managers_;  // manager in the journal -> object
  // A pooled effect in the journal -> the slot and the LoadEffectPool that loaded it.
  std::map<std::string, std::pair<std::int32_t, const Event*>> pooled_;
  std::string loadedEffect_;           // the effect the running load made
  const Event* deviceLoss_ = nullptr;  // the last loss, until the reload after it
  std::vector<MissingResource> reloadMissing_;
  std::map<int, std::string> noManager_;    // object -> why it has no manager
  std::vector<std::int32_t> handlesGiven_;  // per object: handles its manager gave out
  // (object, handle) -> the PlayEffect that started it, and its slot
  std::map<std::pair<int, std::int32_t>, std::pair<const Event*, std::int32_t>> plays_;
  Started last_;                           // what getLastPlayHandle answers
  std::map<std::string, Origin> origins_;  // variable -> where its handle came from
};

}  // namespace player
