#include "engine/core/dbf_layout.h"

#include <climits>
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

int dbDdesc_type(const uint8_t* d) {
  int t = d[11];
  return t >= 'a' && t <= 'z' ? t - 'a' + 'A' : t;
}

bool dbDtype_numeric(int type) { return type == 'N' || type == 'F'; }

int dbDdesc_length(const uint8_t* d) {
  switch (dbDdesc_type(d)) {
    case 'N': case 'F': case 'L': case 'D': case 'M': return d[16];
    default: return d[17] * 256 + d[16];  // C and anything else
  }
}

int dbDdesc_decimals(const uint8_t* d) { return dbDtype_numeric(dbDdesc_type(d)) ? d[17] : 0; }

bool dbDshape(const uint8_t* desc, long len, uint16_t header_record_length, DBDSHAPE* out) {
  int n = 0, memos = 0;
  long record_length = 1;
  for (long at = 0; at < len && desc[at] != kDbfDescriptorEnd; at += kDbfDescriptorSize, ++n) {
    if (len - at < kDbfDescriptorSize) return false;
    const uint8_t* d = desc + at;
    record_length += dbDdesc_length(d);
    if (dbDdesc_type(d) == 'M') ++memos;
  }
  if (n == 0 || record_length != header_record_length) return false;
  *out = DBDSHAPE{n, memos, record_length};
  return true;
}

void dbDdesc_decode(const uint8_t* desc, int i, long offset, DBDFIELDDESC* out) {
  const uint8_t* d = desc + static_cast<long>(i) * kDbfDescriptorSize;
  std::memcpy(out->name, d, kDbfFieldNameMax);
  out->name[kDbfFieldNameMax] = '\0';
  out->type = dbDdesc_type(d);
  out->length = dbDdesc_length(d);
  out->decimals = dbDdesc_decimals(d);
  out->offset = offset;
}

long dbDrecords(long long file_length, uint16_t header_length, long record_length) {
  if (record_length <= 0 || file_length <= header_length) return 0;
  long long count = (file_length - header_length) / record_length;
  return count > INT32_MAX ? INT32_MAX : static_cast<long>(count);
}

}  // namespace zephol::engine
