// A minimal JSON reader for the test vectors: numbers, strings, arrays,
// objects, true/false/null. Enough for the single-step processor tests.
#pragma once
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Turns one JSON text into a tree of JsonValue by recursive descent. JsonReader::parse calls
// value, which picks a case from the next non-blank character and calls itself to fill array items
// and object members in place. The methods share one cursor, p_, that only moves forward. When
// parse returns false the tree may be half filled, so callers check the result before using find
// or as_int.
struct JsonValue {
  enum Kind { NUL, NUMBER, STRING, ARRAY, OBJECT, BOOL } kind = NUL;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // Returns the first match, so an earlier duplicate key wins; nullptr means the key is absent.
  const JsonValue *find(const char *key) const {
    for (const auto &m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
  long as_int() const { return (long)number; }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string &text) : s_(text), p_(0) {}
  bool parse(JsonValue &out) {
    bool ok = value(out);
    skip();
    // Anything left after the value and trailing blanks fails, so "1 2" is refused.
    return ok && p_ == s_.size();
  }

 private:
  // Held by reference: the string must outlive the reader.
  const std::string &s_;
  size_t p_;
  void skip() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) p_++;
  }
  bool string(std::string &out) {
    if (s_[p_] != '"') return false;
    p_++;
    while (p_ < s_.size() && s_[p_] != '"') {
      if (s_[p_] == '\\' && p_ + 1 < s_.size()) p_++;
      out += s_[p_++];
    }
    if (p_ >= s_.size()) return false;
    p_++;
    return true;
  }
  bool value(JsonValue &out) {
    skip();
    if (p_ >= s_.size()) return false;
    char c = s_[p_];
    if (c == '{') {
      out.kind = JsonValue::OBJECT;
      p_++;
      skip();
      // At the end of the text s_[p_] yields the terminating NUL, so truncated input matches no
      // case and fails.
      if (s_[p_] == '}') { p_++; return true; }
      for (;;) {
        skip();
        std::string key;
        if (!string(key)) return false;
        skip();
        if (s_[p_++] != ':') return false;
        out.members.emplace_back(key, JsonValue());
        if (!value(out.members.back().second)) return false;
        skip();
        if (s_[p_] == ',') { p_++; continue; }
        if (s_[p_] == '}') { p_++; return true; }
        return false;
      }
    }
    if (c == '[') {
      out.kind = JsonValue::ARRAY;
      p_++;
      skip();
      if (s_[p_] == ']') { p_++; return true; }
      for (;;) {
        out.items.emplace_back();
        if (!value(out.items.back())) return false;
        skip();
        if (s_[p_] == ',') { p_++; continue; }
        if (s_[p_] == ']') { p_++; return true; }
        return false;
      }
    }
    if (c == '"') {
      out.kind = JsonValue::STRING;
      return string(out.text);
    }
    if (s_.compare(p_, 4, "true") == 0) { out.kind = JsonValue::BOOL; out.number = 1; p_ += 4; return true; }
    if (s_.compare(p_, 5, "false") == 0) { out.kind = JsonValue::BOOL; p_ += 5; return true; }
    if (s_.compare(p_, 4, "null") == 0) { p_ += 4; return true; }
    char *end = nullptr;
    out.number = std::strtod(s_.c_str() + p_, &end);
    // strtod that consumes nothing leaves end at the start, which refuses stray text, including
    // the ']' after a trailing comma.
    if (end == s_.c_str() + p_) return false;
    out.kind = JsonValue::NUMBER;
    p_ = (size_t)(end - s_.c_str());
    return true;
  }
};
