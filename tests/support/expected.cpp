// Line readers of the expected files; see expected.h for the forms.
#include "support/expected.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zephol::test {

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool to_long(const std::string& s, long* out, int base = 10) {
  if (s.empty()) return false;
  char* end = nullptr;
  *out = std::strtol(s.c_str(), &end, base);
  return end && *end == '\0';
}

bool to_int(const std::string& s, int* out, int base = 10) {
  long v;
  if (!to_long(s, &v, base)) return false;
  *out = static_cast<int>(v);
  return true;
}

// "name=value" words of a HEADER line.
bool header_value(const std::vector<std::string>& w, const char* name, std::string* value) {
  std::string prefix = std::string(name) + "=";
  for (const auto& word : w)
    if (starts_with(word, prefix.c_str())) {
      *value = word.substr(prefix.size());
      return true;
    }
  return false;
}

bool parse_header(const std::string& line, ExpectedTable* t) {
  auto w = words(line);
  std::string v;
  if (!header_value(w, "version", &v) || !to_int(v, &t->version, 16)) return false;
  if (!header_value(w, "lastupd", &v)) return false;
  auto date = split(v, '/');
  if (date.size() != 3) return false;
  for (int i = 0; i < 3; ++i)
    if (!to_int(date[i], &t->update[i])) return false;
  if (!header_value(w, "reccount", &v) || !to_long(v, &t->header_count)) return false;
  if (!header_value(w, "hdrlen", &v) || !to_int(v, &t->header_length)) return false;
  if (!header_value(w, "reclen", &v) || !to_int(v, &t->record_length)) return false;
  if (!header_value(w, "byte28", &v) || !to_int(v, &t->byte28, 16)) return false;
  if (!header_value(w, "byte29", &v) || !to_int(v, &t->byte29, 16)) return false;
  return true;
}

bool parse_memo_file(const std::string& line, ExpectedTable* t) {
  auto w = words(line);
  if (w.size() == 2 && w[1] == "none") return true;
  if (w.size() != 6 || w[2] != "MEMOTYPE:" || w[4] != "MEMOBLOCKSIZE:") return false;
  t->memo_file = w[1];
  t->memo_type = w[3];
  return to_int(w[5], &t->memo_block_size);
}

bool parse_field(const std::string& line, ExpectedTable* t) {
  auto w = words(line);
  ExpectedField f;
  int number;
  if (w.size() != 6 || !to_int(w[1], &number) || w[3].size() != 1 || !to_int(w[4], &f.length) ||
      !to_int(w[5], &f.decimals) || number != static_cast<int>(t->fields.size()) + 1)
    return false;
  f.name = w[2];
  f.type = w[3][0];
  t->fields.push_back(f);
  return true;
}

// `length:md5:head`; the head may hold colons of its own.
bool parse_memo(const std::string& text, ExpectedMemo* m) {
  size_t a = text.find(':');
  size_t b = a == std::string::npos ? a : text.find(':', a + 1);
  if (b == std::string::npos) return false;
  long length;
  if (!to_long(text.substr(0, a), &length) || length < 0) return false;
  m->length = static_cast<unsigned long>(length);
  m->md5 = text.substr(a + 1, b - a - 1);
  m->head = text.substr(b + 1);
  return m->md5.size() == 32;
}

bool parse_record(const std::string& line, ExpectedTable* t) {
  auto cols = split(line, '\t');
  size_t n = t->fields.size();
  if (n == 0 || cols.size() < n + 2) return false;
  // A tab inside the last memo's first characters.
  if (cols.size() > n + 2) {
    if (t->fields.back().type != 'M') return false;
    for (size_t i = n + 2; i < cols.size(); ++i) cols[n + 1] += "\t" + cols[i];
    cols.resize(n + 2);
  }
  ExpectedRecord r;
  if (!to_long(cols[0], &r.recno) || cols[1].size() != 1) return false;
  r.flag = cols[1][0];
  r.values.assign(cols.begin() + 2, cols.end());
  r.memos.resize(n);
  for (size_t i = 0; i < n; ++i)
    if (t->fields[i].type == 'M' && !parse_memo(r.values[i], &r.memos[i])) return false;
  t->records.push_back(std::move(r));
  return true;
}

bool parse_key_line(const std::string& line, ExpectedTag* tag) {
  size_t tab = line.find('\t');
  ExpectedKey k;
  if (tab == std::string::npos || !to_long(line.substr(0, tab), &k.recno)) return false;
  k.key = line.substr(tab + 1);
  tag->keys.push_back(std::move(k));
  return true;
}

// The text after "NAME:" and one blank.
std::string rest_after(const std::string& line, const char* prefix) {
  std::string rest = line.substr(std::string(prefix).size());
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

bool parse_tag_line(const std::string& line, ExpectedTag* tag) {
  if (starts_with(line, "KEY:")) {
    tag->key_expr = rest_after(line, "KEY:");
    return true;
  }
  if (starts_with(line, "FOR:")) {
    tag->for_expr = rest_after(line, "FOR:");
    return true;
  }
  auto w = words(line);
  if (starts_with(line, "KEYTYPE:")) {
    return w.size() == 6 && w[1].size() == 1 && w[2] == "KEYSIZE:" && w[4] == "KEYDEC:" &&
           (tag->key_type = w[1][0], to_int(w[3], &tag->key_size)) && to_int(w[5], &tag->key_decimals);
  }
  if (starts_with(line, "UNIQUE:")) {
    if (w.size() != 4 || w[2] != "DESCEND:") return false;
    tag->unique = w[1] == "T";
    tag->descend = w[3] == "T";
    return true;
  }
  if (starts_with(line, "KEYCOUNT:")) return w.size() == 2 && to_long(w[1], &tag->key_count);
  if (!line.empty() && line[0] >= '0' && line[0] <= '9') return parse_key_line(line, tag);
  return true;  // another kind of line
}

bool read_lines(const std::string& path, std::vector<std::string>* lines, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  for (std::string line; std::getline(in, line);) lines->push_back(line);
  return true;
}

void set_error(std::string* error, const std::string& path, size_t line_no, const std::string& line) {
  if (error) *error = path + ":" + std::to_string(line_no) + ": cannot parse: " + line;
}

// One seek line: the file, the tag, then the labelled values, each label
// after two blanks (the text sought and the key may hold single blanks).
bool parse_seek(const std::string& line, ExpectedSeek* s) {
  auto part = [&](const char* label, const char* next, std::string* out) {
    size_t from = line.find(label);
    if (from == std::string::npos) return false;
    from += std::strlen(label);
    size_t to = next ? line.find(next, from) : line.size();
    if (to == std::string::npos) return false;
    *out = line.substr(from, to - from);
    return true;
  };
  auto w = words(line.substr(0, line.find(" SEEK: ")));
  if (w.size() != 2) return false;
  s->file = w[0];
  s->tag = w[1] == "-" ? "" : w[1];
  std::string found, recno, eof, keyno;
  if (!part(" SEEK: ", "  FOUND: ", &s->text) || !part("  FOUND: ", "  RECNO: ", &found) ||
      !part("  RECNO: ", "  EOF: ", &recno) || !part("  EOF: ", "  KEYNO: ", &eof) ||
      !part("  KEYNO: ", "  KEY: ", &keyno))
    return false;
  size_t key_at = line.find("  KEY: ");
  s->key = line.substr(key_at + 7);
  s->found = found == "T";
  s->eof = eof == "T";
  return (found == "T" || found == "F") && (eof == "T" || eof == "F") && to_long(recno, &s->recno) &&
         to_long(keyno, &s->keyno);
}

}  // namespace

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1) out.push_back(s.substr(from, at - from));
  out.push_back(s.substr(from));
  return out;
}


const ExpectedTag* ExpectedIndex::tag(const std::string& name) const {
  for (const auto& t : tags)
    if (t.name == name) return &t;
  return nullptr;
}

bool storedAsShown(const ExpectedField& field, const std::string& stored, const std::string& shown) {
  if (stored == shown) return true;
  bool numeric = field.type == 'N' || field.type == 'F';
  return numeric && stored.size() == shown.size() && stored.find_first_not_of(' ') == std::string::npos &&
         std::strtod(shown.c_str(), nullptr) == 0;
}

std::string expectedPath(const std::string& file) { return std::string(ZEPHOL_FIXTURES) + "/expected/" + file + ".txt"; }

std::optional<ExpectedTable> loadExpectedTable(const std::string& path, std::string* error) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines, error)) return std::nullopt;
  ExpectedTable t;
  bool have_header = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    bool ok = true;
    if (starts_with(line, "HEADER:")) ok = have_header = parse_header(line, &t);
    else if (starts_with(line, "RECCOUNT:")) {
      auto w = words(line);
      ok = w.size() == 2 && to_long(w[1], &t.record_count);
    } else if (starts_with(line, "MEMOFILE:")) ok = parse_memo_file(line, &t);
    else if (starts_with(line, "FIELD:")) ok = parse_field(line, &t);
    else if (!line.empty() && line[0] >= '0' && line[0] <= '9') ok = parse_record(line, &t);
    if (!ok) {
      set_error(error, path, i + 1, line);
      return std::nullopt;
    }
  }
  if (!have_header) {
    if (error) *error = path + ": no HEADER line";
    return std::nullopt;
  }
  return t;
}

std::optional<ExpectedIndex> loadExpectedIndex(const std::string& path, std::string* error) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines, error)) return std::nullopt;
  ExpectedIndex index;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    bool ok;
    if (starts_with(line, "TAG:")) {
      index.tags.emplace_back();
      index.tags.back().name = rest_after(line, "TAG:");
      ok = true;
    } else {
      ok = index.tags.empty() ? line.empty() : parse_tag_line(line, &index.tags.back());
    }
    if (!ok) {
      set_error(error, path, i + 1, line);
      return std::nullopt;
    }
  }
  return index;
}

std::optional<std::vector<ExpectedSeek>> loadExpectedSeeks(const std::string& path, std::string* error) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines, error)) return std::nullopt;
  std::vector<ExpectedSeek> seeks;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    ExpectedSeek s;
    if (!parse_seek(lines[i], &s)) {
      set_error(error, path, i + 1, lines[i]);
      return std::nullopt;
    }
    seeks.push_back(s);
  }
  return seeks;
}

ExpectedTag expectedTag(const std::string& file, const std::string& tag) {
  std::string error;
  auto expected = loadExpectedIndex(expectedPath(file), &error);
  EXPECT_TRUE(expected) << error;
  const ExpectedTag* found = expected ? expected->tag(tag) : nullptr;
  EXPECT_NE(found, nullptr) << tag;
  return found ? *found : ExpectedTag{};
}

}  // namespace zephol::test
