#include "suggest.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace tools {

namespace {
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      bool same =
          std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// True when the shorter of the two, at least three letters, begins the longer, case aside.
bool Begins(const std::string& word, const std::string& candidate) {
  const std::string& a = word.size() <= candidate.size() ? word : candidate;
  const std::string& b = word.size() <= candidate.size() ? candidate : word;
  if (a.size() < 3 || a.size() == b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

std::string Nearest(const std::string& word, const std::vector<std::string>& candidates) {
  // Other particle tools' names for a field of ours.
  static const std::pair<const char*, const char*> kOtherNames[] = {
      {"gravity", "acceleration"}, {"force", "acceleration"}, {"lifetime", "life"},        {"lifespan", "life"},
      {"size", "scale"},           {"opacity", "alpha"},      {"angular_velocity", "spin"}};
  std::string lower = word;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [other, ours] : kOtherNames)
    if (lower == other && std::find(candidates.begin(), candidates.end(), ours) != candidates.end()) return ours;
  // A word cut short or run on (an ink "add" for "additive", "LoadEffect" for
  // "LoadEffectPool") is what it begins or what begins it, before any spelling that
  // is as near by edits: the nearest in length.
  auto apart = [&word](const std::string& other) {
    return other.size() > word.size() ? other.size() - word.size() : word.size() - other.size();
  };
  std::string begun;
  for (const std::string& candidate : candidates)
    if (Begins(word, candidate) && (begun.empty() || apart(candidate) < apart(begun))) begun = candidate;
  if (!begun.empty()) return begun;
  std::string best;
  std::size_t bestDistance = std::max<std::size_t>(2, word.size() / 3) + 1;
  for (const std::string& candidate : candidates) {
    std::size_t d = Distance(word, candidate);
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  return best;
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
  std::string nearest = Nearest(word, candidates);
  return nearest.empty() ? std::string() : ", did you mean \"" + nearest + "\"?";
}

std::string QuotedList(const std::vector<std::string>& items) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) list += i + 1 == items.size() ? " and " : ", ";
    list += "\"" + items[i] + "\"";
  }
  return list;
}

}  // namespace tools
