// zephol-tool's write verbs: `append TABLE [FIELD=VALUE ...]` (or
// `append TABLE --from FILE.csv`), `set TABLE
// RECNO FIELD=VALUE ...`, `delete TABLE RECNO` and `recall TABLE RECNO`.
//
// They go through the engine's own calls and locks (dbDappend, dbDwrite),
// so they share a table safely with the application and with other xBase
// programs. Every index given with --index, and a production CDX without
// being asked, is kept up to date. Each value is checked against its
// field's type, width and decimals before anything is written (exit 2, the
// field named). Text values come in UTF-8 and are stored in the table's code
// page; a character it cannot hold is refused, naming both. Integer,
// double and currency values are numbers (currency exact to four
// decimals), date-times ISO 8601 (2026-12-24T10:11:12, milliseconds
// optional), varbinary values 0x and hexadecimal digits; FIELD=.NULL. makes
// a nullable field NULL; autoincrement fields are filled by the table. A lock held by another waits --wait SECONDS at most (no
// waiting without it), then exits 1 with "record N is in use".
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/autoinc.h"
#include "engine/core/codepage.h"
#include "engine/core/field.h"
#include "engine/core/field_encode.h"
#include "engine/core/hooks.h"
#include "engine/core/memo.h"
#include "engine/core/rewrite.h"
#include "engine/index/index.h"
#include "tools/zephol-tool/tool.h"

namespace zephol::tool {

namespace {

using namespace zephol::engine;

// One FIELD=VALUE operand, checked and turned into the stored form.
struct Assignment {
  DBFFIELD* field;
  std::string stored;  // the field's bytes (memo: the text)
  bool null;           // FIELD=.NULL.: the field's null bit set
};

// The value that makes a nullable field NULL (xBase's own null literal).
constexpr char kNullValue[] = ".NULL.";

// The end of a bounded lock wait: the pump hook ends the wait once it has
// passed, and the engine's lock call returns 1.
std::chrono::steady_clock::time_point g_wait_until;
// The least that the waits of opening an index and of the close get, for a
// writer of another program to finish its change.
constexpr auto kLeastWait = std::chrono::seconds(2);

PumpResult bounded_pump() {
  return std::chrono::steady_clock::now() >= g_wait_until ? PumpResult::quit : PumpResult::idle;
}

// Where the value being checked comes from when not an operand ("FILE line
// N: "), said before the field.
std::string g_value_place;

// The message names the field in UTF-8, as the user gives it.
int bad_value(DBUCODEPAGE* codepage, const DBFFIELD* field, const std::string& what) {
  std::string name = dbUcodepage_utf8(codepage, field->name, std::strlen(field->name));
  std::fprintf(stderr, "zephol-tool: %sfield %s: %s\n", g_value_place.c_str(), name.c_str(), what.c_str());
  return kExitUsage;
}

// A number as a field of `length` characters with `decimals` decimals.
int numeric_value(DBUCODEPAGE* codepage, const DBFFIELD* field, const std::string& text, std::string* out) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0, fraction = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++fraction;
  }
  if (i != text.size() || digits + fraction == 0) return bad_value(codepage, field, "'" + text + "' is not a number");
  if (fraction > static_cast<size_t>(field->decimals))
    return bad_value(codepage, field, "'" + text + "' has more than " + std::to_string(field->decimals) + " decimals");
  char buf[400];
  std::snprintf(buf, sizeof buf, "%*.*f", field->length, field->decimals, std::strtod(text.c_str(), nullptr));
  if (std::strlen(buf) > field->length)
    return bad_value(codepage, field, "'" + text + "' does not fit in " + std::to_string(field->length) + " characters");
  *out = buf;
  return kExitOk;
}

// A date as CCYYMMDD, a day that exists.
int date_value(DBUCODEPAGE* codepage, const DBFFIELD* field, const std::string& text, std::string* out) {
  bool digits = text.size() == 8 && text.find_first_not_of("0123456789") == std::string::npos;
  char back[9] = {};
  if (digits) dbAassign(back, dbAjulian(text.c_str()));
  if (!digits || text != back) return bad_value(codepage, field, "'" + text + "' is not a date (CCYYMMDD)");
  *out = text;
  return kExitOk;
}

int logical_value(DBUCODEPAGE* codepage, const DBFFIELD* field, const std::string& text, std::string* out) {
  static const char kTrue[] = "TtYy", kFalse[] = "FfNn";
  if (text.size() == 1 && std::strchr(kTrue, text[0])) *out = "T";
  else if (text.size() == 1 && std::strchr(kFalse, text[0])) *out = "F";
  else if (text == "?") *out = "?";
  else return bad_value(codepage, field, "'" + text + "' is not a logical value (T, F, Y, N or ?)");
  return kExitOk;
}

// UTF-8 text as the table's bytes; kExitUsage, naming the character and the
// code page, when one cannot be stored.
int table_bytes(DBUCODEPAGE* codepage, const DBFFIELD* field, const std::string& text, std::string* out) {
  std::string refused;
  if (!dbUcodepage_bytes(codepage, text.data(), text.size(), out, &refused)) return bad_value(codepage, field, refused);
  return kExitOk;
}

// A memo's text comes from a file named after '@' (an empty value: no text),
// in UTF-8.
int memo_value(DBUCODEPAGE* codepage, const DBFFIELD* field, const std::string& text, std::string* out) {
  if (text[0] != '@') return bad_value(codepage, field, "a memo takes its text from @FILE");
  std::ifstream in(text.substr(1), std::ios::binary);
  if (!in) return bad_value(codepage, field, "cannot read " + text.substr(1) + ": " + std::strerror(errno));
  std::ostringstream all;
  all << in.rdbuf();
  return table_bytes(codepage, field, all.str(), out);
}

// A character value: the text in the table's code page, blank-padded to the
// field's width, which counts the stored bytes.
int character_value(DBUCODEPAGE* codepage, const DBFFIELD* field, const std::string& text, std::string* out) {
  std::string bytes;
  if (int rc = table_bytes(codepage, field, text, &bytes)) return rc;
  if (bytes.size() > field->length)
    return bad_value(codepage, field, dbUcodepage_too_wide(codepage, text, bytes.size(), field->length));
  *out = bytes + std::string(field->length - bytes.size(), ' ');
  return kExitOk;
}

// A binary number or date-time field (I, B, O, Y, T, @): numbers in the C
// locale, date-times in ISO 8601 (CCYY-MM-DDTHH:MM:SS, milliseconds
// optional, or a date alone).
int binary_value(DBUCODEPAGE* codepage, const DBFFIELD* field, const std::string& text, std::string* out) {
  std::string message;
  if (dbFencode(field->type, field->data->format.dialect, field->length, text, out, &message)) return kExitOk;
  if (field->type == 'T' || field->type == '@') message = "'" + text + "': " + message;
  return bad_value(codepage, field, message);
}

// A varchar value: its bytes in the table's code page, at most the field's
// width; stored with its own length.
int varchar_value(DBUCODEPAGE* codepage, const DBFFIELD* field, const std::string& text, std::string* out) {
  if (int rc = table_bytes(codepage, field, text, out)) return rc;
  if (out->size() > field->length)
    return bad_value(codepage, field, "'" + text + "' takes " + std::to_string(out->size()) + " bytes, more than the field's " +
                                std::to_string(field->length));
  return kExitOk;
}

// A varbinary value: 0x and hexadecimal digits, at most the field's width.
int varbinary_value(DBUCODEPAGE* codepage, const DBFFIELD* field, const std::string& text, std::string* out) {
  auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
  bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && text.size() % 2 == 0;
  out->clear();
  for (size_t i = 2; hex && i < text.size(); i += 2) {
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    hex = hi >= 0 && lo >= 0;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  if (!hex) return bad_value(codepage, field, "'" + text + "' is not 0x and hexadecimal digits");
  if (out->size() > field->length)
    return bad_value(codepage, field, "'" + text + "' is more than the field's " + std::to_string(field->length) + " bytes");
  return kExitOk;
}

// The field named `name` (UTF-8, any letter case), or null after a message.
DBFFIELD* named_field(OpenTable* table, const std::string& name) {
  DBDDATA* data = table->data;
  // The name as the header stores it (a name the code page cannot hold names no field).
  std::string stored_name, refused;
  if (!dbUcodepage_bytes(&table->codepage, name.data(), name.size(), &stored_name, &refused)) stored_name.clear();
  for (int i = 0; i < data->field_count && !stored_name.empty(); ++i)
    if (strcasecmp(data->fields[i].name, stored_name.c_str()) == 0) return &data->fields[i];
  std::fprintf(stderr, "zephol-tool: field %s: no such field in the table\n", name.c_str());
  return nullptr;
}

// Where a value comes from: a FIELD=VALUE operand, or a field of a CSV
// file, which also takes the forms dump --csv writes (dates CCYY-MM-DD,
// logicals true and false, a memo's text itself).
enum class ValueFrom { operand, csv };

// The stored form of `value` for `field`: kExitOk, else kExitUsage after a
// message naming the field.
int parse_value(OpenTable* table, DBFFIELD* field, std::string value, ValueFrom from, Assignment* out) {
  out->field = field;
  out->null = false;
  if (dbDautoinc(field)) return bad_value(&table->codepage, field, "an autoincrement field is filled by the table");
  if (field->type == '0') return bad_value(&table->codepage, field, std::string("the null flags are set with FIELD=") + kNullValue);
  if (value == kNullValue) {
    if (field->null_bit < 0) return bad_value(&table->codepage, field, "the field is not nullable");
    out->null = true;
    return kExitOk;
  }
  switch (field->type) {
    case 'I': case 'B': case 'O': case 'Y': case 'T': case '@':
      return binary_value(&table->codepage, field, value, &out->stored);
    case 'V':
      return varchar_value(&table->codepage, field, value, &out->stored);
    case 'Q':
      return value.empty() ? kExitOk : varbinary_value(&table->codepage, field, value, &out->stored);
    default:
      break;
  }
  if (from == ValueFrom::csv) {
    if (field->type == 'D' && value.size() == 10 && value[4] == '-' && value[7] == '-')
      value = value.substr(0, 4) + value.substr(5, 2) + value.substr(8, 2);
    if (field->type == 'L' && (value == "true" || value == "false")) value = value == "true" ? "T" : "F";
    if (field->type == 'M') return table_bytes(&table->codepage, field, value, &out->stored);
  }
  // An empty value blanks the field (a memo loses its text).
  if (value.empty()) {
    out->stored = field->type == 'M' ? "" : std::string(field->length, ' ');
    return kExitOk;
  }
  switch (field->type) {
    case 'N':
    case 'F':
      return numeric_value(&table->codepage, field, value, &out->stored);
    case 'D':
      return date_value(&table->codepage, field, value, &out->stored);
    case 'L':
      return logical_value(&table->codepage, field, value, &out->stored);
    case 'M':
      return memo_value(&table->codepage, field, value, &out->stored);
    default:
      return character_value(&table->codepage, field, value, &out->stored);
  }
}

// Checks FIELD=VALUE against the table; kExitOk with the assignment, else
// kExitUsage after a message naming the field.
int parse_assignment(OpenTable* table, const char* operand, Assignment* out) {
  const char* eq = std::strchr(operand, '=');
  if (!eq || eq == operand) {
    std::fprintf(stderr, "zephol-tool: '%s' is not FIELD=VALUE\n", operand);
    return kExitUsage;
  }
  DBFFIELD* field = named_field(table, std::string(operand, static_cast<size_t>(eq - operand)));
  return field ? parse_value(table, field, eq + 1, ValueFrom::operand, out) : kExitUsage;
}

// Every FIELD=VALUE operand from `first` on, or the status of the first bad one.
int parse_assignments(OpenTable* table, char** first, std::vector<Assignment>* out) {
  for (char** p = first; *p; ++p) {
    Assignment a{};
    if (int rc = parse_assignment(table, *p, &a)) return rc;
    out->push_back(a);
  }
  return kExitOk;
}

int apply(const std::vector<Assignment>& assignments) {
  for (const Assignment& a : assignments) {
    if (a.field->type == 'M') {
      if (dbMassign(a.field->memo, a.stored.data(), static_cast<unsigned>(a.stored.size())) != 0) return kExitFailure;
      if (a.null) dbFassign_null(a.field);
      else dbFassign_not_null(a.field);
      continue;
    }
    if (a.null) dbFassign_null(a.field);
    else dbFassign_bytes(a.field, a.stored);
  }
  return kExitOk;
}

// A table opened for writing with every index it keeps up to date.
struct WriteTable {
  OpenTable table{};
  bool opened = false;
  ~WriteTable() {
    if (!opened) return;
    // A verb that ends early wrote nothing more: a change it could not
    // write is not tried again by the close (which would report it twice).
    if (DBDDATA* data = table.data) {
      data->record_changed = 0;
      for (int i = 0; i < data->memo_count; ++i) dbMentry_forget(&data->memos[i]);
    }
    // It has said why it ended: what the close meets then (index pages a
    // full disk refused once more) is not reported over that one line.
    EngineHooks quiet = dbHooks();
    quiet.message_box = [](const char*, const char*, unsigned) { return static_cast<int>(IDOK); };
    EngineHooks saved = dbHooks_install(quiet);
    close_table(&table);
    dbHooks_install(saved);
  }
  // Closes the table (its header is brought up to date): the verb's status.
  int finish() {
    opened = false;
    // The close waits for the header lock too, a little while at least.
    g_wait_until = std::max(g_wait_until, std::chrono::steady_clock::now() + kLeastWait);
    return close_table(&table) ? kExitOk : kExitFailure;
  }
};

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The file `path` as it is on disk, whatever its letter case.
std::string found(const char* path) {
  std::string name(path);
  name.resize(name.size() + 1, '\0');
  dbUname_find(name.data(), static_cast<int>(name.size()));
  return name.c_str();
}

bool open_index_file(DBDDATA* data, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "zephol-tool: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return dbIopen(data, path.c_str(), fd) != nullptr;
}

// Opens the table, the --index files and (FoxPro configuration) the
// production CDX; sets up the lock wait.
bool open_for_writing(const Options& options, const char* path, WriteTable* w) {
  if (!open_table(options, path, &w->table)) return false;
  w->opened = true;
  DBDDATA* data = w->table.data;
  // A table Zephol only reads is refused before anything is opened for it.
  if (data->read_only) return dbDrefuse_write(data), false;
  // Every wait is bounded, those of opening an index and of the close
  // included (the engine waits there for a writer to finish whatever
  // lock_wait says): they wait a little while at least.
  data->code->lock_wait = options.wait_seconds > 0 ? 1 : 0;
  const auto wait_until = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(std::ceil(options.wait_seconds * 1000)));
  g_wait_until = std::max(wait_until, std::chrono::steady_clock::now() + kLeastWait);
  // Only the pump changes: the tool's message and end-of-program hooks stay,
  // so that every engine error is one line on standard error.
  EngineHooks hooks = dbHooks();
  hooks.pump = &bounded_pump;
  dbHooks_install(hooks);
  std::vector<std::string> opened;
  for (const char* index : options.indexes) {
    std::string name = found(index);
    if (!open_index_file(data, name)) return false;
    opened.push_back(name);
  }
  if (w->table.header_bytes > 28 && dbDproduction_cdx(w->table.header[0], w->table.header[28])) {
    std::string production(std::strlen(path) + 8, '\0');
    dbRderived_name(production.data(), static_cast<int>(production.size()), path, "CDX");
    production.resize(std::strlen(production.c_str()));
    bool given = false;
    for (const std::string& name : opened) given |= same_file(name, production);
    if (!given && ::access(production.c_str(), F_OK) == 0 && !open_index_file(data, production)) return false;
  }
  g_wait_until = wait_until;
  return true;
}

// The record number operand: 1 to the table's count.
bool record_number(DBDDATA* data, const char* text, long* recno) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(text, &end, 10);
  long count = dbDreccount(data);
  if (errno || !end || *end || n < 1 || n > count) {
    std::fprintf(stderr, "zephol-tool: %s: no record %s (the table has %ld)\n", data->file.name, text, count);
    return false;
  }
  *recno = n;
  return true;
}

// The status of an engine write: a lock held by another (50, or the bounded
// wait ending with 1) is "record N is in use".
int write_status(int rc, long recno) {
  if (rc == 0) return kExitOk;
  if (rc == r_locked || rc == 1) std::fprintf(stderr, "zephol-tool: record %ld is in use\n", recno);
  else if (rc == r_unique || rc == r_unique_continue)
    std::fprintf(stderr, "zephol-tool: record %ld: a unique index refused its key; nothing was written\n", recno);
  return kExitFailure;
}

// ---- append --from FILE.csv ----

// The next record of CSV text (RFC 4180: fields separated by commas, quoted
// ones with quotes doubled, records ending with CRLF or LF) from `*at`:
// false at the end of the text or on a quote left open (*open_quote set).
bool csv_row(const std::string& text, size_t* at, std::vector<std::string>* row, bool* open_quote) {
  row->clear();
  *open_quote = false;
  size_t i = *at;
  if (i >= text.size()) return false;
  std::string field;
  for (;;) {
    if (i < text.size() && text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) return !(*open_quote = true);
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
        else if (text[i] == '"') break;
        else field += text[i];
      }
      ++i;
    }
    while (i < text.size() && text[i] != ',' && text[i] != '\n' && !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      field += text[i++];
    row->push_back(field);
    field.clear();
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    *at = i >= text.size() ? i : i + (text[i] == '\r' ? 2 : 1);
    return true;
  }
}

// The records of a CSV file whose first row names fields of the table,
// checked whole before anything is written: each row a record image, the
// memo values beside it. kExitOk, or the status after a message naming the
// line and the field.
struct CsvRecords {
  std::vector<char> images;                     // record_length bytes per row
  std::vector<std::vector<Assignment>> memos;   // per row: its memo values
  long rows = 0;
};

int read_csv_records(OpenTable* table, const char* path, CsvRecords* out) {
  DBDDATA* data = table->data;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zephol-tool: cannot read %s: %s\n", path, std::strerror(errno));
    return kExitFailure;
  }
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte order mark
  std::vector<std::string> row;
  bool open_quote = false;
  std::vector<DBFFIELD*> fields;
  if (csv_row(text, &at, &row, &open_quote))
    for (const std::string& name : row) {
      DBFFIELD* f = named_field(table, name);
      if (!f) return kExitUsage;
      fields.push_back(f);
    }
  if (fields.empty()) {
    std::fprintf(stderr, "zephol-tool: %s: the first line names no field\n", path);
    return kExitUsage;
  }
  std::vector<char> record(data->record_length);
  for (long line = 2; csv_row(text, &at, &row, &open_quote); ++line) {
    if (row.size() == 1 && row[0].empty()) continue;  // a blank line
    g_value_place = std::string(path) + " line " + std::to_string(line) + ": ";
    if (row.size() != fields.size()) {
      std::fprintf(stderr, "zephol-tool: %s%zu values where the first line names %zu fields\n", g_value_place.c_str(),
                   row.size(), fields.size());
      return kExitUsage;
    }
    std::memset(record.data(), ' ', record.size());
    std::vector<Assignment> memos;
    for (size_t i = 0; i < fields.size(); ++i) {
      Assignment a{};
      if (int rc = parse_value(table, fields[i], row[i], ValueFrom::csv, &a)) return rc;
      if (a.field->type == 'M') memos.push_back(a);
      else std::memcpy(record.data() + a.field->offset, a.stored.data(), a.field->length);
    }
    out->images.insert(out->images.end(), record.begin(), record.end());
    out->memos.push_back(std::move(memos));
    ++out->rows;
  }
  g_value_place.clear();
  if (open_quote) {
    std::fprintf(stderr, "zephol-tool: %s: a quoted field is not closed\n", path);
    return kExitUsage;
  }
  return kExitOk;
}

// Appends every record of the CSV file. When nobody else has the table open
// it is taken for this run alone (the indexes are then written once, at the
// end); otherwise each record goes by the shared protocol. Prints the
// numbers of the first and the last record appended.
int append_from(const Options& options, char** operands) {
  WriteTable w;
  if (!open_for_writing(options, operands[0], &w)) return kExitFailure;
  DBDDATA* data = w.table.data;
  if (operands[1]) {
    std::fprintf(stderr, "zephol-tool: append --from takes no FIELD=VALUE\n");
    return kExitUsage;
  }
  CsvRecords records;
  if (int rc = read_csv_records(&w.table, options.from, &records)) return rc;
  const bool alone = dbHshare_lock(&data->file, 1) == 0;
  long first = 0, recno = 0;
  for (long i = 0; i < records.rows; ++i) {
    std::memcpy(data->record, records.images.data() + i * data->record_length, data->record_length);
    data->record_changed = 1;
    data->current_record = -1;
    if (apply(records.memos[static_cast<size_t>(i)]) != kExitOk) return kExitFailure;
    if (int rc = dbDappend(data, &recno)) {
      uint8_t count[4] = {};
      dbHread_part(&data->file, 4, count, sizeof count);
      return write_status(rc, static_cast<long>(dbBget32le(count)) + 1);
    }
    if (!first) first = recno;
  }
  if (alone && (dbDflush(data) != 0 || dbHshare_lock(&data->file, 0) != 0)) return kExitFailure;
  if (w.finish() != kExitOk) return kExitFailure;
  if (first) std::printf("%ld %ld\n", first, recno);
  return kExitOk;
}

int append(const Options& options, char** operands) {
  if (options.from) return append_from(options, operands);
  WriteTable w;
  if (!open_for_writing(options, operands[0], &w)) return kExitFailure;
  DBDDATA* data = w.table.data;
  std::vector<Assignment> assignments;
  if (int rc = parse_assignments(&w.table, operands + 1, &assignments)) return rc;
  dbDblank_record(data);
  data->current_record = -1;
  if (apply(assignments) != kExitOk) return kExitFailure;
  long recno = 0;
  int rc = dbDappend(data, &recno);
  if (rc != 0) {
    uint8_t count[4] = {};
    dbHread_part(&data->file, 4, count, sizeof count);
    return write_status(rc, static_cast<long>(dbBget32le(count)) + 1);
  }
  if (w.finish() != kExitOk) return kExitFailure;
  std::printf("%ld\n", recno);
  return kExitOk;
}

// Locks record `recno` and reads it as it is now, so that a change never
// writes back another program's older copy. 0 or the engine's result.
int lock_and_read(DBDDATA* data, long recno) {
  int rc = dbDlock(data, recno);
  if (rc != 0) return rc;
  return dbDgo(data, recno);
}

int set(const Options& options, char** operands) {
  WriteTable w;
  if (!open_for_writing(options, operands[0], &w)) return kExitFailure;
  DBDDATA* data = w.table.data;
  long recno = 0;
  if (!record_number(data, operands[1], &recno)) return kExitFailure;
  std::vector<Assignment> assignments;
  if (int rc = parse_assignments(&w.table, operands + 2, &assignments)) return rc;
  int rc = lock_and_read(data, recno);
  if (rc == 0 && apply(assignments) != kExitOk) return kExitFailure;
  if (rc == 0) rc = dbDwrite(data, recno);
  if (int status = write_status(rc, recno)) return status;
  return w.finish();
}

// delete and recall: the record's deletion flag.
int mark(const Options& options, char** operands, char flag) {
  WriteTable w;
  if (!open_for_writing(options, operands[0], &w)) return kExitFailure;
  DBDDATA* data = w.table.data;
  long recno = 0;
  if (!record_number(data, operands[1], &recno)) return kExitFailure;
  int rc = lock_and_read(data, recno);
  if (rc == 0) {
    data->record[0] = flag;
    data->record_changed = 1;
    rc = dbDwrite(data, recno);
  }
  if (int status = write_status(rc, recno)) return status;
  return w.finish();
}

int delete_record(const Options& options, char** operands) { return mark(options, operands, '*'); }
int recall_record(const Options& options, char** operands) { return mark(options, operands, ' '); }

const Verb kVerbs[] = {
    {"append", "TABLE [FIELD=VALUE ...]",
     "append a record; prints its number (--from FILE.csv: a record per row, fields named by the first; prints the first and last numbers)",
     1, &append, true},
    {"set", "TABLE RECNO FIELD=VALUE ...",
     "change fields of a record (memo: FIELD=@FILE; date-time: 2026-12-24T10:11:12[.mmm]; FIELD=.NULL. for NULL)", 3,
     &set, true},
    {"delete", "TABLE RECNO", "mark a record deleted", 2, &delete_record},
    {"recall", "TABLE RECNO", "take a record's deletion mark away", 2, &recall_record},
};

}  // namespace

int write_option(int argc, char** argv, int* i, Options* options) {
  if (std::strcmp(argv[*i], "--from") == 0) {
    if (*i + 1 >= argc) return -1;
    options->from = argv[++*i];
    return 1;
  }
  if (std::strcmp(argv[*i], "--wait") != 0) return 0;
  if (*i + 1 >= argc) return -1;
  const char* value = argv[++*i];
  char* end = nullptr;
  double seconds = std::strtod(value, &end);
  if (!end || *end || !(seconds >= 0) || seconds > 86400) return -1;
  options->wait_seconds = seconds;
  return 1;
}

VerbGroup write_verbs() { return {kVerbs, static_cast<int>(sizeof kVerbs / sizeof kVerbs[0])}; }

}  // namespace zephol::tool
