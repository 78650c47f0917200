// The corpus: real tables written by many programs, with what three
// independent readers read from them. Every table one of them reads opens
// here with the same record count and fields, and its values equal the
// reading engine's (readers/xbase-engine.txt: fields and every record as
// stored) wherever that reader gives them.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/field_value.h"
#include "engine/core/table.h"
#include "support/expected.h"
#include "support/test_support.h"

namespace zephol::engine {
namespace {

using test::HookRecorder;
using test::split;

const std::string kCorpus = ZEPHOL_CORPUS;

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The table of folder `id`: its one .dbf file, any letter case.
std::string table_of(const std::string& id) {
  DIR* dir = ::opendir((kCorpus + "/" + id).c_str());
  std::string found;
  if (!dir) return found;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dbf") == 0) found = kCorpus + "/" + id + "/" + name;
  }
  ::closedir(dir);
  return found;
}

std::vector<std::string> table_ids() {
  std::vector<std::string> ids;
  std::ifstream manifest(kCorpus + "/manifest.tsv");
  std::string line;
  std::getline(manifest, line);  // column names
  while (std::getline(manifest, line))
    if (!line.empty()) ids.push_back(line.substr(0, line.find('\t')));
  return ids;
}

// What the reading engine read: its record count, fields and records.
struct EngineRead {
  bool read = false;
  long count = -1;
  std::vector<std::vector<std::string>> fields;   // name, type, length
  std::vector<std::vector<std::string>> records;  // recno, deleted, values...
};

EngineRead engine_read(const std::string& id) {
  EngineRead r;
  std::ifstream in(kCorpus + "/" + id + "/readers/xbase-engine.txt", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("RECCOUNT: ", 0) == 0) r.read = true, r.count = std::atol(line.c_str() + 10);
    else if (line.rfind("FIELD: ", 0) == 0) {
      std::vector<std::string> f = split(line, ' ');
      if (f.size() >= 6) r.fields.push_back({f[2], f[3], f[4]});
    } else if (r.read && !line.empty() && line[0] >= '0' && line[0] <= '9')
      r.records.push_back(split(line, '\t'));
  }
  return r;
}

// Whether any of the three readers read the table.
bool any_reader_reads(const std::string& id, const EngineRead& engine) {
  const std::string readers = kCorpus + "/" + id + "/readers/";
  if (engine.read || exists(readers + "gdal.csv")) return true;
  const std::string json = slurp(readers + "dbfread.json");
  return !json.empty() && json.find("\"error\"") == std::string::npos;
}

// The reading engine writes a backslash as \\ and other bytes as \xHH.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The record count the Python reader gives (-1 when it gives none).
long python_reader_count(const std::string& id) {
  const std::string json = slurp(kCorpus + "/" + id + "/readers/dbfread.json");
  const std::string key = "\"numrecords\": ";
  size_t at = json.find(key);
  return at == std::string::npos ? -1 : std::atol(json.c_str() + at + key.size());
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string digits_of(const std::string& s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

// Whether our value of `f` equals the reading engine's text `theirs` (as
// that engine prints it: padded text, CCYYMMDD, CCYYMMDDHHMMSSmmm, T/F).
// Memo values are the memo layer's to check.
bool same_value(DBFFIELD* f, const std::string& escaped, std::string* shown) {
  const std::string theirs = unescape(escaped);
  // Stars: a number the reader could not show in the field's width.
  if (!theirs.empty() && theirs.find_first_not_of('*') == std::string::npos) return true;
  std::string& ours = *shown;
  FieldKind kind = dbFvalue(f, &ours);
  switch (kind) {
    case FieldKind::memo: return true;
    case FieldKind::null: return trim(theirs).find_first_not_of('0') == std::string::npos || theirs == "NIL";
    case FieldKind::logical: return theirs == (ours == "true" ? "T" : "F");
    case FieldKind::date: return digits_of(ours) == theirs;
    case FieldKind::datetime: {
      std::string d = digits_of(ours);
      if (d.size() == 14) d += "000";
      return d == theirs;
    }
    case FieldKind::number:
    case FieldKind::integer: {
      if (trim(theirs).empty()) return ours.empty();
      double a = std::strtod(ours.c_str(), nullptr), b = std::strtod(trim(theirs).c_str(), nullptr);
      // Stored in exponent form, the reader shows the value rounded to the
      // field's decimals.
      double tolerance = dbDtype_numeric(f->type) ? 0.5000001 * std::pow(10.0, -f->decimals) : 0;
      return a == b || std::abs(a - b) <= std::max(tolerance, 1e-9 * std::max(std::abs(a), std::abs(b)));
    }
    case FieldKind::empty: {
      // A blank number the reader prints as zero, a blank logical as F, a
      // blank date-time as zeros, padding as NULs.
      std::string t = trim(theirs);
      if (f->type == 'L') return t.empty() || t == "F";
      if (dbDtype_numeric(f->type)) return std::strtod(t.c_str(), nullptr) == 0;
      return t.find_first_not_of(std::string("0\0", 2)) == std::string::npos;
    }
    default: {
      std::string t = theirs;
      while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
      return ours == t;
    }
  }
}

// Where the reading engine disagrees with the other readers, the format
// decides; in each of these Zephol reads what the other readers read.
struct Disagreement {
  const char* id;
  int type;
  const char* why;
};
const Disagreement kFollowedOthers[] = {
    {"029", 'Y', "currency is ten-thousandths whatever its decimals byte; the reading engine scales by that byte (0), "
                 "the Python reader reads 20 for 200000 as Zephol does"},
    {"044", 'N', "stored text with more decimals than the field's: the reading engine prints stars, GDAL reads "
                 "6871735.4375 as Zephol does"},
    {"048", 'N', "three-digit exponents (1.166785e+001): the reading engine reads 1.166785, GDAL and the Python "
                 "reader 11.66785 as Zephol does"},
    {"088", 0, "a C field of 8 with decimals 2: the reading engine makes it 520 bytes long and reads 3 records, GDAL "
               "and the Python reader read 16 records of 121 bytes with FLUGHOEHE 8 bytes long, as Zephol does"},
    {"018", 'D', "a date field holding NotAYear: the reading engine shows blanks, Zephol the bytes as stored"},
};

bool followed_others(const std::string& id, int type) {
  for (const Disagreement& d : kFollowedOthers)
    if (id == d.id && type == d.type) return true;
  return false;
}

class Corpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!exists(kCorpus)) GTEST_SKIP() << kCorpus << " is absent";
  }
};

// The reading engine names a Visual FoxPro date-time '@', and a V field
// with the binary flag Q.
bool same_type(int ours, const std::string& theirs) {
  if (theirs.empty()) return false;
  return theirs[0] == ours || (ours == 'T' && theirs[0] == '@') || (ours == 'V' && theirs[0] == 'Q');
}

TEST_F(Corpus, EveryTableAReaderReadsOpensWithItsFieldsAndValues) {
  int opened = 0, read_by_any = 0, tables_equal = 0;
  for (const std::string& id : table_ids()) {
    const EngineRead engine = engine_read(id);
    if (!any_reader_reads(id, engine)) continue;
    ++read_by_any;
    const std::string path = table_of(id);
    HookRecorder hooks;
    DBCCODE code;
    dbDinit_config(&code, Config::clipper);
    code.auto_open = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    DBDDATA* data = dbDopen(&code, path.c_str(), fd);
    EXPECT_NE(data, nullptr) << id << ": " << (hooks.count() ? hooks.last().text : "");
    if (!data) continue;
    ++opened;
    int values_differ = 0;
    // The reading engine does not list the _NullFlags field.
    std::vector<DBFFIELD*> fields;
    for (int i = 0; i < data->field_count; ++i)
      if (data->fields[i].type != '0') fields.push_back(&data->fields[i]);
    if (followed_others(id, 0)) {
      // The other readers' count (the table's whole records).
      EXPECT_EQ(dbDreccount(data), python_reader_count(id)) << id;
    } else if (engine.read) {
      EXPECT_EQ(dbDreccount(data), engine.count) << id;
      EXPECT_EQ(fields.size(), engine.fields.size()) << id;
      for (size_t i = 0; i < engine.fields.size() && i < fields.size(); ++i) {
        EXPECT_EQ(strcasecmp(fields[i]->name, engine.fields[i][0].c_str()), 0)
            << id << " " << fields[i]->name << " " << engine.fields[i][0];
        EXPECT_TRUE(same_type(fields[i]->type, engine.fields[i][1])) << id << " " << engine.fields[i][0];
        EXPECT_EQ(std::to_string(fields[i]->length), engine.fields[i][2]) << id << " " << engine.fields[i][0];
      }
      for (const auto& record : engine.records) {
        // A memo's first bytes may hold a tab: such lines are not compared.
        if (record.size() != fields.size() + 2) continue;
        long recno = std::atol(record[0].c_str());
        ASSERT_EQ(dbDgo(data, recno), 0) << id << " record " << recno;
        EXPECT_EQ(data->record[0] == '*', record[1] == "*") << id << " record " << recno;
        for (size_t i = 0; i < fields.size(); ++i) {
          std::string ours;
          if (followed_others(id, fields[i]->type)) continue;
          bool same = same_value(fields[i], record[i + 2], &ours);
          values_differ += !same;
          EXPECT_TRUE(same) << id << " record " << recno << " field " << fields[i]->name << ": theirs '"
                            << record[i + 2] << "' ours '" << ours << "'";
        }
      }
    }
    tables_equal += values_differ == 0;
    dbDclose(data);
  }
  std::printf("corpus: %d tables read by a reader, %d open, %d with values equal\n", read_by_any, opened,
              tables_equal);
}

}  // namespace
}  // namespace zephol::engine
