#include "engine/core/field_encode.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/memo.h"
#include "engine/core/table.h"

namespace zephol::engine {

namespace {

constexpr int64_t kMillisecondsPerDay = 86400000;
// Both ends of the integer range: the bytes of -2^31 are dBASE 7's empty
// integer, so no dialect stores that one.
constexpr int64_t kIntegerLeast = -2147483647, kIntegerMost = 2147483647;
constexpr int kCurrencyDecimals = 4;

void put64le(uint8_t* p, uint64_t v) {
  dbBput32le(p, static_cast<uint32_t>(v));
  dbBput32le(p + 4, static_cast<uint32_t>(v >> 32));
}
void put64be(uint8_t* p, uint64_t v) {
  dbBput32be(p, static_cast<uint32_t>(v >> 32));
  dbBput32be(p + 4, static_cast<uint32_t>(v));
}
uint64_t bits_of(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}
// dBASE 7's sortable double: positives get the sign bit flipped, negatives
// every bit, so that the bytes sort as the numbers.
void put_sortable(uint8_t* p, double d) {
  uint64_t bits = bits_of(d);
  put64be(p, bits >> 63 ? ~bits : bits ^ (uint64_t{1} << 63));
}

bool fail(std::string* message, const std::string& text, const char* why) {
  *message = "'" + text + "' " + why;
  return false;
}

// Optional sign, digits, optional '.' and digits: the whole text.
bool decimal_shape(const std::string& t, size_t* fraction_digits) {
  size_t i = t.empty() || (t[0] != '-' && t[0] != '+') ? 0 : 1;
  size_t digits = 0, fraction = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++fraction;
  }
  *fraction_digits = fraction;
  return i == t.size() && digits + fraction > 0;
}

bool integer_value(const std::string& text, int64_t* out, std::string* message) {
  size_t fraction = 0;
  if (!decimal_shape(text, &fraction)) return fail(message, text, "is not a number");
  if (text.find('.') != std::string::npos) return fail(message, text, "is not a whole number");
  const char* b = text.data() + (text[0] == '+' ? 1 : 0);
  int64_t v = 0;
  auto r = std::from_chars(b, text.data() + text.size(), v);
  if (r.ec != std::errc() || v < kIntegerLeast || v > kIntegerMost)
    return fail(message, text, "is out of the integer's range (-2147483647 to 2147483647)");
  *out = v;
  return true;
}

bool double_value(const std::string& text, double* out, std::string* message) {
  size_t fraction = 0;
  std::string t = text;
  // An exponent is taken too; the rest must be a plain number.
  size_t e = t.find_first_of("eE");
  std::string mantissa = t.substr(0, e);
  if (!decimal_shape(mantissa, &fraction)) return fail(message, text, "is not a number");
  const char* b = t.data() + (t[0] == '+' ? 1 : 0);
  double v = 0;
  auto r = std::from_chars(b, t.data() + t.size(), v);
  if (r.ptr != t.data() + t.size()) return fail(message, text, "is not a number");
  if (r.ec != std::errc() || !std::isfinite(v)) return fail(message, text, "does not fit in a double");
  *out = v;
  return true;
}

// Decimal text as an exact number of ten-thousandths: digit by digit, never
// through a binary floating point.
bool currency_value(const std::string& text, int64_t* out, std::string* message) {
  size_t fraction = 0;
  if (!decimal_shape(text, &fraction)) return fail(message, text, "is not a number");
  if (fraction > kCurrencyDecimals) return fail(message, text, "has more than 4 decimals");
  const bool negative = text[0] == '-';
  // The magnitude may reach 2^63 for the least value.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  int scale = 0;
  bool in_fraction = false;
  for (char c : text) {
    if (c == '.') {
      in_fraction = true;
      continue;
    }
    if (c < '0' || c > '9') continue;
    if (v > (limit - static_cast<uint64_t>(c - '0')) / 10) return fail(message, text, "does not fit in a currency field");
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (in_fraction) ++scale;
  }
  for (; scale < kCurrencyDecimals; ++scale) {
    if (v > limit / 10) return fail(message, text, "does not fit in a currency field");
    v *= 10;
  }
  *out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

// `n` digits at `p` as a number; false unless all are digits.
bool digits(const char* p, int n, int* out) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  *out = v;
  return true;
}

// CCYY-MM-DD, then optionally T (or a blank) and HH:MM, :SS and .m to .mmm:
// the Julian day and the milliseconds of the day.
bool datetime_value(const std::string& text, long* julian, int64_t* ms, std::string* message) {
  *message = "Invalid Date";
  const char* p = text.c_str();
  const size_t n = text.size();
  int y, mo, d, h = 0, mi = 0, s = 0, milli = 0;
  if (n < 10 || !digits(p, 4, &y) || p[4] != '-' || !digits(p + 5, 2, &mo) || p[7] != '-' || !digits(p + 8, 2, &d))
    return false;
  size_t i = 10;
  if (i < n) {
    if ((p[i] != 'T' && p[i] != ' ') || n < i + 6 || !digits(p + i + 1, 2, &h) || p[i + 3] != ':' ||
        !digits(p + i + 4, 2, &mi))
      return false;
    i += 6;
    if (i < n && (p[i] != ':' || n < i + 3 || !digits(p + i + 1, 2, &s))) return false;
    if (i < n) i += 3;
    if (i < n) {
      size_t places = n - i - 1;
      if (p[i] != '.' || places < 1 || places > 3 || !digits(p + i + 1, static_cast<int>(places), &milli)) return false;
      for (; places < 3; ++places) milli *= 10;
    }
  }
  if (h > 23 || mi > 59 || s > 59) return false;
  char stored[8];
  for (int k = 0; k < 4; ++k) stored[k] = p[k];
  stored[4] = p[5], stored[5] = p[6], stored[6] = p[8], stored[7] = p[9];
  if (!dbAis_date(stored)) return false;
  *julian = dbAjulian(stored);
  *ms = ((h * 60 + mi) * 60 + s) * int64_t{1000} + milli;
  message->clear();
  return true;
}

bool dbase7(DbfDialect dialect) { return dialect == DbfDialect::dbase7; }

// The bit `bit` of the record's _NullFlags set or cleared.
void set_bit(DBFFIELD* f, int bit, bool on) {
  DBFFIELD* flags = f->data->null_flags;
  if (bit < 0 || !flags || bit / 8 >= flags->length) return;
  auto* p = reinterpret_cast<uint8_t*>(f->data->record + flags->offset);
  const auto mask = static_cast<uint8_t>(1u << (bit % 8));
  p[bit / 8] = static_cast<uint8_t>(on ? p[bit / 8] | mask : p[bit / 8] & ~mask);
}

// Types whose blank form is zero bytes rather than blanks.
bool zero_blank(const DBFFIELD* f) {
  switch (f->type) {
    case 'I': case '+': case 'O': case 'Y': case 'T': case '@': case 'Q': case '0': return true;
    case 'B': return f->data->format.dialect == DbfDialect::visual_foxpro;
    default: return dbMbinary_pointer(f);
  }
}

}  // namespace

bool dbFwritable(int type, DbfDialect dialect) {
  switch (type) {
    case 'C': case 'N': case 'F': case 'D': case 'L': case 'M': return true;
    case 'I': return dialect == DbfDialect::visual_foxpro || dialect == DbfDialect::dbase7;
    case 'B': case 'Y': case 'T': case 'V': case 'Q': case '0': return dialect == DbfDialect::visual_foxpro;
    case '+': case 'O': case '@': return dbase7(dialect);
    default: return false;
  }
}

bool dbFencode(int type, DbfDialect dialect, int length, const std::string& text, std::string* bytes,
               std::string* message) {
  uint8_t out[8] = {};
  const int width = type == 'I' || type == '+' ? 4 : 8;
  if (length != width) {
    *message = "a field of this type is " + std::to_string(width) + " bytes, not " + std::to_string(length);
    return false;
  }
  if (!text.empty()) {
    switch (type) {
      case 'I':
      case '+': {
        int64_t v = 0;
        if (!integer_value(text, &v, message)) return false;
        if (type == '+' || dbase7(dialect)) dbBput32be(out, static_cast<uint32_t>(v) ^ 0x80000000u);
        else dbBput32le(out, static_cast<uint32_t>(v));
        break;
      }
      case 'B':
      case 'O': {
        double v = 0;
        if (!double_value(text, &v, message)) return false;
        if (type == 'O') put_sortable(out, v);
        else put64le(out, bits_of(v));
        break;
      }
      case 'Y': {
        int64_t v = 0;
        if (!currency_value(text, &v, message)) return false;
        put64le(out, static_cast<uint64_t>(v));
        break;
      }
      case 'T':
      case '@': {
        long julian = 0;
        int64_t ms = 0;
        if (!datetime_value(text, &julian, &ms, message)) return false;
        if (type == 'T') {
          dbBput32le(out, static_cast<uint32_t>(julian));
          dbBput32le(out + 4, static_cast<uint32_t>(ms));
        } else {
          put_sortable(out, static_cast<double>(julian * kMillisecondsPerDay + ms));
        }
        break;
      }
      default:
        *message = "not a binary field type";
        return false;
    }
  }
  bytes->assign(reinterpret_cast<const char*>(out), static_cast<size_t>(width));
  return true;
}

void dbFblank(DBFFIELD* field) {
  std::memset(dbFassign_ptr(field), zero_blank(field) ? 0 : ' ', field->length);
  set_bit(field, field->null_bit, false);
  set_bit(field, field->length_bit, false);
}

void dbDblank_record(DBDDATA* data) {
  data->record[0] = ' ';
  for (int i = 0; i < data->field_count; ++i) dbFblank(&data->fields[i]);
  data->record_changed = 1;
}

bool dbFvarying_bytes(int type, int length, bool has_length_bit, const std::string& bytes, std::string* out) {
  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  const size_t copied = bytes.size() < n ? bytes.size() : n;
  out->assign(n, type == 'Q' ? '\0' : ' ');
  out->replace(0, copied, bytes, 0, copied);
  const bool short_value = (type == 'V' || type == 'Q') && has_length_bit && copied < n;
  if (short_value) (*out)[n - 1] = static_cast<char>(copied);
  return short_value;
}

void dbFassign_bytes(DBFFIELD* field, const std::string& bytes) {
  std::string stored;
  const bool short_value = dbFvarying_bytes(field->type, field->length, field->length_bit >= 0, bytes, &stored);
  std::memcpy(dbFassign_ptr(field), stored.data(), stored.size());
  set_bit(field, field->length_bit, short_value);
  set_bit(field, field->null_bit, false);
  field->data->record_changed = 1;
}

bool dbFassign_null(DBFFIELD* field) {
  if (field->null_bit < 0) return false;
  dbFblank(field);
  set_bit(field, field->null_bit, true);
  field->data->record_changed = 1;
  return true;
}

void dbFassign_not_null(DBFFIELD* field) {
  set_bit(field, field->null_bit, false);
  field->data->record_changed = 1;
}

}  // namespace zephol::engine
