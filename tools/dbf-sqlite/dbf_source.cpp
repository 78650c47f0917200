#include "tools/dbf-sqlite/dbf_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/codepage.h"
#include "engine/core/field_value.h"
#include "engine/expr/expr.h"
#include "tools/dbf-sqlite/engine_guard.h"

namespace zephol::dbfsql {

namespace {

using namespace zephol::engine;

// `path` with the extension `ext`, as it exists on disk in any letter case.
std::string sibling(const std::string& path, const char* ext) {
  std::string name(path);
  name.resize(name.size() + 8, '\0');
  dbUname_ext(name.data(), static_cast<int>(name.size()), ext, 1);
  dbUname_case(name.data(), path.c_str());
  dbUname_find(name.data(), static_cast<int>(name.size()));
  return std::string(name.c_str());
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

Config config_of(const std::string& path) {
  unsigned char header[32] = {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  ssize_t n = fd >= 0 ? ::pread(fd, header, sizeof header, 0) : 0;
  if (fd >= 0) ::close(fd);
  if (int foxpro = dbDfoxpro_header(header, n); foxpro >= 0) return foxpro ? Config::foxpro : Config::clipper;
  return exists(sibling(path, "FPT")) ? Config::foxpro : Config::clipper;
}

// The declared type of a column, with the field's width and decimals for
// the clients that show them (SQLite takes its affinity from the name).
std::string sql_type(char type, int length, int decimals) {
  switch (type) {
    case 'N':
      return decimals > 0 ? "NUMERIC(" + std::to_string(length) + "," + std::to_string(decimals) + ")"
                          : "INTEGER(" + std::to_string(length) + ")";
    case 'D': return "DATE";
    case 'L': return "BOOLEAN";
    case 'C': case 'V': return "VARCHAR(" + std::to_string(length) + ")";
    case 'I': case '+': return "INTEGER";
    case 'B': case 'O': case 'Y': return "REAL";
    case 'T': case '@': return "DATETIME";
    case 'M': return "TEXT";
    default: return "BLOB";  // Q, G, P, W, _NullFlags, a dBASE B memo
  }
}

// The column type of a field: its own letter (F as N, a dBASE binary memo
// B as W); C for letters no type has.
char column_type(const DBFFIELD& f) {
  if (f.type == 'F') return 'N';
  if (f.type == 'B' && dbFbinary(&f)) return 'W';
  switch (f.type) {
    case 'C': case 'N': case 'D': case 'L': case 'M': case 'I': case '+': case 'B': case 'O': case 'Y': case 'T':
    case '@': case 'V': case 'Q': case 'G': case 'P': case 'W': case '0': return static_cast<char>(f.type);
    default: return 'C';
  }
}

// A value of a type Zephol reads but does not write, from its one decoding:
// whole numbers INTEGER, other numbers REAL (read in the C locale),
// date-times and varchar TEXT, binary data BLOB, NULL and blanks NULL.
void decoded_value(DBFFIELD* f, DBUCODEPAGE* codepage, Value* out) {
  std::string text;
  switch (dbFvalue(f, &text)) {
    case FieldKind::integer:
      if (std::from_chars(text.data(), text.data() + text.size(), out->integer).ec == std::errc())
        out->kind = ValueKind::integer;
      break;
    case FieldKind::number:
      if (std::from_chars(text.data(), text.data() + text.size(), out->real).ec == std::errc())
        out->kind = ValueKind::real;
      break;
    case FieldKind::binary:
      out->kind = ValueKind::blob;
      out->text = std::move(text);
      break;
    case FieldKind::text:
      out->kind = ValueKind::text;
      out->text = dbUcodepage_utf8(codepage, text.data(), text.size());
      break;
    case FieldKind::date:
    case FieldKind::datetime:
    case FieldKind::logical:
      out->kind = ValueKind::text;
      out->text = std::move(text);
      break;
    default: break;  // null, blank, and binary memos (not read here)
  }
}

std::string trimmed(DBUCODEPAGE* codepage, const char* bytes, size_t n) {
  while (n > 0 && (bytes[n - 1] == ' ' || bytes[n - 1] == '\0')) --n;
  return dbUcodepage_utf8(codepage, bytes, n);
}

bool all_blank(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != ' ') return false;
  return true;
}

// A number field's text as SQL: INTEGER without decimals, else REAL; blank
// or overflowed ('*') text is null.
// The common form of a number field, right-aligned digits with a sign and
// a point ("  -1234.56"), read without the general conversion: true with
// the digits as an integer, its sign and the count of digits after the
// point. Up to 15 digits the integer and its power of ten are exact, so
// their quotient is the double the general conversion gives.
struct PlainNumber {
  long long magnitude = 0;
  bool negative = false;
  int decimals = 0;
};

bool plain_number(const char* bytes, size_t n, PlainNumber* out) {
  size_t i = 0;
  while (i < n && bytes[i] == ' ') ++i;
  out->negative = i < n && bytes[i] == '-';
  if (out->negative) ++i;
  int count = 0, after = -1;
  for (; i < n && bytes[i] != ' '; ++i) {
    char c = bytes[i];
    if (c == '.' && after < 0) {
      after = 0;
    } else if (c >= '0' && c <= '9' && count < 15) {
      out->magnitude = out->magnitude * 10 + (c - '0');
      ++count;
      if (after >= 0) ++after;
    } else {
      return false;
    }
  }
  while (i < n && bytes[i] == ' ') ++i;
  out->decimals = after < 0 ? 0 : after;
  return i == n && count > 0;
}

void number_value(const DBFFIELD* f, const char* bytes, Value* out) {
  size_t n = f->length;
  if (all_blank(bytes, n) || std::memchr(bytes, '*', n)) return;
  PlainNumber plain;
  if (plain_number(bytes, n, &plain)) {
    if (f->decimals == 0 && plain.decimals == 0) {
      out->kind = ValueKind::integer;
      out->integer = plain.negative ? -plain.magnitude : plain.magnitude;
      return;
    }
    if (f->decimals > 0) {
      static constexpr double kTens[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      double v = static_cast<double>(plain.magnitude) / kTens[plain.decimals];
      out->kind = ValueKind::real;
      out->real = plain.negative ? -v : v;
      return;
    }
  }
  double v = dbCatof(bytes, static_cast<int>(n));
  if (f->decimals == 0 && std::fabs(v) < 9.2e18) {
    out->kind = ValueKind::integer;
    out->integer = static_cast<long long>(v);
  } else {
    out->kind = ValueKind::real;
    out->real = v;
  }
}

// CCYYMMDD as YYYY-MM-DD; blank or invalid dates are null.
void date_value(const char* bytes, size_t n, Value* out) {
  if (n < 8) return;
  char date[9];
  std::memcpy(date, bytes, 8);
  date[8] = '\0';
  if (!dbAis_date(date)) return;
  out->kind = ValueKind::text;
  out->text.assign(date, 4).append("-").append(date + 4, 2).append("-").append(date + 6, 2);
}

void logical_value(char c, Value* out) {
  if (std::strchr("TtYy", c) && c) {
    out->kind = ValueKind::integer;
    out->integer = 1;
  } else if (std::strchr("FfNn", c) && c) {
    out->kind = ValueKind::integer;
    out->integer = 0;
  }
}

bool same_value(const Value& a, const Value& b) {
  if (a.kind == ValueKind::null || b.kind == ValueKind::null) return false;
  if (a.kind == ValueKind::text || b.kind == ValueKind::text || a.kind == ValueKind::blob || b.kind == ValueKind::blob)
    return a.kind == b.kind && a.text == b.text;
  double x = a.kind == ValueKind::integer ? static_cast<double>(a.integer) : a.real;
  double y = b.kind == ValueKind::integer ? static_cast<double>(b.integer) : b.real;
  return x == y;
}

// Whether a key expression is the field `name` alone.
bool is_field(const char* source, const char* name) {
  std::string s(source ? source : "");
  auto first = s.find_first_not_of(' ');
  auto last = s.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  s = s.substr(first, last - first + 1);
  return strcasecmp(s.c_str(), name) == 0;
}

bool is_cdx(const std::string& file) {
  return file.size() >= 4 && strcasecmp(file.c_str() + file.size() - 4, ".cdx") == 0;
}

}  // namespace

int OpenRegular(const std::string& path, int mode, std::string* error) {
  int fd = ::open(path.c_str(), mode | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = path + ": not a regular file";
    return -1;
  }
  return fd;
}

std::unique_ptr<DbfSource> DbfSource::Open(const std::string& path, std::string* error, bool writable, int codepage) {
  std::unique_ptr<DbfSource> s(new DbfSource);
  s->path_ = path;
  dbDinit_config(&s->code_, config_of(path));
  s->code_.auto_open = 0;
  // A lock another program holds is waited for (within the wait limit).
  s->code_.lock_wait = 1;
  int fd = OpenRegular(path, writable ? O_RDWR : O_RDONLY, error);
  if (fd < 0) return nullptr;
  TakeEngineMessage();
  s->data_ = dbDopen(&s->code_, path.c_str(), fd);
  if (!s->data_) {
    *error = s->Failure("open");
    return nullptr;
  }
  // A code page this system cannot convert reads as Windows-1252 and is never written.
  dbUcodepage_open(&s->codepage_, codepage ? codepage : dbDcodepage(s->data_));
  for (int i = 0; i < s->data_->field_count; ++i) {
    const DBFFIELD& f = s->data_->fields[i];
    char type = column_type(f);
    s->columns_.push_back({dbUcodepage_utf8(&s->codepage_, f.name, std::strlen(f.name)), type, f.length, f.decimals,
                           sql_type(type, f.length, f.decimals)});
  }
  return s;
}

DbfSource::~DbfSource() {
  CloseIndex();
  if (data_) dbDclose(data_);
}

void DbfSource::Abandon() {
  index_ = nullptr;
  tag_ = nullptr;
  data_ = nullptr;
}

std::string DbfSource::Failure(const char* what) {
  busy_ = code_.error_code == e_lock;
  std::string text = "cannot " + std::string(what) + " " + path_;
  std::string message = TakeEngineMessage();
  if (!message.empty()) text += ": " + message;
  return text;
}

std::string DbfSource::BaseName() const {
  std::string name = path_.substr(path_.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

long DbfSource::RecordCount() { return code_.error_code < 0 ? -1 : dbDreccount(data_); }

bool DbfSource::Read(long recno, std::string* error) {
  if (dbDgo(data_, recno) != 0) {
    *error = Failure("read");
    return false;
  }
  return true;
}

namespace {

constexpr size_t kScanBlock = 64 * 1024;  // bytes a scan reads at once

// Whether another process holds a write lock anywhere in the file: while a
// writer is at work, records are read one at a time as the engine reads them.
bool writer_present(int fd) {
  struct flock probe{};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // to the largest offset: every lock place of every scheme
  return ::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

}  // namespace

bool DbfSource::ReadInScan(long recno, long count, std::string* error) {
  const long length = data_->record_length;
  if (recno < scan_first_ || recno >= scan_first_ + scan_records_) {
    scan_records_ = 0;
    const long wanted = std::min<long>(count - recno + 1, std::max<long>(1, static_cast<long>(kScanBlock) / length));
    const int fd = data_->file.handle;
    if (wanted > 1 && !writer_present(fd)) {
      scan_.resize(static_cast<size_t>(wanted * length));
      const long pos = data_->header.header_length + (recno - 1) * length;
      ssize_t got = ::pread(fd, scan_.data(), scan_.size(), pos);
      scan_first_ = recno;
      scan_records_ = got > 0 ? got / length : 0;
    }
    // A short read, a writer at work or a block of one: the engine reads it.
    if (scan_records_ == 0) return Read(recno, error);
  }
  if (dbDgo_bytes(data_, recno, scan_.data() + (recno - scan_first_) * length) != 0) {
    *error = Failure("read");
    return false;
  }
  return true;
}

bool DbfSource::Deleted() const { return data_->record[0] == '*'; }

bool DbfSource::Get(int column, Value* out, std::string* error) {
  *out = Value{};
  DBFFIELD* f = &data_->fields[column];
  const char* bytes = dbFptr(f);
  switch (columns_[static_cast<size_t>(column)].type) {
    case 'N': number_value(f, bytes, out); break;
    case 'D': date_value(bytes, f->length, out); break;
    case 'L': logical_value(f->length ? bytes[0] : ' ', out); break;
    case 'M': {
      int rc = dbMread(f->memo);
      if (rc < 0) {
        *error = Failure("read the memo of");
        return false;
      }
      // A record that names a memo in a memo file that is not there: the
      // value is not known, never an empty text.
      if (rc == r_not_found) {
        *error = "cannot read the memo of " + path_ + ": its memo file is missing";
        return false;
      }
      // A picture or an object is binary data: its bytes, never converted.
      const bool binary = rc == 0 && dbMis_binary(f->memo->type);
      out->kind = binary ? ValueKind::blob : ValueKind::text;
      if (binary) out->text.assign(f->memo->text, f->memo->length);
      else if (rc == 0) out->text = dbUcodepage_utf8(&codepage_, f->memo->text, f->memo->length);
      break;
    }
    case 'C':
      out->kind = ValueKind::text;
      out->text = trimmed(&codepage_, bytes, f->length);
      break;
    default:
      decoded_value(f, &codepage_, out);
      break;
  }
  return true;
}

DBTGTAG* DbfSource::OpenTag(const std::string& file, const std::string& tag) {
  std::string error;
  int fd = OpenRegular(file, O_RDONLY, &error);
  if (fd < 0) return nullptr;
  bool cdx = is_cdx(file);
  if (cdx != (code_.config == Config::foxpro)) {
    ::close(fd);
    return nullptr;
  }
  index_ = dbIopen(data_, file.c_str(), fd);
  if (!index_) return nullptr;
  for (DBLLINK* l = dbLfirst(&index_->tags); l; l = dbLnext(&index_->tags, l)) {
    auto* t = reinterpret_cast<DBTGTAG*>(l);
    if (!cdx || tag.empty() || strcasecmp(t->name, tag.c_str()) == 0) return t;
  }
  return nullptr;
}

bool DbfSource::Reset() {
  CloseIndex();
  scan_records_ = 0;
  busy_ = false;
  return code_.error_code >= 0;
}

void DbfSource::CloseIndex() {
  if (index_) dbIclose(index_);
  index_ = nullptr;
  tag_ = nullptr;
  seek_column_ = -1;
  // A failed index leaves the table readable.
  if (code_.error_code < 0) dbUset_error(&code_, 0);
}

bool DbfSource::CheckIndex(const std::string& file, const std::string& tag, IndexRef* ref, std::string* error) {
  CloseIndex();
  TakeEngineMessage();
  DBTGTAG* t = OpenTag(file, tag);
  bool ok = false;
  // A unique tag holds one record of each key and a FOR condition only some
  // records: neither finds every record of a value.
  if (t && !t->filter && !t->unique && t->expr) {
    for (size_t i = 0; i < columns_.size() && !ok; ++i) {
      char type = columns_[i].type;
      if (std::strchr("CND", type) && is_field(t->expr->source, data_->fields[i].name)) {
        *ref = {static_cast<int>(i), file, t->name, t->descending != 0};
        ok = true;
      }
    }
  }
  if (!ok) *error = t ? file + ": its key is not one field of the table, or it is unique or has a FOR condition"
                     : Failure("use the index");
  CloseIndex();
  return ok;
}

std::vector<std::string> DbfSource::TagNames(const std::string& file) {
  std::vector<std::string> names;
  if (!is_cdx(file)) {
    names.emplace_back();
    return names;
  }
  if (OpenTag(file, "")) {
    for (DBLLINK* l = dbLfirst(&index_->tags); l; l = dbLnext(&index_->tags, l))
      names.emplace_back(reinterpret_cast<DBTGTAG*>(l)->name);
  }
  CloseIndex();
  return names;
}

std::vector<IndexRef> DbfSource::ServedBy(const std::vector<std::string>& files) {
  std::vector<IndexRef> refs;
  std::string ignored;
  for (const std::string& file : files) {
    for (const std::string& tag : TagNames(file)) {
      IndexRef ref;
      if (CheckIndex(file, tag, &ref, &ignored)) refs.push_back(ref);
    }
  }
  return refs;
}

std::vector<std::string> DbfSource::IndexFiles() {
  std::vector<std::string> files;
  if (code_.config == Config::foxpro) {
    std::string cdx = sibling(path_, "CDX");
    if (exists(cdx)) files.push_back(cdx);
    return files;
  }
  std::string group = sibling(path_, "CGP");
  if (!exists(group)) return {};
  if (DBIINDEX* index = dbIopen_group(data_, group.c_str())) {
    for (DBLLINK* l = dbLfirst(&index->tags); l; l = dbLnext(&index->tags, l))
      files.emplace_back(reinterpret_cast<DBTGTAG*>(l)->file.name);
    index_ = index;
  }
  CloseIndex();
  return files;
}

std::vector<IndexRef> DbfSource::FindIndexes() { return ServedBy(IndexFiles()); }

namespace {

// The text a seek gives the engine for a number (its SQL value) or a date
// (YYYY-MM-DD) of column `c`: false when the value has no such form.
bool key_text(const Column& c, const Value& v, std::string* text) {
  if (c.type == 'N') {
    if (v.kind != ValueKind::integer && v.kind != ValueKind::real) return false;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", c.decimals > 15 ? 15 : c.decimals,
                  v.kind == ValueKind::integer ? static_cast<double>(v.integer) : v.real);
    *text = buf;
    return true;
  }
  const std::string& d = v.text;
  if (v.kind != ValueKind::text || d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  *text = d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2);
  return true;
}

// Whether `v` lies beyond `bound` (both of a number or date column).
bool beyond(const Value& v, const Value& bound) {
  if (v.kind == ValueKind::text || bound.kind == ValueKind::text) return v.text > bound.text;
  double x = v.kind == ValueKind::integer ? static_cast<double>(v.integer) : v.real;
  double y = bound.kind == ValueKind::integer ? static_cast<double>(bound.integer) : bound.real;
  return x > y;
}

}  // namespace

bool DbfSource::SeekRange(const IndexRef& ref, const Value* lower, const Value* upper, std::string* error) {
  CloseIndex();
  tag_ = OpenTag(ref.file, ref.tag);
  if (!tag_) {
    *error = Failure("use the index");
    CloseIndex();
    return false;
  }
  const Column& c = columns_[static_cast<size_t>(ref.column)];
  seek_column_ = ref.column;
  seek_started_ = false;
  range_ = true;
  has_upper_ = upper != nullptr;
  if (upper) seek_key_ = *upper;
  // From the first key not below the lower bound; from the first key when
  // the bound has no key of the field's form (SQLite checks every row).
  std::string text;
  int rc;
  if (lower && key_text(c, *lower, &text) && text.size() <= static_cast<size_t>(c.length)) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    rc = dbTgseek(tag_, buf.data(), static_cast<int>(text.size()));
  } else {
    rc = dbTgtop(tag_);
  }
  if (rc < 0 || rc == r_locked) {
    *error = rc < 0 ? Failure("seek in the index of") : path_ + ": the index is locked by another program";
    busy_ = busy_ || rc == r_locked;
    CloseIndex();
    return false;
  }
  if (dbIunlock(index_) != 0) {
    *error = Failure("read the index of");
    CloseIndex();
    return false;
  }
  return true;
}

bool DbfSource::Seek(const IndexRef& ref, const Value& key, std::string* error) {
  CloseIndex();
  tag_ = OpenTag(ref.file, ref.tag);
  if (!tag_) {
    *error = Failure("use the index");
    CloseIndex();
    return false;
  }
  seek_column_ = ref.column;
  seek_key_ = key;
  seek_started_ = false;
  range_ = false;
  const Column& c = columns_[static_cast<size_t>(ref.column)];
  std::string text;
  switch (c.type) {
    case 'C':
      if (key.kind != ValueKind::text) return false;
      // The key is sought as the table stores it; no record holds a text its
      // code page cannot hold, or one longer than the field: nothing matches.
      if (std::string refused; !dbUcodepage_bytes(&codepage_, key.text.data(), key.text.size(), &text, &refused) ||
                               text.size() > static_cast<size_t>(c.length)) {
        seek_column_ = -1;
        return true;
      }
      // A key shorter than its field (a long key cut to the format's limit)
      // is sought by the part it holds; the records' values decide.
      text.resize(static_cast<size_t>(tag_->key_length), ' ');
      break;
    case 'N':
      if (key.kind != ValueKind::integer && key.kind != ValueKind::real) return false;
      key_text(c, key, &text);
      break;
    default:  // D
      if (!key_text(c, key, &text)) {
        seek_column_ = -1;
        return true;
      }
      break;
  }
  if (text.size() > static_cast<size_t>(c.length)) {
    seek_column_ = -1;  // wider than the field: no record holds it
    return true;
  }
  int len = static_cast<int>(text.size());
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  int rc = dbTgseek(tag_, buf.data(), len);
  if (rc < 0 || rc == r_locked) {
    *error = rc < 0 ? Failure("seek in the index of") : path_ + ": the index is locked by another program";
    busy_ = busy_ || rc == r_locked;
    CloseIndex();
    return false;
  }
  // Not found: no key equals the value, so no record holds it.
  if (rc != 0) seek_column_ = -1;
  // The index is not kept locked between rows: a writer (this connection's
  // own UPDATE among them) may change it while the rows are read.
  if (dbIunlock(index_) != 0) {
    *error = Failure("read the index of");
    CloseIndex();
    return false;
  }
  return true;
}

long DbfSource::NextSought(std::string* error) {
  if (seek_column_ < 0 || !tag_) return 0;
  // Every key equal to the one the seek found is walked: a record whose
  // value differs from the sought one under the same key (a blank number
  // has the key of 0) is passed over, not taken for the end of the run.
  const size_t key_length = static_cast<size_t>(tag_->key_length);
  for (;;) {
    long moved = seek_started_ ? dbTgskip(tag_, 1) : 1;
    long recno = moved == 1 ? dbTgrecno(tag_) : 0;
    const char* key = moved == 1 ? dbTgkey(tag_) : nullptr;
    std::string current = key ? std::string(key, key_length) : std::string();
    // The index is locked for one step at a time, as Seek leaves it.
    if (dbIunlock(index_) != 0 || moved < 0 || (recno < 0 && recno != -2)) {
      *error = Failure("read the index of");
      if (moved < 0) busy_ = true;
      return -1;
    }
    if (moved != 1 || recno == -2 || recno == 0 || !key) return 0;
    if (!seek_started_) run_key_ = current;
    seek_started_ = true;
    if (!range_ && run_key_ != current) return 0;
    if (!Read(recno, error)) return -1;
    Value v;
    if (!Get(seek_column_, &v, error)) return -1;
    // A range ends at the first value beyond its upper bound; a blank has
    // the key of 0 or of the first date and is passed over.
    if (range_ && v.kind != ValueKind::null && has_upper_ && beyond(v, seek_key_)) return 0;
    if (range_ ? v.kind != ValueKind::null : same_value(v, seek_key_)) return recno;
  }
}

std::vector<std::string> ListTables(const std::string& directory) {
  std::vector<std::string> tables;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return tables;
  while (dirent* e = ::readdir(dir)) {
    size_t n = std::strlen(e->d_name);
    if (n > 4 && strcasecmp(e->d_name + n - 4, ".dbf") == 0) {
      std::string path = directory + (directory.empty() || directory.back() == '/' ? "" : "/") + e->d_name;
      tables.push_back(path);
    }
  }
  ::closedir(dir);
  std::sort(tables.begin(), tables.end());
  return tables;
}

}  // namespace zephol::dbfsql
