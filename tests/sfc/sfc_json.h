// A minimal JSON reader for the processor vector files: objects, arrays,
// numbers, strings, true, false and null, read into one tree.
#pragma once
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Turns JSON text into a tree of nodes by recursive descent. One cursor runs forward through the
// text; value() looks at the next character, picks the kind of node and calls itself for nested
// members and items. The caller parses into a fresh node, since text, items and members are
// appended to and not cleared, and then looks values up by key. After a failed parse the tree may
// be partly filled.
struct SfcJson {
  enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
  double number = 0;
  std::string text;
  std::vector<SfcJson> items;                             // arrays
  std::vector<std::pair<std::string, SfcJson>> members;   // objects, in file order

  // The first member wins when a key occurs twice. The pointer leads into this tree, so it must
  // not outlive it.
  const SfcJson *get(const char *key) const {
    for (const auto &member : members)
      if (member.first == key) return &member.second;
    return nullptr;
  }
  // A missing key or a value of another kind gives the fallback. A fraction is cut towards zero,
  // so 2.9 gives 2.
  long long integer(const char *key, long long fallback = 0) const {
    const SfcJson *value = get(key);
    return value && value->kind == NUMBER ? (long long)value->number : fallback;
  }
};

class SfcJsonParser {
 public:
  explicit SfcJsonParser(const std::string &source) : s_(source) {}

  // False on any syntax error.
  bool parse(SfcJson &out) {
    if (!value(out)) return false;
    skip();
    return at_ == s_.size();
  }

 private:
  // Held by reference: the source string must outlive the parser.
  const std::string &s_;
  size_t at_ = 0;

  void skip() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) at_++;
  }
  bool literal(const char *word) {
    size_t n = std::char_traits<char>::length(word);
    // Near the end compare() sees fewer than n characters and reports a difference. The cursor
    // moves only on a match.
    if (s_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }
  bool string(std::string &out) {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    at_++;
    while (at_ < s_.size() && s_[at_] != '"') {
      char c = s_[at_++];
      if (c == '\\') {
        if (at_ >= s_.size()) return false;
        char e = s_[at_++];
        if (e == 'n') c = '\n';
        else if (e == 't') c = '\t';
        else if (e == 'u') {
          if (at_ + 4 > s_.size()) return false;
          c = (char)std::strtol(s_.substr(at_, 4).c_str(), nullptr, 16);
          at_ += 4;
        } else c = e;
      }
      out.push_back(c);
    }
    if (at_ >= s_.size()) return false;
    at_++;
    return true;
  }
  bool value(SfcJson &out) {
    skip();
    if (at_ >= s_.size()) return false;
    char c = s_[at_];
    if (c == '{') {
      out.kind = SfcJson::OBJECT;
      at_++;
      skip();
      // The loop below demands a member, so the empty object is settled here. For the same reason
      // a comma just before the closing brace fails.
      if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
      for (;;) {
        skip();
        std::pair<std::string, SfcJson> member;
        if (!string(member.first)) return false;
        skip();
        if (at_ >= s_.size() || s_[at_] != ':') return false;
        at_++;
        if (!value(member.second)) return false;
        out.members.push_back(std::move(member));
        skip();
        if (at_ < s_.size() && s_[at_] == ',') { at_++; continue; }
        if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
        return false;
      }
    }
    if (c == '[') {
      out.kind = SfcJson::ARRAY;
      at_++;
      skip();
      if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
      for (;;) {
        out.items.emplace_back();
        if (!value(out.items.back())) return false;
        skip();
        if (at_ < s_.size() && s_[at_] == ',') { at_++; continue; }
        if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
        return false;
      }
    }
    if (c == '"') {
      out.kind = SfcJson::STRING;
      return string(out.text);
    }
    if (literal("true")) { out.kind = SfcJson::BOOL; out.number = 1; return true; }
    if (literal("false")) { out.kind = SfcJson::BOOL; return true; }
    if (literal("null")) { out.kind = SfcJson::NUL; return true; }
    // The zero byte after c_str() stops strtod at the end of the text. If nothing was consumed, no
    // value starts here.
    const char *start = s_.c_str() + at_;
    char *end = nullptr;
    out.number = std::strtod(start, &end);
    if (end == start) return false;
    out.kind = SfcJson::NUMBER;
    at_ += (size_t)(end - start);
    return true;
  }
};
