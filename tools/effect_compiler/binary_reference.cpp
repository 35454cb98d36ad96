/*
 * Builds Markdown tables of the binary effect format by walking the same item lists that describe
 * the record and the sections. DocRows is the visitor of that walk: the lists call the method for
 * an item's type, and it writes a table row and moves the offset on. The member values it gets
 * come from a default NodeData and are ignored. A section's rows are gathered in a string of their
 * own, and an empty string marks a feature that is a bit alone. The refusal table uses the same
 * test, through HasItems, to leave out reasons that cannot occur.
 */
#include "binary_reference.h"

#include <cstdio>
#include <vector>

#include "effect_format.h"
#include "format_items.h"

namespace effect_compiler {
namespace {

using namespace Effekseer;

// Pi gets its sign only when the float equals kPiFloat exactly; other values print with up to six
// significant digits.
std::string Number(float v) {
  if (v == kPiFloat) return "π";
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

// A limit at plus or minus FLT_MAX counts as no limit. Closed limits 0 and 1 give "0 to 1", an
// open 0 with a closed 1 gives "0 < x ≤ 1", and a closed 0 alone gives "≥ 0, finite".
std::string LimitsText(const Limits& l) {
  const bool low = l.min > -FLT_MAX, high = l.max < FLT_MAX;
  if (low && high) {
    if (!l.minOpen && !l.maxOpen) return Number(l.min) + " to " + Number(l.max);
    return Number(l.min) + (l.minOpen ? " < x " : " ≤ x ") + (l.maxOpen ? "< " : "≤ ") + Number(l.max);
  }
  if (low) return std::string(l.minOpen ? "> " : "≥ ") + Number(l.min) + ", finite";
  if (high) return std::string(l.maxOpen ? "< " : "≤ ") + Number(l.max) + ", finite";
  return "finite";
}

std::string Accepted(const Item& item, const std::string& fallback) { return item.accepted ? item.accepted : fallback; }

// One table row per item, with its offset while the offsets are fixed.
class DocRows {
 public:
  explicit DocRows(std::string& out) : out_(out) {}

  // These methods are the interface the item lists call; a list that uses another kind of item
  // needs a method for it here before it builds.
  void Integer(std::int32_t, const Item& item) { Row(4, "i32", item, Accepted(item, "")); }
  void Number(float, const Item& item) { Row(4, "f32", item, Accepted(item, LimitsText(item.limits))); }
  void Vector(const Vector3D&, const Item& item) { Row(12, "3 f32", item, Accepted(item, LimitsText(item.limits))); }
  void RandomVector(const Effekseer::RandomVector&, const Item& item) {
    Row(24, "2 × 3 f32", item, Accepted(item, LimitsText(item.limits)));
  }
  void Colour(const Color&, const Item& item) { Row(4, "4 × u8", item, ""); }
  template <class E>
  void Choice(E, const char* const* names, std::uint8_t count, const Item& item) {
    std::string what = item.what;
    // Three names a, b, c append ": 0 a, 1 b, 2 c", and the accepted column then says 0–2.
    for (std::uint8_t i = 0; i < count; ++i) what += (i ? ", " : ": ") + std::to_string(i) + " " + names[i];
    // The temporary item points into the local string, which is fine because Row copies the text
    // before it returns.
    Row(1, "u8", {what.c_str()}, "0–" + std::to_string(count - 1));
  }
  void Flag(bool, const Item& item) { Row(1, "u8", item, "0–1"); }
  // Two booleans share one byte, hence four possible values.
  void Flags(bool, bool, const Item& item) { Row(1, "u8", item, "0–3"); }
  void Whole(std::uint16_t, std::uint16_t min, std::uint16_t max, const Item& item) {
    Row(2, "u16", item, Accepted(item, std::to_string(min) + " to " + std::to_string(max)));
  }
  void Reserved(int bytes) { Row(bytes, std::to_string(bytes) + " × u8", {"reserved, written 0, ignored"}, ""); }
  void Text(const std::string&, const Item& item, Refusal) { Row(-1, "u16 + bytes", item, Accepted(item, "")); }
  // A curve is four fixed bytes (count, smooth, two reserved) followed by the keys. Their number
  // varies, so the last row passes -1 and the offsets end there.
  template <class Key>
  void Keys(const std::vector<Key>&, bool, const Item& item) {
    Row(1, "u8", {"key count"}, "1 to " + std::to_string(kMaxCurveKeys));
    Row(1, "u8", {"smooth: 0 linear between two keys, 1 smoothstep-eased"}, "0–1");
    Reserved(2);
    const bool colour = std::is_same<Key, ColorKey>::value;
    const std::string value = colour ? "4 × u8 RGBA" : "f32";
    Row(-1, "count × (f32, value)", {("key: position t, then its value, " + value).c_str(), item.quantity},
        "t in [0, 1], not decreasing" + (colour ? std::string() : "; value " + LimitsText(item.limits)));
  }

 private:
  void Row(int bytes, const std::string& type, const Item& item, const std::string& accepted) {
    const std::string unit = InfoOf(item.quantity).words;
    out_ += "| " + (at_ >= 0 ? std::to_string(at_) : std::string("…")) + " | " + type + " | " + item.what +
            (unit.empty() ? "" : " (" + unit + ")") + " | " + accepted + " |\n";
    // A row of 4 bytes at 0 puts the next at 4. After a row of unknown length at_ becomes -1 and
    // stays so, and the rows that follow show "…".
    at_ = at_ >= 0 && bytes >= 0 ? at_ + bytes : -1;
  }
  // Belongs to the caller and must outlive the visitor.
  std::string& out_;
  int at_ = 0;
};

// A feature's section has items (a bit alone has none).
bool HasItems(Refusal refusal) {
  const NodeData node;
  bool has = false;
  items::ForEachFeature(node, [&](NodeFeature, const FeatureInfo& info, const auto& member, auto section) {
    // Leaves just this call of the lambda; the walk goes on to the next feature.
    if (OutOfRange(info.bit) != refusal) return;
    std::string rows;
    DocRows doc(rows);
    decltype(section)::Items(doc, member, info.item);
    has = !rows.empty();
  });
  return has;
}

const char* kTableHead = "| offset | type | field | accepted |\n|---|---|---|---|\n";

}  // namespace

std::string BinaryReferenceText() {
  std::string out = "### Node record\n\n";
  out += kTableHead;
  const NodeData node;
  DocRows record(out);
  items::RecordItems(record, node);

  out += "\n### Feature bits\n\n";
  out += "| bit | feature | needs version | read at | section | what |\n|---|---|---|---|---|---|\n";
  items::ForEachFeature(node, [&](NodeFeature, const FeatureInfo& info, const auto& member, auto section) {
    std::string rows;
    DocRows count(rows);
    // Run only to learn whether the section has rows; the text itself is made again below.
    decltype(section)::Items(count, member, info.item);
    out += "| " + std::to_string(info.bit) + " | " + info.words + " | " + std::to_string(info.version) + " | " +
           kStageWords[static_cast<int>(info.stage)] + " | " + (rows.empty() ? "none" : "below") + " | " +
           info.item.what + " |\n";
  });
  out += "\nA reader refuses a bit it has no row for: the file needs a newer Lumenfall.\n";

  // A new DocRows for each section starts at 0, so the offsets count from the section's start and
  // not from the record's.
  items::ForEachFeature(node, [&](NodeFeature, const FeatureInfo& info, const auto& member, auto section) {
    std::string rows;
    DocRows doc(rows);
    decltype(section)::Items(doc, member, info.item);
    if (rows.empty()) return;
    out += "\n#### Bit " + std::to_string(info.bit) + ": " + info.words + "\n\n" + kTableHead + rows;
  });

  out += "\n### Refusals\n\n| reason | when |\n|---|---|\n";
  for (int r = 1; r < static_cast<int>(Refusal::Count); ++r) {
    const Refusal refusal = static_cast<Refusal>(r);
    ReadError sample;
    sample.refusal = refusal;
    std::string text = sample.Text();
    // These edits go by position (the first nine characters, the last three), so they depend on
    // the wording of ReadError::Text and must change along with it.
    if (refusal == Refusal::UnknownVersion || refusal == Refusal::NewerVersion) text.replace(0, 9, "version N");
    if (refusal == Refusal::FeatureNewerThanFile) text.replace(text.size() - 3, 3, "(V)");
    if (refusal >= Refusal::FeatureOutOfRange && !HasItems(refusal)) continue;  // a bit alone is never out of range
    // This test and the one above compare enumerators by order, so a new Refusal has to be placed
    // in the matching part of the enumeration.
    const bool aboutNode = refusal >= Refusal::NodeTruncated && refusal != Refusal::BytesAfterLastNode;
    out += "| `" + std::string(aboutNode ? "node i: " : "") + text + "` | " + InfoOf(refusal).when + " |\n";
  }
  return out;
}

}  // namespace effect_compiler
