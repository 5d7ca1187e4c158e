// A small JSON reader for the processor test vectors: numbers, strings,
// arrays, objects, true / false / null, read into one tree. Enough for the
// vector files, nothing more.
#pragma once
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Reads JSON text by recursive descent into a tree of values. JsonReader keeps one position in the
// text, and each of its steps moves that position past what it accepted; a false from any step
// ends the whole parse. Objects and arrays call back into the value step for their contents. Parse
// into a fresh JsonValue, because items and members are appended and not cleared first. Lookups go
// through the finished tree and need no reader.
struct JsonValue {
  enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  const JsonValue *find(const char *key) const {
    // Members keep the order of the text, duplicates included, so the first of two equal keys is
    // the one found.
    for (const auto &member : members)
      if (member.first == key) return &member.second;
    return nullptr;
  }
  const JsonValue &operator[](const char *key) const {
    // A missing key gives this shared NUL value, so chained lookups such as v["a"]["b"] need no
    // check in between.
    static const JsonValue none;
    const JsonValue *value = find(key);
    return value ? *value : none;
  }
  const JsonValue *get(const char *key) const { return find(key); }
  long long integer() const { return (long long)number; }
  long long as_int() const { return (long long)number; }
  // The number under key, or fallback when it is missing or not a number.
  long long integer(const char *key, long long fallback = 0) const {
    const JsonValue *value = find(key);
    // Only a NUMBER counts here: true yields the fallback, although integer() without a key
    // returns 1 for it.
    return value && value->kind == NUMBER ? (long long)value->number : fallback;
  }
};

class JsonReader {
 public:
  // Only a reference is kept, so the string must outlive the reader; a temporary would be gone
  // before parse runs.
  explicit JsonReader(const std::string &text) : text_(text) {}
  // False on malformed input.
  bool parse(JsonValue &out) {
    bool ok = value(out);
    skip();
    // Anything but white space after the first value fails, so "1 2" is refused.
    return ok && at_ == text_.size();
  }

 private:
  const std::string &text_;
  size_t at_ = 0;

  void skip() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      at_++;
  }
  bool literal(const char *word) {
    size_t n = std::char_traits<char>::length(word);
    // compare stops at the end of the text, so a cut-off "tr" simply differs from "true". The
    // position moves only on a match.
    if (text_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }
  bool string(std::string &out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    at_++;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c == '\\' && at_ < text_.size()) {
        char e = text_[at_++];
        c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
        if (e == 'u') {
          at_ += 4;
          c = '?';
        }
      }
      out.push_back(c);
    }
    if (at_ >= text_.size()) return false;
    at_++;
    return true;
  }
  bool value(JsonValue &out) {
    skip();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '{') {
      out.kind = JsonValue::OBJECT;
      at_++;
      skip();
      // Only an empty object may close here. After a comma the loop demands another key, so
      // {"a":1,} fails.
      if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
      for (;;) {
        skip();
        std::pair<std::string, JsonValue> member;
        if (!string(member.first)) return false;
        skip();
        if (at_ >= text_.size() || text_[at_++] != ':') return false;
        if (!value(member.second)) return false;
        out.members.push_back(std::move(member));
        skip();
        if (at_ < text_.size() && text_[at_] == ',') {
          at_++;
          continue;
        }
        return at_ < text_.size() && text_[at_++] == '}';
      }
    }
    if (c == '[') {
      out.kind = JsonValue::ARRAY;
      at_++;
      skip();
      if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
      for (;;) {
        // The element is added first and filled in place; nested values grow their own lists, so
        // the reference to it stays valid.
        out.items.emplace_back();
        if (!value(out.items.back())) return false;
        skip();
        if (at_ < text_.size() && text_[at_] == ',') {
          at_++;
          continue;
        }
        return at_ < text_.size() && text_[at_++] == ']';
      }
    }
    if (c == '"') {
      out.kind = JsonValue::STRING;
      return string(out.text);
    }
    if (literal("true")) return out.kind = JsonValue::BOOL, out.number = 1, true;
    if (literal("false")) return out.kind = JsonValue::BOOL, true;
    if (literal("null")) return out.kind = JsonValue::NUL, true;
    const char *start = text_.c_str() + at_;
    char *end = nullptr;
    out.number = std::strtod(start, &end);
    // strtod took nothing, so no value starts here. This also refuses the "]" after a trailing
    // comma in an array.
    if (end == start) return false;
    out.kind = JsonValue::NUMBER;
    at_ += (size_t)(end - start);
    return true;
  }
};
