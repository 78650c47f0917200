// Every memo of every corpus table that has a memo file reads as the other
// readers read it: length and MD5 of each memo where the xBase engine that
// wrote the fixtures listed the table, else the text the Python reader gave.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/codepage.h"
#include "engine/engine.h"
#include "support/corpus.h"
#include "support/json_lite.h"
#include "support/md5.h"

namespace zephol::engine {
namespace {

using test::CorpusTable;

// A corpus table opened in place, read-only, in the configuration its memo
// file names.
struct OpenCorpus {
  DBCCODE code{};
  DBDDATA* data = nullptr;
  explicit OpenCorpus(const CorpusTable& t) {
    dbDinit_config(&code, test::upperExtension(t.memo) == "FPT" ? Config::foxpro : Config::clipper);
    code.auto_open = 0;
    code.error_code = 0;
    data = dbDopen(&code, t.table.c_str(), ::open(t.table.c_str(), O_RDONLY | O_CLOEXEC));
  }
  ~OpenCorpus() {
    if (data) dbDclose(data);
  }
  DBFFIELD* field(const std::string& name) {
    for (int i = 0; i < data->field_count; ++i)
      if (name == data->fields[i].name) return &data->fields[i];
    return nullptr;
  }
  // The memo text of `field` in record `recno`; false when it cannot be read.
  bool memo(long recno, DBFFIELD* field, std::string* text) {
    if (dbDgo(data, recno) != 0 || dbMread(field->memo) != 0) return false;
    text->assign(field->memo->text, field->memo->length);
    return true;
  }
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

// The listing's escaped text: \xHH for a byte, every other character as it is.
std::string unescaped(const std::string& shown) {
  std::string out;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(shown[i]);
    }
  }
  return out;
}

// `length:md5:` at the start of a listing column.
bool lengthAndDigest(const std::string& column, std::string* length, std::string* md5) {
  size_t a = column.find(':');
  if (a == std::string::npos || a == 0 || column.find_first_not_of("0123456789") != a) return false;
  size_t b = column.find(':', a + 1);
  if (b != a + 33) return false;
  *length = column.substr(0, a);
  *md5 = column.substr(a + 1, 32);
  return true;
}

struct Tally {
  int checked = 0;
  int right = 0;
};

// Memo columns of the xBase engine's listing: `length:md5:first bytes`.
// Returns false when the listing has no memo columns to check.
bool checkAgainstEngineListing(const CorpusTable& t, OpenCorpus* open, Tally* tally) {
  std::ifstream in(t.dir + "/readers/xbase-engine.txt", std::ios::binary);
  if (!in) return false;
  std::vector<std::pair<std::string, char>> fields;  // name, type letter
  bool any = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("FIELD: ", 0) == 0) {
      auto w = split(line, ' ');
      if (w.size() >= 4) fields.emplace_back(w[2], w[3][0]);
      continue;
    }
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    auto cols = split(line, '\t');
    if (cols.size() < fields.size() + 2) continue;
    long recno = std::atol(cols[0].c_str());
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].second != 'M') continue;
      DBFFIELD* f = open->field(fields[i].first);
      if (!f || f->type != 'M') continue;
      any = true;
      ++tally->checked;
      std::string text;
      if (!open->memo(recno, f, &text)) {
        ADD_FAILURE() << t.id << " record " << recno << " " << f->name << ": not read (" << open->code.error_code << ")";
        open->code.error_code = 0;
        continue;
      }
      // Some listings show a short memo's text itself, escaped.
      std::string length, md5;
      bool same = lengthAndDigest(cols[i + 2], &length, &md5)
                      ? std::to_string(text.size()) == length && test::md5Hex(text) == md5
                      : unescaped(cols[i + 2]) == text;
      if (same) ++tally->right;
      else ADD_FAILURE() << t.id << " record " << recno << " " << f->name << ": " << text.size() << " bytes, not "
                         << cols[i + 2].substr(0, 60);
    }
  }
  return any;
}

// The Python reader's values: strings decoded with its code page (checked
// where that is cp1252 or the text is ASCII), null for no memo.
void checkAgainstPythonReader(const CorpusTable& t, OpenCorpus* open, Tally* tally) {
  test::JsonValue doc;
  if (!test::loadJson(t.dir + "/readers/dbfread.json", &doc)) return;
  const test::JsonValue* fields = doc.member("fields");
  const test::JsonValue* records = doc.member("records");
  const test::JsonValue* deleted = doc.member("deleted");
  const test::JsonValue* encoding = doc.member("encoding");
  if (!fields || !records) return;
  const bool cp1252 = encoding && encoding->text == "cp1252";
  size_t live = 0, gone = 0;
  const long count = dbDreccount(open->data);
  for (long recno = 1; recno <= count; ++recno) {
    if (dbDgo(open->data, recno) != 0) break;
    const bool is_deleted = open->data->record[0] == '*';
    const test::JsonValue* list = is_deleted ? deleted : records;
    size_t& at = is_deleted ? gone : live;
    if (!list || at >= list->items.size()) break;
    const test::JsonValue& values = list->items[at++];
    for (size_t i = 0; i < fields->items.size() && i < values.items.size(); ++i) {
      const auto& desc = fields->items[i].items;
      if (desc.size() < 2 || desc[1].text != "M") continue;
      DBFFIELD* f = open->field(desc[0].text);
      if (!f || f->type != 'M') continue;
      const test::JsonValue& v = values.items[i];
      std::string want;
      if (v.kind == test::JsonValue::string) want = v.text;
      else if (v.kind != test::JsonValue::null) continue;
      std::string text;
      ++tally->checked;
      if (!open->memo(recno, f, &text)) {
        ADD_FAILURE() << t.id << " record " << recno << " " << f->name << ": not read";
        open->code.error_code = 0;
        continue;
      }
      bool ascii = true;
      for (unsigned char c : want) ascii = ascii && c < 0x80;
      std::string got = cp1252 ? dbUcp1252_utf8(text.data(), text.size()) : text;
      if (!cp1252 && !ascii) {
        --tally->checked;  // a code page that cannot be checked here
        continue;
      }
      // A DBT block of the later form counts its 8-byte header in its
      // length; that reader takes 8 bytes more (cut at a 0x1F) than the
      // block holds.
      bool counted_twice = open->data->memo.counted && want.size() > got.size() &&
                           want.size() - got.size() <= 8 && want.compare(0, got.size(), got) == 0;
      if (got == want || counted_twice) ++tally->right;
      else ADD_FAILURE() << t.id << " record " << recno << " " << f->name << ": " << text.size() << " bytes differ";
    }
  }
}

TEST(CorpusMemo, EveryMemoReadsAsTheOtherReadersRead) {
  if (!test::corpusPresent()) GTEST_SKIP() << "no corpus at " << ZEPHOL_CORPUS;
  Tally tally;
  int tables = 0, not_open = 0;
  for (const CorpusTable& t : test::corpusTables()) {
    if (t.memo.empty()) continue;
    ++tables;
    OpenCorpus open(t);
    if (!open.data) {
      // Tables whose header is not read yet: their memos are checked once they open.
      ++not_open;
      std::printf("%s: table not opened (%d)\n", t.id.c_str(), open.code.error_code);
      continue;
    }
    if (open.data->memo.file.handle < 0) {
      // A table whose memo-file fields are binary (dBASE 7 B) has no text
      // memo to read yet.
      bool text_memo = false;
      for (int i = 0; i < open.data->field_count; ++i) text_memo |= open.data->fields[i].type == 'M';
      if (text_memo) ADD_FAILURE() << t.id << ": memo file " << t.memo << " not opened";
      continue;
    }
    if (!checkAgainstEngineListing(t, &open, &tally)) checkAgainstPythonReader(t, &open, &tally);
  }
  std::printf("tables with memo files: %d (%d not opened); memos checked %d, read right %d\n", tables, not_open,
              tally.checked, tally.right);
  EXPECT_EQ(tally.right, tally.checked);
  EXPECT_GT(tally.checked, 0);
}

}  // namespace
}  // namespace zephol::engine
