// The player's diagnosis reacts to the journal's typed records, not to its text:
// fed records alone (no line at all), it gives the warnings a scene's failures
// deserve. A journal line worded otherwise therefore changes no warning. And the
// line the runtime writes of each record is the one docs/effect-runtime.md gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog.h"
#include "core/journal.h"
#include "diagnosis.h"

namespace player {
namespace {

using Effekseer::JournalEvent;
using Effekseer::JournalRecord;
using Effekseer::internal::MakeRecord;

// The catalog the extension's rows give: names, codes and kinds, no DLL needed.
Catalog RowsCatalog() {
  // Rows are appended in table order, and an action's parameter kinds in parameter order, so
  // paramKinds[p] describes params[p] of an event built below.
  Catalog catalog;
  for (const lumenfall::ace::Entry& row : lumenfall::ace::kActions) {
    CatalogEntry entry;
    entry.code = row.code;
    entry.name = row.name;
    entry.inert = row.inert;
    const lumenfall::ace::ParamRange params = lumenfall::ace::ActionParams(row.code);
    for (int p = 0; p < params.count; ++p) entry.paramKinds.push_back(params[p].kind);
    catalog.actions.push_back(entry);
  }
  // Expressions get a code and a name only; inert and paramKinds keep the defaults of
  // CatalogEntry.
  for (const lumenfall::ace::Entry& row : lumenfall::ace::kExpressions) {
    CatalogEntry entry;
    entry.code = row.code;
    entry.name = row.name;
    catalog.expressions.push_back(entry);
  }
  return catalog;
}

// The code is looked up from the name in the same extension table that fills the catalog, so an
// event and its catalog row agree. The field is the same for every event made here, whatever its
// place in a test.
Event Action(const char* name, int object, std::vector<Param> params) {
  Event event;
  event.kind = Event::Kind::Action;
  event.object = object;
  event.name = name;
  event.code = lumenfall::ace::ActionCode(name);
  event.params = std::move(params);
  event.where.field = "events[0]";
  return event;
}

// The kind must match the member that is filled: text here, integer in Int below.
Param Text(const char* text) {
  Param p;
  p.kind = Param::Kind::Text;
  p.text = text;
  return p;
}
Param Int(long long value) {
  Param p;
  p.kind = Param::Kind::Integer;
  p.integer = value;
  return p;
}

// Tests declare it before their Diagnosis, which is handed its scene, catalog and warnings; the
// warnings are then read back from here. The one object, index 0, is named "a", the name the
// warnings quote.
struct Fixture {
  Scene scene;
  Catalog catalog = RowsCatalog();
  std::vector<std::string> warnings;
  Fixture() {
    scene.file = "s.json";
    scene.folder = "C:\\scenes";
    scene.objects.push_back({"a"});
  }
};

// Matches a part of any warning, so earlier warnings in the list do no harm. An empty list gives
// false, even for an empty part.
bool Says(const std::vector<std::string>& warnings, const std::string& part) {
  for (const std::string& w : warnings)
    if (w.find(part) != std::string::npos) return true;
  return false;
}

TEST(JournalRecords, AManagerThatCouldNotBeMadeIsAWarning) {
  Fixture f;
  Diagnosis d(f.scene, f.catalog, f.warnings);
  // The record below carries a null manager, so the name "a" in the warning has to come from this
  // announcement of object 0.
  d.ObjectCreating(0);
  d.Take(EntryOf(MakeRecord(JournalEvent::kManagerCreate, nullptr, true, "too large", -1, 0, 5000)));
  ASSERT_EQ(f.warnings.size(), 1u);
  EXPECT_TRUE(Says(f.warnings, "\"a\" has no effect manager")) << f.warnings[0];
  EXPECT_TRUE(Says(f.warnings, "(too large max=5000)")) << f.warnings[0];
}

TEST(JournalRecords, AnUnreadableEffectAndAFullManagerAreWarnings) {
  Fixture f;
  Diagnosis d(f.scene, f.catalog, f.warnings);
  const Event load = Action("LoadEffectPool", 0, {Int(3), Text("fire.efk")});
  // The record names only a reason and a path. Slot 3 and the action's name come from the event,
  // so the record is taken between ActionRunning and ActionDone.
  d.ActionRunning(load);
  d.Take(EntryOf(Effekseer::internal::EffectRefused("cannot read", "fire.efk")));
  d.ActionDone(load, 3);
  ASSERT_EQ(f.warnings.size(), 1u);
  EXPECT_TRUE(Says(f.warnings,
                   "LoadEffectPool loaded nothing into slot 3 from \"fire.efk\": the file does not exist; it was "
                   "looked for in "))
      << f.warnings[0];

  // Only the address matters: it stands in for a manager's identity in the record.
  static int manager;
  const Event play = Action("PlayEffect", 0, {Int(3), Int(10), Int(20)});
  d.ActionRunning(play);
  // The last three numbers are the handle (-1, none given), the live instances and the maximum: 7
  // of 7 gives the "7, 7 instances live" expected below.
  d.Take(EntryOf(MakeRecord(JournalEvent::kManagerPlay, &manager, true, "full", -1, 7, 7)));
  d.ActionDone(play, 3);
  EXPECT_TRUE(Says(f.warnings, "its manager is full (Max Sprite Number 7, 7 instances live)"))
      << (f.warnings.empty() ? "" : f.warnings.back());
}

TEST(JournalRecords, TheLineOfEachRecordIsTheDocumentedOne) {
  static int object;
  char id[16];
  // The address differs from run to run, so the expected lines are built from the runtime's own
  // Id; eight hex digits and the terminator fit in 16 characters.
  std::snprintf(id, sizeof id, "%08lx", Effekseer::internal::Id(&object));
  JournalRecord load = MakeRecord(JournalEvent::kEffectLoadResource, nullptr, true);
  load.kind = "texture";
  load.node = 2;
  load.path = "spark.png";
  load.file = "C:\\fx\\spark.png";
  JournalRecord texture = MakeRecord(JournalEvent::kTextureLoad, nullptr, true, "no such file");
  texture.file = "C:\\fx\\spark.png";
  // Each line holds only what its event uses: a successful Play has a handle but no live or max,
  // while a full one with 3 of 3 has both and no handle.
  const struct {
    JournalRecord record;
    std::string line;
  } cases[] = {
      {MakeRecord(JournalEvent::kManagerCreate, &object, false, "", -1, 0, 300),
       "Manager::Create @" + std::string(id) + " max=300"},
      {MakeRecord(JournalEvent::kManagerCreate, nullptr, true, "out of memory", -1, 0, 9),
       "Manager::Create failed reason=out of memory max=9"},
      {MakeRecord(JournalEvent::kManagerPlay, &object, false, "", 4),
       "Manager::Play @" + std::string(id) + " handle=4"},
      {MakeRecord(JournalEvent::kManagerPlay, &object, true, "full", -1, 3, 3),
       "Manager::Play @" + std::string(id) + " failed reason=full live=3 max=3"},
      {MakeRecord(JournalEvent::kManagerCapped, &object, false, "", 1, 0, 50, 12, 30),
       "Manager::Capped @" + std::string(id) + " handle=1 made=12 skipped=30 max=50"},
      {Effekseer::internal::EffectRefused("cannot read", "x.efk"),
       "Effect::Create failed reason=cannot read path=x.efk"},
      {load, "Effect::LoadResource failed kind=texture node=2 path=\"spark.png\" file=\"C:\\fx\\spark.png\""},
      {texture, "TextureLoader::Load failed file=\"C:\\fx\\spark.png\" reason=no such file"},
  };
  for (const auto& c : cases) {
    char line[512];
    Effekseer::internal::FormatRecord(c.record, line, sizeof line);
    EXPECT_EQ(line, c.line);
    // Read back, the line stands for the record's event again, by the same row's name.
    const JournalEntry read = EntryOfLine(line);
    EXPECT_EQ(read.event, c.record.event) << line;
    EXPECT_EQ(read.what, c.record.what) << line;
  }
}

}  // namespace
}  // namespace player
