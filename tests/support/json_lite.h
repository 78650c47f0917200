// A small JSON reader for what other readers wrote about a table: objects,
// arrays, strings (escapes decoded to UTF-8; a lone surrogate becomes U+FFFD),
// numbers kept as their text, true, false and null.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zephol::test {

struct JsonValue {
  enum Kind { null, boolean, number, string, array, object } kind = null;
  bool flag = false;                                       // boolean
  std::string text;                                        // string, or a number's text
  std::vector<JsonValue> items;                            // array
  std::map<std::string, std::shared_ptr<JsonValue>> members;  // object

  // The member `name` of an object, or null when there is none.
  const JsonValue* member(const std::string& name) const;
};

// Parses a whole JSON text; false when it is not one.
bool parseJson(const std::string& text, JsonValue* out);
// Reads and parses a file; false when it cannot be read or parsed.
bool loadJson(const std::string& path, JsonValue* out);

}  // namespace zephol::test
