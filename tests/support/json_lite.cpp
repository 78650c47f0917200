#include "support/json_lite.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zephol::test {

namespace {

struct Reader {
  const std::string& s;
  size_t at = 0;

  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) ++at;
  }
  bool literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (s.compare(at, n, word) != 0) return false;
    at += n;
    return true;
  }
  static void put_utf8(unsigned c, std::string* out) {
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  bool hex4(unsigned* c) {
    if (at + 4 > s.size()) return false;
    char digits[5] = {s[at], s[at + 1], s[at + 2], s[at + 3], 0};
    char* end = nullptr;
    *c = static_cast<unsigned>(std::strtoul(digits, &end, 16));
    at += 4;
    return end == digits + 4;
  }
  bool string(std::string* out) {
    if (at >= s.size() || s[at] != '"') return false;
    ++at;
    while (at < s.size() && s[at] != '"') {
      char ch = s[at++];
      if (ch != '\\') {
        out->push_back(ch);
        continue;
      }
      if (at >= s.size()) return false;
      char e = s[at++];
      unsigned c = 0;
      switch (e) {
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 'r': out->push_back('\r'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'u': {
          if (!hex4(&c)) return false;
          if (c >= 0xD800 && c < 0xDC00 && s.compare(at, 2, "\\u") == 0) {
            size_t back = at;
            unsigned low = 0;
            at += 2;
            if (hex4(&low) && low >= 0xDC00 && low < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            else at = back;
          }
          put_utf8(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c, out);
          break;
        }
        default: out->push_back(e); break;
      }
    }
    if (at >= s.size()) return false;
    ++at;
    return true;
  }
  bool value(JsonValue* v) {
    blanks();
    if (at >= s.size()) return false;
    char c = s[at];
    if (c == '"') return v->kind = JsonValue::string, string(&v->text);
    if (c == '[') {
      v->kind = JsonValue::array;
      ++at;
      blanks();
      if (at < s.size() && s[at] == ']') return ++at, true;
      for (;;) {
        v->items.emplace_back();
        if (!value(&v->items.back())) return false;
        blanks();
        if (at < s.size() && s[at] == ',') { ++at; continue; }
        if (at < s.size() && s[at] == ']') return ++at, true;
        return false;
      }
    }
    if (c == '{') {
      v->kind = JsonValue::object;
      ++at;
      blanks();
      if (at < s.size() && s[at] == '}') return ++at, true;
      for (;;) {
        blanks();
        std::string name;
        if (!string(&name)) return false;
        blanks();
        if (at >= s.size() || s[at++] != ':') return false;
        auto member = std::make_shared<JsonValue>();
        if (!value(member.get())) return false;
        v->members[name] = member;
        blanks();
        if (at < s.size() && s[at] == ',') { ++at; continue; }
        if (at < s.size() && s[at] == '}') return ++at, true;
        return false;
      }
    }
    if (literal("true")) return v->kind = JsonValue::boolean, v->flag = true, true;
    if (literal("false")) return v->kind = JsonValue::boolean, true;
    if (literal("null")) return v->kind = JsonValue::null, true;
    if (literal("NaN") || literal("Infinity") || literal("-Infinity")) return v->kind = JsonValue::number, true;
    size_t start = at;
    while (at < s.size() && std::string("+-.eE0123456789").find(s[at]) != std::string::npos) ++at;
    if (at == start) return false;
    v->kind = JsonValue::number;
    v->text = s.substr(start, at - start);
    return true;
  }
};

}  // namespace

const JsonValue* JsonValue::member(const std::string& name) const {
  auto it = members.find(name);
  return it == members.end() ? nullptr : it->second.get();
}

bool parseJson(const std::string& text, JsonValue* out) {
  Reader r{text};
  if (!r.value(out)) return false;
  r.blanks();
  return r.at == text.size();
}

bool loadJson(const std::string& path, JsonValue* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  return parseJson(all.str(), out);
}

}  // namespace zephol::test
