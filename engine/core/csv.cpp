#include "engine/core/csv.h"

#include "engine/core/codepage.h"
#include "engine/core/context.h"
#include "engine/core/field_value.h"
#include "engine/core/memo.h"

namespace zephol::engine {


std::string dbCSVfield(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string dbCSVhex(const char* bytes, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

int dbCSVvalue(DBFFIELD* f, DBUCODEPAGE* cp, std::string* out) {
  std::string text;
  switch (dbFvalue(f, &text)) {
    case FieldKind::binary:
      *out = dbCSVhex(text.data(), text.size());
      return 0;
    case FieldKind::memo: {
      if (f->type != 'M') break;
      int rc = dbMread(f->memo);
      if (rc < 0) return rc;
      if (rc != r_not_found) text.assign(f->memo->text, f->memo->length);
      // A picture or an object is binary data: never converted.
      if (rc == 0 && dbMis_binary(f->memo->type)) {
        *out = "\\x" + dbCSVhex(text.data(), text.size());
        for (char& c : *out)
          if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        return 0;
      }
      break;
    }
    case FieldKind::text:
      break;
    default:
      // Numbers, dates and logicals are ASCII in every code page.
      *out = text;
      return 0;
  }
  *out = cp ? dbUcodepage_utf8(cp, text.data(), text.size()) : dbUcp1252_utf8(text.data(), text.size());
  return 0;
}

}  // namespace zephol::engine
