#include "engine/expr/binary_field.h"

#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/table.h"

namespace zephol::engine {

namespace {

// Tables of version 0x30, 0x31 and 0x32, whose B fields are doubles.
bool version_3x_table(const DBFFIELD* field) {
  const uint8_t v = field->data ? field->data->header.version : 0;
  return v == 0x30 || v == 0x31 || v == 0x32;
}

constexpr double kMillisecondsPerDay = 86400000.0;

}  // namespace

bool dbEis_binary_number(const DBFFIELD* field) {
  switch (field->type) {
    case 'I':
      return field->length == 4;
    case 'B':
      return field->length == 8 && version_3x_table(field);
    case 'Y':
    case 'T':
      return field->length == 8;
    default:
      return false;
  }
}

double dbEbinary_number(DBFFIELD* field) { return dbEbinary_number_at(field, dbFptr(field)); }

double dbEbinary_number_at(const DBFFIELD* field, const char* bytes) {
  if (!dbEis_binary_number(field)) return 0.0;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  switch (field->type) {
    case 'I':
      return static_cast<double>(static_cast<int32_t>(dbBget32le(p)));
    case 'B': {
      uint64_t bits = dbBget32le(p) | (static_cast<uint64_t>(dbBget32le(p + 4)) << 32);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 'Y': {
      uint64_t bits = dbBget32le(p) | (static_cast<uint64_t>(dbBget32le(p + 4)) << 32);
      return static_cast<double>(static_cast<int64_t>(bits)) / 10000.0;
    }
    default:  // 'T'
      return static_cast<double>(static_cast<int32_t>(dbBget32le(p))) +
             static_cast<double>(static_cast<int32_t>(dbBget32le(p + 4))) / kMillisecondsPerDay;
  }
}

}  // namespace zephol::engine
