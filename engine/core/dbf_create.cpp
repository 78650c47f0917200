#include "engine/core/dbf_create.h"

#include <strings.h>

#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/memo.h"

namespace zephol::engine {

namespace {

constexpr int kBacklinkSize = 263;       // Visual FoxPro: after the end mark
constexpr int kDbase7DriverAt = 32;      // language driver name, 32 bytes
constexpr char kDbase7Driver[] = "DB437US0";
constexpr uint8_t kVfpCodePage = 0x03;   // Windows-1252
constexpr uint8_t kVfpMemoFlag = 0x02;   // byte 28: the table has a memo file
constexpr long kRecordMost = 65535;
// Visual FoxPro field flags (descriptor byte 18).
constexpr uint8_t kFlagSystem = 0x01, kFlagNullable = 0x02, kFlagBinary = 0x04, kFlagAutoinc = 0x08;

// The types each dialect takes.
const char* types_of(DbfDialect d) {
  switch (d) {
    case DbfDialect::dbase3: return "CNDLM";
    case DbfDialect::dbase4: return "CNFDLM";
    case DbfDialect::foxbase: return "CNFDLM";
    case DbfDialect::visual_foxpro: return "CNFDLMIBYTVQ";
    case DbfDialect::dbase7: return "CNFDLMI+O@";
  }
  return "";
}

const char* name_of(DbfDialect d) {
  switch (d) {
    case DbfDialect::dbase3: return "dBASE III";
    case DbfDialect::dbase4: return "dBASE IV";
    case DbfDialect::foxbase: return "FoxPro 2";
    case DbfDialect::visual_foxpro: return "Visual FoxPro";
    case DbfDialect::dbase7: return "dBASE 7";
  }
  return "";
}

// The width of a type that has only one, else 0.
int fixed_width(int type, DbfDialect d) {
  switch (type) {
    case 'D': case 'B': case 'O': case 'Y': case 'T': case '@': return 8;
    case 'L': return 1;
    case 'I': case '+': return 4;
    case 'M': return d == DbfDialect::visual_foxpro ? 4 : 10;
    default: return 0;
  }
}

bool refuse(std::string* message, const DBDNEWFIELD& f, const std::string& why) {
  *message = "field " + f.name + ": " + why;
  return false;
}

bool valid_name(const std::string& name) {
  if (name.empty() || name.size() > 10) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  return true;
}

// Checks one field and gives it its width and decimals.
bool check_field(DbfDialect d, const DBDNEWFIELD& f, int* length, int* decimals, std::string* message) {
  if (!valid_name(f.name)) return refuse(message, f, "a field name is a letter, then letters, digits or _ (at most 10)");
  if (!std::strchr(types_of(d), f.type) || f.type == 0)
    return refuse(message, f, std::string(name_of(d)) + " tables have no fields of type " +
                                  static_cast<char>(f.type ? f.type : '?') + " (they take " + types_of(d) + ")");
  if (f.nullable && d != DbfDialect::visual_foxpro) return refuse(message, f, "only Visual FoxPro fields are nullable");
  if (f.autoincrement && f.type != 'I') return refuse(message, f, "only an I field is an autoincrement field");
  *decimals = f.decimals;
  if (int fixed = fixed_width(f.type, d)) {
    if (f.length && f.length != fixed)
      return refuse(message, f, std::string("a ") + static_cast<char>(f.type) + " field is " + std::to_string(fixed) +
                                    " bytes wide");
    *length = fixed;
    if (f.type == 'Y') *decimals = 4;
    else if (f.type != 'B' && f.decimals) return refuse(message, f, "this type has no decimals");
    if (f.type == 'B' && (f.decimals < 0 || f.decimals > 18)) return refuse(message, f, "decimals are 0 to 18");
    return true;
  }
  *length = f.length;
  const bool numeric = f.type == 'N' || f.type == 'F';
  const int most = numeric ? 20 : 254;
  if (f.length < 1 || f.length > most) return refuse(message, f, "the width is 1 to " + std::to_string(most));
  if (!numeric && f.decimals) return refuse(message, f, "this type has no decimals");
  if (numeric && (f.decimals < 0 || f.decimals > 15 || (f.decimals && f.decimals > f.length - 2)))
    return refuse(message, f, "decimals are 0 to 15 and leave room for the point and a digit");
  return true;
}

}  // namespace

bool dbDdialect_named(const std::string& name, DbfDialect* out) {
  static const struct {
    const char* name;
    DbfDialect dialect;
  } kNames[] = {{"dbase3", DbfDialect::dbase3},
                {"dbase4", DbfDialect::dbase4},
                {"foxpro2", DbfDialect::foxbase},
                {"vfp", DbfDialect::visual_foxpro},
                {"dbase7", DbfDialect::dbase7}};
  for (const auto& n : kNames)
    if (name == n.name) return *out = n.dialect, true;
  return false;
}

bool dbDnew_header(DbfDialect d, const std::vector<DBDNEWFIELD>& given, std::vector<uint8_t>* header, int* memo_kind,
                   std::string* message) {
  if (given.empty()) return *message = "a table needs a field", false;
  std::vector<DBDNEWFIELD> fields = given;
  std::vector<int> lengths, decimals;
  bool memo = false, autoinc = false, varying = false;
  int null_bits = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    int length = 0, dec = 0;
    if (!check_field(d, fields[i], &length, &dec, message)) return false;
    for (size_t j = 0; j < i; ++j)
      if (strcasecmp(fields[j].name.c_str(), fields[i].name.c_str()) == 0)
        return refuse(message, fields[i], "the name is taken twice");
    lengths.push_back(length);
    decimals.push_back(dec);
    memo |= fields[i].type == 'M';
    autoinc |= fields[i].autoincrement;
    varying |= fields[i].type == 'V' || fields[i].type == 'Q';
    null_bits += (fields[i].nullable ? 1 : 0) + (fields[i].type == 'V' || fields[i].type == 'Q' ? 1 : 0);
  }
  if (null_bits) {
    fields.push_back({"_NullFlags", '0', 0, 0, false, false});
    lengths.push_back((null_bits + 7) / 8);
    decimals.push_back(0);
  }
  long record_length = 1;
  for (int l : lengths) record_length += l;
  if (record_length > kRecordMost) return *message = "the record is longer than 65535 bytes", false;

  const bool dbase7 = d == DbfDialect::dbase7, vfp = d == DbfDialect::visual_foxpro;
  const int size = dbase7 ? 48 : 32, first = dbase7 ? 68 : 32;
  const long header_length = first + size * static_cast<long>(fields.size()) + 1 + (vfp ? kBacklinkSize : 0);
  if (header_length > 65535) return *message = "too many fields", false;
  header->assign(static_cast<size_t>(header_length), 0);
  uint8_t* h = header->data();
  switch (d) {
    case DbfDialect::dbase3: h[0] = memo ? 0x83 : 0x03; break;
    case DbfDialect::dbase4: h[0] = memo ? 0x8B : 0x03; break;
    case DbfDialect::foxbase: h[0] = memo ? 0xF5 : 0x03; break;
    case DbfDialect::visual_foxpro: h[0] = varying ? 0x32 : autoinc ? 0x31 : 0x30; break;
    case DbfDialect::dbase7: h[0] = memo ? 0x8C : 0x04; break;
  }
  dbBput16le(h + 8, static_cast<uint16_t>(header_length));
  dbBput16le(h + 10, static_cast<uint16_t>(record_length));
  if (vfp) {
    h[28] = memo ? kVfpMemoFlag : 0;
    h[29] = kVfpCodePage;
  }
  if (dbase7) std::memcpy(h + kDbase7DriverAt, kDbase7Driver, sizeof kDbase7Driver - 1);
  long offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const DBDNEWFIELD& f = fields[i];
    uint8_t* p = h + first + size * i;
    std::memcpy(p, f.name.data(), f.name.size());
    if (dbase7) {
      p[32] = static_cast<uint8_t>(f.type);
      p[33] = static_cast<uint8_t>(lengths[i]);
      p[34] = static_cast<uint8_t>(decimals[i]);
      if (f.type == '+') dbBput32le(p + 40, 1);
    } else {
      p[11] = static_cast<uint8_t>(f.type);
      if (vfp) dbBput32le(p + 12, static_cast<uint32_t>(offset));
      p[16] = static_cast<uint8_t>(lengths[i]);
      p[17] = static_cast<uint8_t>(decimals[i]);
    }
    if (vfp) {
      uint8_t flags = f.nullable ? kFlagNullable : 0;
      if (std::strchr("IBYTQ", f.type)) flags |= kFlagBinary;
      if (f.type == '0') flags = kFlagSystem | kFlagBinary;
      if (f.autoincrement) {
        flags |= kFlagAutoinc | kFlagBinary;
        dbBput32le(p + 19, 1);
        p[23] = 1;
      }
      p[18] = flags;
    }
    offset += lengths[i];
  }
  h[first + size * fields.size()] = kDbfDescriptorEnd;
  // dBASE IV and 7 memo files are DBTs of counted blocks.
  const bool fpt = d == DbfDialect::foxbase || d == DbfDialect::visual_foxpro;
  *memo_kind = !memo ? 0 : fpt ? kMemoFormFpt : dbMcounted_version(h[0]) ? kMemoFormCounted : kMemoFormDbt;
  return true;
}

}  // namespace zephol::engine
