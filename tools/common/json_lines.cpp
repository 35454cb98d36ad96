#include "json_lines.h"

#include <cctype>
#include <iterator>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace tools {
namespace {

// Reads the text one character at a time for the parser and counts what it has
// consumed, so that each SAX callback knows how far the parser has come.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (consumed_) ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  std::size_t* consumed_;
};

// Line (1-based) of the byte at offset, counting forward from the last answer:
// the parser only ever moves forward.
class LineCounter {
 public:
  explicit LineCounter(const std::string& text) : text_(text) {}
  int LineAt(std::size_t offset) {
    if (offset > text_.size()) offset = text_.size();
    if (offset < counted_) {
      counted_ = 0;
      line_ = 1;
    }
    for (; counted_ < offset; ++counted_)
      if (text_[counted_] == '\n') ++line_;
    return line_;
  }
  int ColumnAt(std::size_t offset) const {
    if (offset > text_.size()) offset = text_.size();
    std::size_t start = text_.rfind('\n', offset == 0 ? 0 : offset - 1);
    if (offset == 0 || start == std::string::npos) return static_cast<int>(offset) + 1;
    return static_cast<int>(offset - start);
  }

 private:
  const std::string& text_;
  std::size_t counted_ = 0;
  int line_ = 1;
};

// Strips nlohmann's "[json.exception.parse_error.101] parse error at line 1, column 2: "
// so that the message reads as the player's own.
std::string PlainParseMessage(const std::string& what) {
  std::string message = what;
  std::size_t bracket = message.find("] ");
  if (message.rfind("[json.exception", 0) == 0 && bracket != std::string::npos) message = message.substr(bracket + 2);
  std::size_t colon = message.find(": ");
  if (message.rfind("parse error", 0) == 0 && colon != std::string::npos) message = message.substr(colon + 2);
  return message;
}

}  // namespace

class LineRecorder : public nlohmann::json_sax<nlohmann::json> {
 public:
  LineRecorder(JsonLines& out, const std::string& text, const std::size_t& consumed)
      : out_(out), lines_(text), consumed_(consumed) {}

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }

  bool start_object(std::size_t) override {
    if (!Value()) return false;
    levels_.push_back(Level{false, 0, pointer_.size(), {}});
    return true;
  }
  bool key(string_t& name) override {
    Level& level = levels_.back();
    Enter(JsonLines::Child("", name));
    if (!level.keys.insert(name).second) {
      Fail(CurrentLine(), "the key \"" + name + "\" appears twice in this object");
      return false;
    }
    Record();
    return true;
  }
  bool end_object() override { return Leave(); }
  bool start_array(std::size_t) override {
    if (!Value()) return false;
    levels_.push_back(Level{true, 0, pointer_.size(), {}});
    return true;
  }
  bool end_array() override { return Leave(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
    // position counts from 1 and points at the character that made no sense.
    std::size_t offset = position == 0 ? 0 : position - 1;
    Fail(lines_.LineAt(offset), PlainParseMessage(error.what()));
    out_.problem_.column = lines_.ColumnAt(offset);
    return false;
  }

 private:
  struct Level {
    bool array;
    std::size_t next;
    std::size_t base;  // length of the container's own pointer
    std::set<std::string> keys;
  };

  // Values nested deeper than this are not recorded (LineOf answers with their
  // nearest recorded ancestor): each record holds its whole pointer, and a value
  // nested 100,000 deep would otherwise cost gigabytes.
  static constexpr std::size_t kRecordedDepth = 1024;

  // The parser calls back right after the last character of a token (a number
  // may have read one more character as its end): the token's own line is the
  // line of the character before the count.
  int CurrentLine() { return lines_.LineAt(consumed_ == 0 ? 0 : consumed_ - 1); }

  // The current pointer becomes the container's own plus one escaped token.
  void Enter(const std::string& slashToken) {
    pointer_.resize(levels_.back().base);
    pointer_ += slashToken;
  }
  void Record() {
    if (levels_.size() <= kRecordedDepth) out_.lines_[pointer_] = CurrentLine();
  }

  bool Value() {
    if (!levels_.empty() && levels_.back().array) {
      Enter("/" + std::to_string(levels_.back().next++));
      Record();
    } else if (levels_.empty()) {
      out_.lines_[""] = CurrentLine();
    }
    return true;
  }
  bool Leave() {
    pointer_.resize(levels_.back().base);
    levels_.pop_back();
    return true;
  }
  void Fail(int line, const std::string& message) {
    out_.problem_.line = line;
    out_.problem_.column = 0;
    out_.problem_.pointer = pointer_;
    out_.problem_.message = message;
  }

  JsonLines& out_;
  LineCounter lines_;
  const std::size_t& consumed_;
  std::vector<Level> levels_;
  std::string pointer_;  // of the value being read
};

bool JsonLines::Scan(const std::string& text, bool allowComments) {
  lines_.clear();
  problem_ = JsonProblem{};
  std::size_t consumed = 0;
  LineRecorder recorder(*this, text, consumed);
  CountingIterator first(text.data(), &consumed);
  CountingIterator last(text.data() + text.size(), nullptr);
  return nlohmann::json::sax_parse(first, last, &recorder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, allowComments);
}

int JsonLines::LineOf(const std::string& pointer) const {
  std::string at = pointer;
  for (;;) {
    auto found = lines_.find(at);
    if (found != lines_.end()) return found->second;
    if (at.empty()) return 0;
    at.erase(at.rfind('/'));
  }
}

std::string JsonLines::Child(const std::string& pointer, const std::string& token) {
  std::string escaped;
  for (char c : token) {
    if (c == '~')
      escaped += "~0";
    else if (c == '/')
      escaped += "~1";
    else
      escaped += c;
  }
  return pointer + "/" + escaped;
}

std::string JsonLines::Child(const std::string& pointer, std::size_t index) {
  return pointer + "/" + std::to_string(index);
}

std::string FieldName(const std::string& pointer) {
  if (pointer.empty()) return "(document)";
  std::string name;
  std::size_t at = 1;
  while (at <= pointer.size()) {
    std::size_t end = pointer.find('/', at);
    if (end == std::string::npos) end = pointer.size();
    std::string token = pointer.substr(at, end - at);
    std::string plain;
    for (std::size_t i = 0; i < token.size(); ++i) {
      if (token[i] == '~' && i + 1 < token.size()) {
        plain += token[i + 1] == '1' ? '/' : '~';
        ++i;
      } else {
        plain += token[i];
      }
    }
    bool index = !plain.empty() && plain.find_first_not_of("0123456789") == std::string::npos;
    if (index)
      name += "[" + plain + "]";
    else
      name += (name.empty() ? "" : ".") + plain;
    at = end + 1;
  }
  return name;
}

std::string SyntaxHint(const std::string& message) {
  if (message.find("forbidden character after backslash") != std::string::npos)
    return " (in JSON text a single backslash starts an escape: write a Windows path with / as "
           "\"textures/spark.png\", or double each backslash: \"textures\\\\spark.png\")";
  // nlohmann says what it read last as: last read: '<text>'
  const std::string read = "last read: '";
  std::size_t from = message.find(read);
  if (from != std::string::npos) {
    from += read.size();
    std::size_t to = message.find("'; ", from);
    if (to == std::string::npos) to = message.rfind('\'');
    if (to != std::string::npos && to > from && message.substr(from, to - from).find('\'') != std::string::npos)
      return " (JSON text quotes names and strings with double quotes (\"), not single ones ('))";
  }
  bool valueStarts = message.find("unexpected '{'") != std::string::npos ||
                     message.find("unexpected '['") != std::string::npos ||
                     message.find("literal;") != std::string::npos;
  bool closeExpected =
      message.find("expected ']'") != std::string::npos || message.find("expected '}'") != std::string::npos;
  if (valueStarts && closeExpected) return " (a comma missing before it?)";
  bool closes =
      message.find("unexpected ']'") != std::string::npos || message.find("unexpected '}'") != std::string::npos;
  if (closes && message.find("expected '[', '{', or a literal") != std::string::npos)
    return " (a comma with nothing after it?)";
  if (closes && message.find("expected string literal") != std::string::npos)
    return " (a comma with nothing after it?)";
  return "";
}

}  // namespace tools
