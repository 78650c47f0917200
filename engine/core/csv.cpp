#include "engine/core/csv.h"

#include "engine/core/codepage.h"
#include "engine/core/context.h"
#include "engine/core/memo.h"

namespace zephol::engine {

namespace {

std::string trimmed(const char* p, size_t n, bool leading) {
  size_t b = 0, e = n;
  if (leading)
    while (b < e && p[b] == ' ') ++b;
  while (e > b && p[e - 1] == ' ') --e;
  return std::string(p + b, e - b);
}

}  // namespace

std::string dbCSVfield(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

int dbCSVvalue(DBFFIELD* f, std::string* out) {
  const char* p = dbFptr(f);
  std::string text;
  switch (f->type) {
    case 'N':
    case 'F':
      text = trimmed(p, f->length, true);
      break;
    case 'D': {
      // A date is eight digits that name a day; the parts are cut from those
      // bytes. Anything else is written as stored (without its blanks).
      if (f->length == 8 && dbAis_date(p))
        text = std::string(p, 4) + "-" + std::string(p + 4, 2) + "-" + std::string(p + 6, 2);
      else
        text = trimmed(p, f->length, true);
      break;
    }
    case 'L': {
      char c = f->length ? p[0] : ' ';
      text = c == ' ' || c == '?' ? "" : dbFtrue(f) ? "true" : "false";
      break;
    }
    case 'M': {
      int rc = dbMread(f->memo);
      if (rc < 0) return rc;
      if (rc != r_not_found) text.assign(f->memo->text, f->memo->length);
      break;
    }
    default:
      text = trimmed(p, f->length, false);
      break;
  }
  *out = dbUcp1252_utf8(text.data(), text.size());
  return 0;
}

}  // namespace zephol::engine
