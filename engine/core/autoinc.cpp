#include "engine/core/autoinc.h"

#include <cstdint>
#include <string>

#include "engine/core/bytes.h"
#include "engine/core/field_encode.h"

namespace zephol::engine {

namespace {

constexpr uint8_t kFoxAutoinc = 0x0C;  // descriptor byte 18
constexpr int kFoxNextAt = 19, kFoxStepAt = 23;
constexpr int kDbase7NextAt = 40;

// Where the field's next value lies in the file, and how much it grows by.
struct Counter {
  long position;
  int step;
};

// Reads the field's next value and step from its descriptor on disk.
int read_counter(DBDDATA* data, int i, Counter* c, int32_t* next) {
  const long descriptor = data->format.descriptors_at + static_cast<long>(i) * data->format.descriptor_size;
  const bool fox = data->format.dialect == DbfDialect::visual_foxpro;
  c->position = descriptor + (fox ? kFoxNextAt : kDbase7NextAt);
  // Visual FoxPro: the next value and the step byte after it.
  uint8_t raw[kFoxStepAt - kFoxNextAt + 1] = {};
  int rc = dbHread(&data->file, c->position, raw, fox ? sizeof raw : 4u);
  if (rc) return rc;
  *next = static_cast<int32_t>(dbBget32le(raw));
  c->step = fox ? raw[kFoxStepAt - kFoxNextAt] : 1;
  return 0;
}

}  // namespace

bool dbDautoinc(const DBFFIELD* f) {
  const DbfDialect dialect = f->data->format.dialect;
  if (dialect == DbfDialect::dbase7) return f->type == '+';
  return dialect == DbfDialect::visual_foxpro && f->type == 'I' && (f->flags & kFoxAutoinc) == kFoxAutoinc;
}

int dbDautoinc_fill(DBDDATA* data) {
  for (int i = 0; i < data->field_count; ++i) {
    DBFFIELD* f = &data->fields[i];
    if (!dbDautoinc(f)) continue;
    Counter c{};
    int32_t next = 0;
    if (int rc = read_counter(data, i, &c, &next)) return rc;
    std::string bytes, message;
    if (!dbFencode(f->type, data->format.dialect, f->length, std::to_string(next), &bytes, &message))
      return dbUerror(data->code, e_info, "Autoincrement value out of range", f->name, nullptr);
    dbFassign_bytes(f, bytes);
  }
  return 0;
}

int dbDautoinc_advance(DBDDATA* data) {
  for (int i = 0; i < data->field_count; ++i) {
    if (!dbDautoinc(&data->fields[i])) continue;
    Counter c{};
    int32_t next = 0;
    if (int rc = read_counter(data, i, &c, &next)) return rc;
    uint8_t raw[4];
    dbBput32le(raw, static_cast<uint32_t>(static_cast<int64_t>(next) + c.step));
    if (int rc = dbHwrite(&data->file, c.position, raw, sizeof raw)) return rc;
  }
  return 0;
}

}  // namespace zephol::engine
