#include "engine/core/dbf_layout.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/core/bytes.h"

namespace zephol::engine {

bool dbDhead_decode(const uint8_t* bytes, long size, DBDHEAD* out) {
  if (!bytes || size < kDbfHeaderSize) return false;
  out->version = bytes[0];
  std::memcpy(out->update, bytes + 1, 3);
  out->record_count = dbBget32le(bytes + 4);
  out->header_length = dbBget16le(bytes + 8);
  out->record_length = dbBget16le(bytes + 10);
  out->production_index = bytes[28];
  return true;
}

namespace {

constexpr int kDbase7DescriptorSize = 48;
constexpr int kDbase7DescriptorsAt = 68;
constexpr int kDbase7NameMax = 32;
constexpr uint8_t kDbase2Version = 0x02;
constexpr long kFieldLengthMax = 65535;
constexpr int kProductionFlagAt = 28;

// Where a descriptor's parts lie in the two descriptor layouts.
struct DescPlaces {
  int name_size, type, length, decimals, flags;
};
constexpr DescPlaces kDesc32{11, 11, 16, 17, 18};
constexpr DescPlaces kDesc48{kDbase7NameMax, 32, 33, 34, -1};

const DescPlaces& places(const DBDFORMAT& format) {
  return format.descriptor_size == kDbase7DescriptorSize ? kDesc48 : kDesc32;
}

int desc_type(const uint8_t* d, const DescPlaces& at) {
  int t = d[at.type];
  return t >= 'a' && t <= 'z' ? t - 'a' + 'A' : t;
}

// Types whose decimals byte is kept: the decimal text and the binary numbers.
bool keeps_decimals(int type) {
  switch (type) {
    case 'N': case 'F': case 'B': case 'Y': case 'O': case 'I': return true;
    default: return false;
  }
}

// The known types whose length is byte 16 alone; C and unknown letters
// may take byte 17 as the length's high byte.
bool known_type(int type) {
  switch (type) {
    case 'N': case 'F': case 'L': case 'D': case 'M': case 'I': case 'B': case 'O': case 'Y': case 'T':
    case '@': case '+': case 'V': case 'Q': case 'G': case 'P': case 'W': case '0': return true;
    default: return false;
  }
}

int desc_length(const uint8_t* d, const DescPlaces& at, bool long_character) {
  int low = d[at.length];
  if (known_type(desc_type(d, at)) || !long_character) return low;
  return d[at.decimals] * 256 + low;
}

bool ends_descriptors(uint8_t b) { return b == kDbfDescriptorEnd || b == 0x0A || b == 0x00; }

}  // namespace

DbfRefusal dbDformat(uint8_t version, DBDFORMAT* out) {
  DBDFORMAT f{DbfDialect::dbase3, kDbfDescriptorSize, kDbfHeaderSize, "DBT"};
  switch (version) {
    case 0x03: case 0x83: break;
    case 0x43: case 0x63: case 0x8B: case 0xCB: f.dialect = DbfDialect::dbase4; break;
    case 0x04: case 0x8C:
      f.dialect = DbfDialect::dbase7;
      f.descriptor_size = kDbase7DescriptorSize;
      f.descriptors_at = kDbase7DescriptorsAt;
      break;
    case 0xF5: case 0xFB: f.dialect = DbfDialect::foxbase; std::memcpy(f.memo_ext, "FPT", 4); break;
    case 0x30: case 0x31: case 0x32: f.dialect = DbfDialect::visual_foxpro; std::memcpy(f.memo_ext, "FPT", 4); break;
    default: return version == kDbase2Version ? DbfRefusal::dbase2 : DbfRefusal::unknown_version;
  }
  *out = f;
  return DbfRefusal::none;
}

std::string dbDrefusal_text(DbfRefusal refusal, long value) {
  char text[160];
  switch (refusal) {
    case DbfRefusal::none: return std::string();
    case DbfRefusal::short_file: std::snprintf(text, sizeof text, "The header is cut short"); break;
    case DbfRefusal::dbase2:
      std::snprintf(text, sizeof text, "Version byte 0x%02lX: a dBASE II table, which is not read", value);
      break;
    case DbfRefusal::unknown_version:
      std::snprintf(text, sizeof text, "Version byte 0x%02lX: no known table format", value);
      break;
    case DbfRefusal::header_length:
      std::snprintf(text, sizeof text, "Header length %ld: no room for the field descriptors", value);
      break;
    case DbfRefusal::descriptors:
      std::snprintf(text, sizeof text, "Header length %ld: a field descriptor is cut short", value);
      break;
    case DbfRefusal::record_length:
      std::snprintf(text, sizeof text, "Record length %ld disagrees with the fields", value);
      break;
  }
  return text;
}

std::string dbDrecord_length_warning(long stated, long fields) {
  if (stated == fields) return std::string();
  return "the header's record length " + std::to_string(stated) + " disagrees with the fields' " +
         std::to_string(fields) + ": the records are read by the fields";
}

long dbDrefusal_value(DbfRefusal refusal, const DBDHEAD& head) {
  switch (refusal) {
    case DbfRefusal::dbase2: case DbfRefusal::unknown_version: return head.version;
    case DbfRefusal::record_length: return head.record_length;
    default: return head.header_length;
  }
}

int dbDfoxpro_header(const uint8_t* head, long n) {
  DBDFORMAT format{};
  if (n < 1 || dbDformat(head[0], &format) != DbfRefusal::none) return -1;
  if (format.memo_ext[0] == 'F') return 1;
  if (head[0] & 0x80) return 0;  // a DBT memo
  return n > kProductionFlagAt && dbDproduction_cdx(head[0], head[kProductionFlagAt]) ? 1 : -1;
}

bool dbDproduction_cdx(uint8_t version, uint8_t flags) {
  DBDFORMAT format{};
  if (dbDformat(version, &format) != DbfRefusal::none) return false;
  return (flags & 1) && format.dialect != DbfDialect::dbase4 && format.dialect != DbfDialect::dbase7;
}

bool dbDtype_numeric(int type) { return type == 'N' || type == 'F'; }

bool dbDtype_read_only(int type) {
  switch (type) {
    case 'C': case 'N': case 'F': case 'D': case 'L': case 'M': return false;
    default: return true;
  }
}

DbfRefusal dbDshape(const uint8_t* header, long size, const DBDHEAD& head, DBDSHAPE* out) {
  if (!header || size < kDbfHeaderSize) return DbfRefusal::short_file;
  DBDFORMAT format{};
  if (DbfRefusal r = dbDformat(head.version, &format); r != DbfRefusal::none) return r;
  const long header_length = head.header_length;
  if (header_length <= format.descriptors_at) return DbfRefusal::header_length;
  if (size < header_length) return DbfRefusal::short_file;
  const DescPlaces& at = places(format);
  // One walk: the count, and the record length with C fields of one byte
  // of length and of two.
  int n = 0, memos = 0;
  long short_sum = 1, long_sum = 1;
  for (long p = format.descriptors_at; p < header_length && !ends_descriptors(header[p]);
       p += format.descriptor_size, ++n) {
    if (header_length - p < format.descriptor_size) return DbfRefusal::descriptors;
    const uint8_t* d = header + p;
    short_sum += desc_length(d, at, false);
    long_sum += desc_length(d, at, true);
    if (desc_type(d, at) == 'M') ++memos;
  }
  // C fields are long only when that agrees with the record length; the
  // header's record length may be one off the fields' (read by the fields).
  const long stated = head.record_length;
  auto agrees = [stated](long sum) { return sum == stated || sum == stated + 1 || sum == stated - 1; };
  bool long_character = long_sum != short_sum && (long_sum == stated || (!agrees(short_sum) && agrees(long_sum)));
  long record_length = long_character ? long_sum : short_sum;
  if (!agrees(record_length)) return DbfRefusal::record_length;
  if (record_length > kFieldLengthMax) return DbfRefusal::record_length;
  *out = DBDSHAPE{n, memos, record_length, format, long_character};
  return DbfRefusal::none;
}

void dbDdesc_decode(const uint8_t* header, const DBDSHAPE& shape, int i, long offset, DBDFIELDDESC* out) {
  const DescPlaces& at = places(shape.format);
  const uint8_t* d = header + shape.format.descriptors_at + static_cast<long>(i) * shape.format.descriptor_size;
  // A name ends at its first NUL: within 10 characters, or dBASE 7's 32.
  const size_t longest = shape.format.dialect == DbfDialect::dbase7 ? kDbfLongFieldNameMax : kDbfFieldNameMax;
  size_t n = 0;
  while (n < longest && n < static_cast<size_t>(at.name_size) && d[n]) ++n;
  std::memcpy(out->name, d, n);
  out->name[n] = '\0';
  out->type = desc_type(d, at);
  out->length = desc_length(d, at, shape.long_character);
  out->decimals = keeps_decimals(out->type) ? d[at.decimals] : 0;
  out->offset = offset;
  out->flags = at.flags >= 0 && shape.format.dialect == DbfDialect::visual_foxpro ? d[at.flags] : 0;
}

DBDNULLBITS dbDnull_bits_next(DbfDialect dialect, int type, uint8_t flags, int* next) {
  DBDNULLBITS bits{-1, -1};
  if (dialect != DbfDialect::visual_foxpro || type == '0') return bits;
  if (type == 'V' || type == 'Q') bits.length_bit = static_cast<int16_t>((*next)++);
  if (flags & kDbfFieldNullable) bits.null_bit = static_cast<int16_t>((*next)++);
  return bits;
}

long dbDrecords(long long file_length, uint16_t header_length, long record_length) {
  if (record_length <= 0 || file_length <= header_length) return 0;
  long long count = (file_length - header_length) / record_length;
  return count > INT32_MAX ? INT32_MAX : static_cast<long>(count);
}

}  // namespace zephol::engine
