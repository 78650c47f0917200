#include "engine/core/field_value.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/table.h"

namespace zephol::engine {

namespace {

constexpr long kMillisecondsPerDay = 86400000L;
constexpr int kDateLength = 8;

bool visual_foxpro(const DBFFIELD* f) { return f->data->format.dialect == DbfDialect::visual_foxpro; }

uint64_t get64le(const uint8_t* p) {
  return static_cast<uint64_t>(dbBget32le(p)) | static_cast<uint64_t>(dbBget32le(p + 4)) << 32;
}
uint64_t get64be(const uint8_t* p) {
  return static_cast<uint64_t>(dbBget32be(p)) << 32 | static_cast<uint64_t>(dbBget32be(p + 4));
}
double as_double(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
// dBASE 7's sortable double: positives have the sign bit flipped, negatives
// every bit.
double sortable_double(const uint8_t* p) {
  uint64_t bits = get64be(p);
  bits = bits >> 63 ? bits ^ (uint64_t{1} << 63) : ~bits;
  return as_double(bits);
}
int32_t sign_flipped32(const uint8_t* p) { return static_cast<int32_t>(dbBget32be(p) ^ 0x80000000u); }

// The value of an I or + field's 4 bytes.
int32_t integer_of(int type, DbfDialect dialect, const uint8_t* p) {
  return type == '+' || dialect == DbfDialect::dbase7 ? sign_flipped32(p) : static_cast<int32_t>(dbBget32le(p));
}
// Ten-thousandths of a Y field.
int64_t currency_of(const uint8_t* p) { return static_cast<int64_t>(get64le(p)); }

void put_double(double v, std::string* out) {
  char text[32];
  auto r = std::to_chars(text, text + sizeof text, v);
  out->assign(text, r.ptr);
}

// Writes `v` (not negative) as exactly `width` digits at `at`; returns the
// end. Formatting by hand: a dump decodes these for every record.
char* put_digits(char* at, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i, v /= 10) at[i] = static_cast<char>('0' + v % 10);
  return at + width;
}

// Ten-thousandths as exact decimal text, without trailing zeros.
void put_currency(int64_t v, std::string* out) {
  const bool negative = v < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char text[32];
  char* p = text;
  if (negative) *p++ = '-';
  p = std::to_chars(p, text + sizeof text, magnitude / 10000).ptr;
  *p++ = '.';
  p = put_digits(p, magnitude % 10000, 4);
  while (p[-1] == '0') --p;
  if (p[-1] == '.') --p;
  out->assign(text, p);
}

// A Julian day and milliseconds as CCYY-MM-DDTHH:MM:SS[.mmm]; false when
// the day names no date.
bool put_datetime(long julian, long ms, std::string* out) {
  if (ms < 0 || ms >= kMillisecondsPerDay) return false;
  char date[kDateLength];
  dbAassign(date, julian);
  if (date[0] < '0' || date[0] > '9') return false;  // blanks or stars: no day of years 1-9999
  char text[24] = {date[0], date[1], date[2], date[3], '-', date[4], date[5], '-', date[6], date[7], 'T'};
  char* p = put_digits(text + 11, static_cast<uint64_t>(ms / 3600000), 2);
  *p++ = ':';
  p = put_digits(p, static_cast<uint64_t>(ms / 60000 % 60), 2);
  *p++ = ':';
  p = put_digits(p, static_cast<uint64_t>(ms / 1000 % 60), 2);
  if (ms % 1000) {
    *p++ = '.';
    p = put_digits(p, static_cast<uint64_t>(ms % 1000), 3);
  }
  out->assign(text, p);
  return true;
}

bool flag_set(const uint8_t* flags, int flags_length, int bit) {
  return bit >= 0 && flags && bit / 8 < flags_length && (flags[bit / 8] >> (bit % 8)) & 1;
}

// The _NullFlags bytes of the table's record buffer, null when none.
const uint8_t* record_flags(const DBFFIELD* f, int* length) {
  const DBFFIELD* flags = f->data->null_flags;
  *length = flags ? flags->length : 0;
  return flags ? reinterpret_cast<const uint8_t*>(f->data->record + flags->offset) : nullptr;
}

FieldKind text_kind(FieldKind kind, const std::string& text) { return text.empty() ? FieldKind::empty : kind; }

}  // namespace

bool dbFis_null(const DBFFIELD* f) { return dbFis_null_in(f, f->data->record); }

bool dbFis_null_in(const DBFFIELD* f, const char* record) {
  const DBFFIELD* flags = f->data->null_flags;
  return flags && flag_set(reinterpret_cast<const uint8_t*>(record + flags->offset), flags->length, f->null_bit);
}

bool dbFnull_flags_apply(const uint8_t* flags, int flags_length, DBDNULLBITS bits, const char* bytes, int* n) {
  if (flag_set(flags, flags_length, bits.null_bit)) return true;
  if (flag_set(flags, flags_length, bits.length_bit)) {
    const int last = *n > 0 ? static_cast<uint8_t>(bytes[*n - 1]) : 0;
    *n = last < *n ? last : 0;
  }
  return false;
}

bool dbFbinary(const DBFFIELD* f) {
  switch (f->type) {
    case 'G': case 'P': case 'W': case 'Q': case '0': return true;
    case 'B': return !visual_foxpro(f);
    default: return false;
  }
}

FieldKind dbFvalue_stored(int type, DbfDialect dialect, const char* p, int n, std::string* out) {
  out->clear();
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  switch (type) {
    case 'N':
    case 'F':
      *out = dbFtrimmed(p, n, true);
      return text_kind(FieldKind::number, *out);
    case 'D':
      // Eight digits that name a day; anything else as stored.
      if (n == kDateLength && dbAis_date(p)) {
        *out = std::string(p, 4) + "-" + std::string(p + 4, 2) + "-" + std::string(p + 6, 2);
        return FieldKind::date;
      }
      *out = dbFtrimmed(p, n, true);
      return text_kind(FieldKind::text, *out);
    case 'L': {
      char c = n ? p[0] : ' ';
      if (c == ' ' || c == '?' || c == '\0') return FieldKind::empty;
      *out = c == 'T' || c == 't' || c == 'Y' || c == 'y' ? "true" : "false";
      return FieldKind::logical;
    }
    case 'M': case 'G': case 'P': case 'W': return FieldKind::memo;
    case 'I':
    case '+':
      if (n != 4) break;
      *out = std::to_string(integer_of(type, dialect, u));
      return FieldKind::integer;
    case 'B':
      if (dialect != DbfDialect::visual_foxpro) return FieldKind::memo;
      if (n != 8) break;
      put_double(as_double(get64le(u)), out);
      return FieldKind::number;
    case 'O':
      if (n != 8) break;
      put_double(sortable_double(u), out);
      return FieldKind::number;
    case 'Y':
      if (n != 8) break;
      put_currency(currency_of(u), out);
      return FieldKind::number;
    case 'T': {
      if (n != 8) break;
      long julian = static_cast<int32_t>(dbBget32le(u));
      long ms = static_cast<int32_t>(dbBget32le(u + 4));
      if (julian == 0 && ms == 0) return FieldKind::empty;
      if (!put_datetime(julian, ms, out)) break;
      return FieldKind::datetime;
    }
    case '@': {
      if (n != 8) break;
      double ms = sortable_double(u);
      if (ms == 0) return FieldKind::empty;
      if (!(ms > 0 && ms < 1e17)) break;
      long long whole = static_cast<long long>(ms);
      if (!put_datetime(static_cast<long>(whole / kMillisecondsPerDay), static_cast<long>(whole % kMillisecondsPerDay),
                        out))
        break;
      return FieldKind::datetime;
    }
    case 'V':
      *out = dbFtrimmed(p, n, false);
      return text_kind(FieldKind::text, *out);
    case 'Q':
      out->assign(p, n);
      return text_kind(FieldKind::binary, *out);
    case '0':
      out->assign(p, n);
      return FieldKind::binary;
    default:
      *out = dbFtrimmed(p, n, false);
      return text_kind(FieldKind::text, *out);
  }
  // A binary field whose bytes or length no value has: shown as stored.
  out->assign(p, n);
  return FieldKind::binary;
}

bool dbFis_binary_number(const DBFFIELD* f) {
  switch (f->type) {
    case 'I': case '+': return f->length == 4;
    case 'B': return f->length == 8 && visual_foxpro(f);
    case 'O': case 'Y': case 'T': case '@': return f->length == 8;
    default: return false;
  }
}

double dbFbinary_number(DBFFIELD* f) { return dbFbinary_number_at(f, dbFptr(f)); }

double dbFbinary_number_at(const DBFFIELD* f, const char* bytes) {
  if (!dbFis_binary_number(f)) return 0.0;
  const auto* u = reinterpret_cast<const uint8_t*>(bytes);
  switch (f->type) {
    case 'I': case '+': return integer_of(f->type, f->data->format.dialect, u);
    case 'B': return as_double(get64le(u));
    case 'O': return sortable_double(u);
    case 'Y': return static_cast<double>(currency_of(u)) / 10000.0;
    case '@': return sortable_double(u) / kMillisecondsPerDay;
    default:  // 'T'
      return static_cast<double>(static_cast<int32_t>(dbBget32le(u))) +
             static_cast<double>(static_cast<int32_t>(dbBget32le(u + 4))) / kMillisecondsPerDay;
  }
}

FieldKind dbFvalue(DBFFIELD* f, std::string* out) {
  out->clear();
  const char* p = f->data->record + f->offset;
  int n = f->length;
  int flags_length;
  const uint8_t* flags = record_flags(f, &flags_length);
  if (dbFnull_flags_apply(flags, flags_length, DBDNULLBITS{f->null_bit, f->length_bit}, p, &n)) return FieldKind::null;
  return dbFvalue_stored(f->type, f->data->format.dialect, p, n, out);
}

std::string dbFtrimmed(const char* p, size_t n, bool leading) {
  size_t b = 0, e = n;
  if (leading)
    while (b < e && p[b] == ' ') ++b;
  while (e > b && (p[e - 1] == ' ' || p[e - 1] == '\0')) --e;
  return std::string(p + b, e - b);
}

}  // namespace zephol::engine
