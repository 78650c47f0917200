// DBF tables: open (validate first, build second), read, count, lock, write,
// header update and close. The byte map is in table.h.
//
// Ownership: the table owns its fields, both record buffers, the memo entries
// with their texts, the memo file and a grown lock list; the DBDDATA itself
// is a unit of the context's data pool. The descriptor handed to dbDopen is
// adopted by the table file and closed with it.
#include "engine/core/table.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/autoinc.h"
#include "engine/core/bytes.h"
#include "engine/core/field_encode.h"
#include "engine/core/hooks.h"
#include "engine/core/rewrite_intent.h"

namespace zephol::engine {

namespace {

constexpr int kAliasMax = 10;  // characters kept of an alias

// Header bytes the engine reads beyond those the layout decodes.
constexpr int kCountAt = 4;  // 4 bytes, little-endian: the record count
constexpr int kProductionFlagAt = 28;  // bit 0: a production index

const DBDINDEXOPS* g_index_ops = nullptr;

bool in_error(const DBCCODE* code) { return code->error_code < 0; }

int not_a_data_file(DBDDATA* data) {
  return dbUerror(data->code, e_data, "File Name:", data->file.name, nullptr);
}

// "File is not a Data File", with the file name and why.
int refused(DBDDATA* data, DbfRefusal why, long value) {
  std::string text = dbDrefusal_text(why, value);
  return dbUerror(data->code, e_data, "File Name:", data->file.name, text.c_str(), nullptr);
}

// The alias of a file name: base name without directory and extension,
// upper case, at most 10 characters.
void alias_of(char out[11], const char* name) {
  char base[256];
  const char* file = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') file = p + 1;
  // A base name longer than the buffer keeps its first characters; only ten
  // of them count anyway.
  char cut[256];
  dbUncpy(cut, file, sizeof cut);
  dbUname_piece(base, sizeof base, cut, 0, 0);
  dbUncpy(out, base, kAliasMax + 1);
}

// The name of the table's memo file: the table's name with the memo
// extension, in the table name's letter case, or whatever case it has on
// disk when that spelling does not exist.
std::string memo_name_of(const char* table_name, const char* ext) {
  std::string name(table_name);
  name.resize(name.size() + 8, '\0');
  dbUname_ext(name.data(), static_cast<int>(name.size()), ext, 1);
  dbUname_case(name.data(), table_name);
  dbUname_find(name.data(), static_cast<int>(name.size()));
  name.resize(std::strlen(name.c_str()));
  return name;
}

long record_position(const DBDDATA* data, long recno) {
  return static_cast<long>(data->header.header_length) + (recno - 1) * static_cast<long>(data->record_length);
}

// Whether record `recno` has a position the engine can address.
bool recno_in_range(const DBDDATA* data, long recno) {
  return recno >= 1 && recno <= (LONG_MAX - data->header.header_length) / data->record_length;
}

// Whether record `recno` can be locked and written: a number below 1, or one
// whose lock or file position no offset can hold, is a caller's fault.
bool recno_usable(const DBDDATA* data, long recno) {
  return recno_in_range(data, recno) && dbDlock_record_pos(&data->locks, recno) >= 0;
}

void memo_entries_forget(DBDDATA* data) {
  for (int i = 0; i < data->memo_count; ++i) dbMentry_forget(&data->memos[i]);
}

// Frees everything the table holds and gives it back to the pool. Used by
// dbDclose after its flushing steps and by a failed open; reports nothing.
void release(DBDDATA* data) {
  DBCCODE* code = data->code;
  Config config = code->config;
  if (data->link.next) dbLremove(&code->data_list, &data->link);
  if (data->file.handle >= 0) dbHclose(&data->file);
  dbUfree(config, data->record);
  dbUfree(config, data->old_record);
  for (int i = 0; i < data->memo_count; ++i) dbMentry_free(&data->memos[i]);
  dbUfree(config, data->memos);
  dbUfree(config, data->fields);
  if (data->memo.file.handle >= 0) dbMclose(&data->memo);
  if (data->lock_list != &data->lock_one) dbUfree(config, data->lock_list);
  dbYfree(code->data_pool, data);
}

// Gives the nullable fields their bits of _NullFlags (dbDnull_bits_next).
void assign_null_bits(DBDDATA* data) {
  int bit = 0;
  for (int i = 0; i < data->field_count; ++i) {
    DBFFIELD* f = &data->fields[i];
    if (f->type == '0' && !data->null_flags) data->null_flags = f;
    const DBDNULLBITS bits = dbDnull_bits_next(data->format.dialect, f->type, f->flags, &bit);
    f->null_bit = bits.null_bit;
    f->length_bit = bits.length_bit;
  }
  // Bits the _NullFlags field cannot hold belong to no field.
  const int held = data->null_flags ? data->null_flags->length * 8 : 0;
  for (int i = 0; i < data->field_count; ++i) {
    DBFFIELD* f = &data->fields[i];
    if (f->null_bit >= held) f->null_bit = -1;
    if (f->length_bit >= held) f->length_bit = -1;
  }
}

// Why Zephol may read this table but not write it, or null: a dialect or a
// field type it does not write, or memos in a form it does not write.
const char* read_only_reason(const DBDDATA* data, uint8_t flags) {
  const DbfDialect dialect = data->format.dialect;
  // A write would leave the production MDX behind the table.
  if (dialect == DbfDialect::dbase7 && (flags & 1)) return "its production MDX index is not kept by Zephol";
  for (int i = 0; i < data->field_count; ++i)
    if (!dbFwritable(data->fields[i].type, dialect)) return "it has field types Zephol reads but does not write";
  return nullptr;
}

// Builds the field array (and the memo entries) from a validated header.
bool build_fields(DBDDATA* data, const uint8_t* header, const DBDSHAPE& layout) {
  Config config = data->code->config;
  data->format = layout.format;
  if (layout.field_count) {
    data->fields =
        static_cast<DBFFIELD*>(dbUalloc(config, static_cast<long>(sizeof(DBFFIELD)) * layout.field_count));
    if (!data->fields) return false;
  }
  data->field_count = static_cast<int16_t>(layout.field_count);
  if (layout.memo_count) {
    data->memos = static_cast<DBMENTRY*>(dbUalloc(config, static_cast<long>(sizeof(DBMENTRY)) * layout.memo_count));
    if (!data->memos) return false;
    data->memo_count = static_cast<int16_t>(layout.memo_count);
  }
  long offset = 1;
  int memo = 0;
  for (int i = 0; i < layout.field_count; ++i) {
    DBDFIELDDESC desc_i;
    dbDdesc_decode(header, layout, i, offset, &desc_i);
    DBFFIELD* f = &data->fields[i];
    std::memcpy(f->name, desc_i.name, sizeof f->name);
    f->type = static_cast<int16_t>(desc_i.type);
    f->length = static_cast<uint16_t>(desc_i.length);
    f->decimals = static_cast<int16_t>(desc_i.decimals);
    f->offset = static_cast<uint16_t>(offset);
    f->flags = desc_i.flags;
    f->data = data;
    offset += f->length;
    if (f->type == 'M') dbMentry_init(&data->memos[memo++], f);
  }
  assign_null_bits(data);
  data->read_only = read_only_reason(data, header[kProductionFlagAt]);
  return true;
}

// Opens the memo file of a table with memo fields when it exists next to the
// table: the FPT of a FoxPro table, the DBT of a Clipper one. A
// table whose memo file is missing opens without one (its memos read as not
// available).
int open_memo(DBDDATA* data) {
  if (!data->memo_count) return 0;
  std::string name = memo_name_of(data->file.name, data->family == Config::foxpro ? "FPT" : "DBT");
  if (::access(name.c_str(), F_OK) != 0) return 0;
  return dbMopen(&data->memo, data, name.c_str());
}

bool memo_beside(const DBDDATA* data, const char* ext) {
  return ::access(memo_name_of(data->file.name, ext).c_str(), F_OK) == 0;
}

// The table's family from its header (the version byte, byte 28), else from
// the one memo file of its memo fields that lies beside it; with neither
// (or both) the context's configuration stands in.
void choose_family(DBDDATA* data, const uint8_t head[kDbfHeaderSize]) {
  int foxpro = dbDfoxpro_header(head, kDbfHeaderSize);
  if (foxpro < 0 && data->memo_count) {
    const bool fpt = memo_beside(data, "FPT");
    if (fpt != memo_beside(data, "DBT")) foxpro = fpt ? 1 : 0;
  }
  data->family_known = foxpro >= 0;
  data->family = foxpro > 0 ? Config::foxpro : foxpro == 0 ? Config::clipper : data->code->config;
}

// Reads and checks the header and descriptors, then builds fields, memo
// entries, buffers and the memo file. 0, or the error already reported.
int load(DBDDATA* data) {
  DBCCODE* code = data->code;
  uint8_t head[kDbfHeaderSize];
  DBDHEAD decoded;
  if (dbHread_part(&data->file, 0, head, sizeof head) != sizeof head || !dbDhead_decode(head, sizeof head, &decoded))
    return in_error(code) ? -1 : not_a_data_file(data);
  data->header.version = decoded.version;
  std::memcpy(data->header.update, decoded.update, 3);
  data->header.record_count = -1;  // the count is never taken from the header
  data->header.header_length = decoded.header_length;
  DBDFORMAT format{};
  if (DbfRefusal r = dbDformat(decoded.version, &format); r != DbfRefusal::none)
    return refused(data, r, decoded.version);
  if (data->header.header_length <= format.descriptors_at)
    return refused(data, DbfRefusal::header_length, data->header.header_length);

  // The whole header: the descriptors and whatever follows them (the
  // database backlink, dBASE 7's field properties) up to the records.
  const long len = data->header.header_length;
  const long file_length = dbHlength(&data->file);
  if (file_length < 0) return -1;
  if (file_length < len) return refused(data, DbfRefusal::short_file, len);
  auto* header = static_cast<uint8_t*>(dbUalloc(code->config, len));
  if (!header) return dbUerror(code, e_memory, "File Name:", data->file.name, nullptr);
  int rc = 0;
  DBDSHAPE layout{};
  DbfRefusal refusal = DbfRefusal::none;
  if (dbHread_part(&data->file, 0, header, static_cast<unsigned>(len)) != static_cast<unsigned>(len))
    rc = in_error(code) ? -1 : refused(data, DbfRefusal::short_file, len);
  else if ((refusal = dbDshape(header, len, decoded, &layout)) != DbfRefusal::none)
    rc = refused(data, refusal, dbDrefusal_value(refusal, decoded));
  else if (!build_fields(data, header, layout))
    rc = dbUerror(code, e_memory, "File Name:", data->file.name, nullptr);
  dbUfree(code->config, header);
  if (rc) return rc;

  data->record_length = static_cast<uint16_t>(layout.record_length);
  choose_family(data, head);
  data->production_flag = (decoded.production_index & 1) != 0;  // other bits: memo, container
  dbDlocks_choose(data);
  data->record = static_cast<char*>(dbUalloc(code->config, layout.record_length + 1));
  data->old_record = static_cast<char*>(dbUalloc(code->config, layout.record_length + 1));
  if (!data->record || !data->old_record) return dbUerror(code, e_memory, "File Name:", data->file.name, nullptr);
  std::memset(data->record, ' ', data->record_length + 1u);
  std::memset(data->old_record, ' ', data->record_length + 1u);
  data->record[data->record_length] = '\0';
  data->old_record[data->record_length] = '\0';

  rc = open_memo(data);
  if (rc) return rc < 0 ? rc : -1;
  if (code->auto_open && g_index_ops && g_index_ops->open_group) {
    rc = g_index_ops->open_group(data);
    if (rc && g_index_ops->close_all) {
      // Close whatever indexes of the group did open, keeping the error.
      int error = code->error_code;
      code->error_code = 0;
      g_index_ops->close_all(data);
      code->error_code = static_cast<int16_t>(error);
    }
    if (rc) return rc < 0 ? rc : -1;
  }
  return 0;
}

int header_count_write(DBDDATA* data);

// What a table held alone kept back (index pages, the header's count) is
// written out before another descriptor or program can read it.
int write_back(void* arg) {
  auto* data = static_cast<DBDDATA*>(arg);
  if (g_index_ops && g_index_ops->flush_all && g_index_ops->flush_all(data) != 0) return -1;
  return header_count_write(data);
}

}  // namespace

void dbDset_index_ops(const DBDINDEXOPS* ops) { g_index_ops = ops; }

void dbDlocks_choose(DBDDATA* data) {
  if (data->file_locked || data->header_locked || data->lock_count) return;  // the places of the locks held stay
  Config scheme = data->family;
  if (!data->family_known) {
    const int kind = g_index_ops && g_index_ops->kind ? g_index_ops->kind(data) : -1;
    if (kind >= 0) scheme = static_cast<Config>(kind);
  }
  data->locks = dbDlock_places(scheme, data->production_flag, data->header.header_length, data->record_length);
}

const char* dbDtext_write_refusal(const DBDDATA* data) {
  if (data->read_only) return data->read_only;
  // Its descriptors and field properties are kept by the engine's writes
  // only (the application restructures tables of 32-byte descriptors).
  if (data->format.dialect == DbfDialect::dbase7) return "dBASE 7 tables are read-only";
  for (int i = 0; i < data->field_count; ++i) {
    const DBFFIELD* f = &data->fields[i];
    if (dbDtype_read_only(f->type) || dbMbinary_pointer(f)) return "it has field types Zephol reads but does not write";
  }
  return nullptr;
}

int dbDrefuse_write(DBDDATA* data) {
  return dbUerror(data->code, e_write, "File Name:", data->file.name, "The table is read-only:", data->read_only,
                  nullptr);
}

DBDDATA* dbDopen(DBCCODE* code, const char* name, int handle) {
  if (!code || !name) dbUsevere(Config::clipper, e_parm, "dbDopen()", nullptr);
  if (code->init_marker != kInitMarker) dbUsevere(code->config, e_result, "dbDinit() has not been called.", nullptr);
  if (in_error(code)) return nullptr;

  char alias[11];
  alias_of(alias, name);
  if (dbDdata(code, alias)) dbUsevere(code->config, e_info, "Database file already open", nullptr);
  // A rewrite that was interrupted is settled before the table is read: its
  // old pair back, or its new pair found whole (rewrite_intent.h).
  if (dbRintent_settle_on_open(code, name, handle) != 0) {
    if (handle >= 0) ::close(handle);
    return nullptr;
  }

  if (!code->data_pool)
    code->data_pool = dbYcreate(code->config, code->data_pool_first, sizeof(DBDDATA), code->data_pool_more, 0);
  auto* data = static_cast<DBDDATA*>(dbYalloc(code->data_pool));
  if (!data) {
    dbUerror(code, e_memory, "File Name:", name, nullptr);
    return nullptr;
  }
  std::memset(static_cast<void*>(data), 0, sizeof *data);
  data->code = code;
  data->lock_list = &data->lock_one;
  data->lock_capacity = 1;
  data->current_record = -1;
  data->old_record_number = -1;
  data->header.record_count = -1;
  data->file.handle = -1;
  data->memo.file.handle = -1;
  data->memo.data = data;  // the memo belongs to the table even while no file is open

  if (dbHopen(&data->file, code, name, 1, handle) != 0) {
    dbYfree(code->data_pool, data);
    return nullptr;
  }
  dbLadd(&code->data_list, &data->link);
  std::memcpy(data->alias, alias, sizeof alias);
  data->file.write_back = write_back;
  data->file.write_back_arg = data;

  if (load(data) != 0) {
    // Keep the reported error while everything is given back.
    int error = code->error_code;
    code->error_code = 0;
    release(data);
    code->error_code = static_cast<int16_t>(error);
    return nullptr;
  }
  return data;
}

DBDDATA* dbDdata(DBCCODE* code, const char* alias) {
  if (in_error(code) || !alias) return nullptr;
  char wanted[11];
  dbUncpy(wanted, alias, sizeof wanted);
  dbUtrim(wanted, sizeof wanted);
  dbUupper(wanted);
  for (DBLLINK* l = dbLfirst(&code->data_list); l; l = dbLnext(&code->data_list, l)) {
    auto* data = reinterpret_cast<DBDDATA*>(l);
    if (std::strcmp(data->alias, wanted) == 0) return data;
  }
  return nullptr;
}

int dbDread(DBDDATA* data, long recno, char* buffer) {
  if (in_error(data->code)) return -1;
  if (!recno_in_range(data, recno)) return r_not_found;
  unsigned got = dbHread_part(&data->file, record_position(data, recno), buffer, data->record_length);
  if (in_error(data->code)) return -1;
  return got == data->record_length ? 0 : r_not_found;
}

namespace {

// Leaves the current record for another: a changed one is written first.
int leave_record(DBDDATA* data) {
  if (data->record_changed && data->current_record > 0) {
    int rc = dbDwrite(data, data->current_record);
    if (rc) return rc;
  }
  memo_entries_forget(data);
  data->memo_prepared = 0;
  data->record_changed = 0;
  return 0;
}

}  // namespace

int dbDgo_bytes(DBDDATA* data, long recno, const char* bytes) {
  if (in_error(data->code)) return -1;
  int rc = leave_record(data);
  if (rc) return rc;
  std::memcpy(data->record, bytes, data->record_length);
  data->current_record = recno;
  return 0;
}

int dbDgo(DBDDATA* data, long recno) {
  if (in_error(data->code)) return -1;
  int rc = leave_record(data);
  if (rc) return rc;
  rc = dbDread(data, recno, data->record);
  if (rc == 0) {
    data->current_record = recno;
    return 0;
  }
  std::memset(data->record, ' ', data->record_length);
  data->current_record = -1;
  return rc;
}

int dbDold_record(DBDDATA* data, long recno) {
  if (in_error(data->code)) return -1;
  if (recno <= 0) {
    std::memset(data->old_record, ' ', data->record_length);
    return 0;
  }
  if (data->old_record_number == recno) return 0;
  int rc = dbDread(data, recno, data->old_record);
  if (rc < 0) return rc;
  if (rc == r_not_found) std::memset(data->old_record, ' ', data->record_length);
  data->old_record_number = recno;
  return 0;
}

void dbDprefetch(DBDDATA* data, long recno) {
  if (recno_in_range(data, recno)) dbHprefetch(&data->file, record_position(data, recno), data->record_length);
}

long dbDreccount(DBDDATA* data) {
  if (in_error(data->code)) return -1;
  if (data->header.record_count >= 0) return data->header.record_count;
  long length = dbHlength(&data->file);
  if (length < 0) return -1;
  long count = dbDrecords(length, data->header.header_length, data->record_length);
  if (data->file_locked || data->header_locked) data->header.record_count = static_cast<int32_t>(count);
  if (count > data->count_seen) data->count_seen = count;
  return count;
}

int dbDlock(DBDDATA* data, long recno) {
  if (!recno_usable(data, recno)) dbUsevere(data->code->config, e_parm, "dbDlock()", nullptr);
  if (in_error(data->code)) return -1;
  if (data->file_locked) return 0;
  for (int i = 0; i < data->lock_count; ++i)
    if (data->lock_list[i] == recno) return 0;
  // A table holds one record lock at a time: every other lock goes first.
  if (g_index_ops && g_index_ops->unlock_all) {
    int rc = g_index_ops->unlock_all(data);
    if (rc < 0) return rc;
  }
  int rc = dbDunlock_all(data);
  if (rc < 0) return rc;
  rc = dbHlock(&data->file, dbDlock_record_pos(&data->locks, recno), 1);
  if (rc != 0) return rc;
  data->lock_list[0] = recno;
  data->lock_count = 1;
  return 0;
}

int dbDlock_header(DBDDATA* data) {
  if (in_error(data->code)) return -1;
  if (data->file_locked || data->header_locked) return 0;
  if (g_index_ops && g_index_ops->unlock_all) {
    int rc = g_index_ops->unlock_all(data);
    if (rc < 0) return rc;
  }
  int rc = dbHlock(&data->file, data->locks.header, 1);
  if (rc != 0) return rc;
  data->header_locked = 1;
  return 0;
}

int dbDlock_file(DBDDATA* data) {
  if (in_error(data->code)) return -1;
  if (data->file_locked) return 0;
  if (g_index_ops && g_index_ops->unlock_all) {
    int rc = g_index_ops->unlock_all(data);
    if (rc < 0) return rc;
  }
  int rc = dbDunlock_all(data);
  if (rc < 0) return rc;
  if ((rc = dbHlock(&data->file, data->locks.file_pos, data->locks.file_length)) != 0) return rc;
  data->file_locked = 1;
  return 0;
}

int dbDunlock_all(DBDDATA* data) {
  if (in_error(data->code)) return -1;
  if (data->file_locked) {
    if (dbHunlock(&data->file, data->locks.file_pos, data->locks.file_length) < 0) return -1;
    data->file_locked = 0;
    data->header.record_count = -1;
    data->old_record_number = -1;
    data->memo_prepared = 0;
  }
  if (data->header_locked) {
    if (dbHunlock(&data->file, data->locks.header, 1) < 0) return -1;
    data->header_locked = 0;
    data->header.record_count = -1;
  }
  while (data->lock_count > 0) {
    if (dbHunlock(&data->file, dbDlock_record_pos(&data->locks, data->lock_list[data->lock_count - 1]), 1) < 0) return -1;
    --data->lock_count;
    data->old_record_number = -1;
    data->memo_prepared = 0;
  }
  return 0;
}

int dbDupdate_header(DBDDATA* data, HeaderPart part) {
  if (in_error(data->code)) return -1;
  if (data->read_only) return dbDrefuse_write(data);
  data->header.record_count = -1;
  long count = dbDreccount(data);
  if (count < 0) return -1;
  LocalTime now = dbHooks().local_time();
  uint8_t head[10];
  head[0] = data->header.version;
  head[1] = static_cast<uint8_t>(now.year - 1900);
  head[2] = static_cast<uint8_t>(now.month);
  head[3] = static_cast<uint8_t>(now.day);
  dbBput32le(head + 4, static_cast<uint32_t>(count));
  dbBput16le(head + 8, data->header.header_length);
  int from = part == HeaderPart::count ? 4 : 0;
  int to = part == HeaderPart::date ? 4 : 10;
  int rc = dbHwrite(&data->file, from, head + from, static_cast<unsigned>(to - from));
  if (rc) return rc;
  if (from == 0) std::memcpy(data->header.update, head + 1, 3);
  data->file_changed = 0;
  return 0;
}

// Record write. What stays consistent, in order:
//  1. the record is locked before anything is written for it;
//  2. changed memo texts are written, and the record holds their block
//     numbers, before the record itself is written (their blocks are found
//     from the record as it is on disk, taken over once per lock);
//  3. every tag of every index holds the record's new key (the index layer,
//     through DBDINDEXOPS::maintain, under the index locks) or, when a tag
//     refuses it, every tag is as before and the record is not written. An
//     appended record gets its keys before it is written (step 7 takes them
//     back); a changed one after, once DBDINDEXOPS::check found that no tag
//     refuses them, so that a record that cannot be written leaves every
//     tag untouched (equal keys keep their order). A changed record's old
//     keys come from the record as on disk, read under its lock before any
//     index lock: only the indexes whose keys change are locked
//     (DBDINDEXOPS::lock_changed), an index whose keys stay is not touched;
//  4. after the write, old_record is the record as on disk.
// An append adds, around these steps:
//  0. the header (append) lock is held from before the record number is
//     taken from the header's count until after the new count is written;
//  5. the keys are written out before the count, so a program that sees the
//     new count finds the record in every index.
// And a write that fails leaves the table and its indexes as they were:
//  6. when an appended record cannot be written, its keys are taken back
//     (DBDINDEXOPS::take_back) before the error is returned; when a changed
//     record's keys cannot be made, the record as it was is written back;
//  7. when an append's keys cannot be written out, or its count cannot, its
//     keys are taken back and written out again, and the file is cut back to
//     where the record began (the count is never raised), all under the
//     header lock: a program that comes in next sees the old table whole;
//  8. a changed record's keys are written out before the write returns;
//     when they cannot be, they are made the old ones again and the old
//     record is written back.
// Blocks of memo texts written in step 2 for a write that failed stay unused.
namespace {

// While taking a failed write back, what fails again is not shown: the
// write's own error is the one reported.
class SilentMessages {
 public:
  SilentMessages() {
    EngineHooks quiet = dbHooks();
    quiet.message_box = [](const char*, const char*, unsigned) { return static_cast<int>(IDOK); };
    saved_ = dbHooks_install(quiet);
  }
  ~SilentMessages() { dbHooks_install(saved_); }
  SilentMessages(const SilentMessages&) = delete;
  SilentMessages& operator=(const SilentMessages&) = delete;

 private:
  EngineHooks saved_;
};

// Step 8 for a changed record: its keys are written out and the indexes
// unlocked (as the next lock would) before the write returns; written out
// while every index is still locked, so that when one cannot be (a full
// disk refusing a new page), the keys go back to the old ones and the
// record as it was is written back; the write's error is the one reported.
// Held alone, the pages stay kept back for the end of the hold, as every
// write's (the unlock writes nothing to the file then).
int flush_change(DBDDATA* data, long recno) {
  if (!g_index_ops || !g_index_ops->flush_all || !g_index_ops->unlock_all || !g_index_ops->maintain) return 0;
  if (dbHheld_alone(&data->file) || g_index_ops->flush_all(data) == 0) return g_index_ops->unlock_all(data);
  DBCCODE* code = data->code;
  SilentMessages silent;
  int16_t error = code->error_code;
  code->error_code = 0;
  std::vector<char> changed(data->record, data->record + data->record_length);
  // With the two records' parts swapped, each tag loses the new key and
  // gets the old one again.
  std::memcpy(data->record, data->old_record, data->record_length);
  std::memcpy(data->old_record, changed.data(), data->record_length);
  g_index_ops->maintain(data, recno, 1);
  code->error_code = 0;
  g_index_ops->flush_all(data);
  code->error_code = 0;
  g_index_ops->unlock_all(data);
  code->error_code = 0;
  dbHwrite(&data->file, record_position(data, recno), data->record, data->record_length);
  std::memcpy(data->record, changed.data(), data->record_length);
  data->old_record_number = -1;
  code->error_code = error < 0 ? error : static_cast<int16_t>(-1);
  return code->error_code;
}

// Steps 2 to 4 for a locked record.
int write_steps(DBDDATA* data, long recno, bool appends) {
  int rc;
  if (g_index_ops && g_index_ops->writable && (rc = g_index_ops->writable(data)) != 0) return rc;
  bool memo_changed = false;
  for (int i = 0; i < data->memo_count; ++i) memo_changed |= data->memos[i].changed != 0;
  if (memo_changed && appends) {
    // A new record owns no memo block yet: whatever its buffer or the bytes
    // past the count hold, each changed text goes to new blocks.
    for (int i = 0; i < data->memo_count; ++i) {
      const DBFFIELD* f = data->memos[i].field;
      if (data->memos[i].changed) std::memset(data->record + f->offset, dbMbinary_pointer(f) ? 0 : ' ', f->length);
    }
    data->memo_prepared = 1;
  }
  if (memo_changed) {
    if (!data->memo_prepared) {
      if ((rc = dbDold_record(data, recno)) != 0) return rc;
      for (int i = 0; i < data->memo_count; ++i) {
        const DBFFIELD* f = data->memos[i].field;
        if (data->memos[i].changed) std::memcpy(data->record + f->offset, data->old_record + f->offset, f->length);
      }
      data->memo_prepared = 1;
    }
    for (int i = 0; i < data->memo_count; ++i)
      if ((rc = dbMflush(&data->memos[i])) != 0) return rc;
  }

  if (g_index_ops) {
    // A change reads the record as it is on disk first (its lock keeps
    // other writers off it), so that only the indexes whose keys it changes
    // are locked, read and written.
    bool changing_some = !appends && g_index_ops->maintain && g_index_ops->lock_changed;
    if (changing_some) {
      if ((rc = dbDold_record(data, recno)) != 0 || (rc = g_index_ops->lock_changed(data)) != 0) return rc;
    } else if (g_index_ops->lock_all && (rc = g_index_ops->lock_all(data)) != 0) {
      return rc;
    }
    if (g_index_ops->maintain) {
      // A new record had no keys: there is no old record to read.
      if (appends) {
        std::memset(data->old_record, ' ', data->record_length);
        data->old_record_number = recno;
      } else if ((rc = dbDold_record(data, recno)) != 0) {
        return rc;
      }
      // Step 3 for an append; a change of a record only checks here that
      // no tag refuses its keys, and makes them once it is written.
      rc = appends ? g_index_ops->maintain(data, recno, 0) : (g_index_ops->check ? g_index_ops->check(data, recno) : 0);
      if (rc != 0) return rc;
    }
  }

  data->record_changed = 0;
  data->file_changed = 1;
  // A record written past the last one keeps the end-of-file mark after it.
  if (appends) data->record[data->record_length] = static_cast<char>(kDbfFileEnd);
  rc = dbHwrite(&data->file, record_position(data, recno), data->record, data->record_length + (appends ? 1u : 0u));
  data->record[data->record_length] = '\0';
  if (rc) {
    // Step 6: an append's keys go again.
    if (appends && g_index_ops && g_index_ops->maintain && g_index_ops->take_back) {
      SilentMessages silent;
      g_index_ops->take_back(data, recno);
    }
    data->old_record_number = -1;
    return rc;
  }
  if (!appends && g_index_ops && g_index_ops->maintain && (rc = g_index_ops->maintain(data, recno, 1)) != 0) {
    // Step 3 failed with every tag as before: so is the record.
    SilentMessages silent;
    int16_t error = data->code->error_code;
    data->code->error_code = 0;
    dbHwrite(&data->file, record_position(data, recno), data->old_record, data->record_length);
    data->code->error_code = error;
    data->old_record_number = -1;
    return rc;
  }
  if (!appends && (rc = flush_change(data, recno)) != 0) return rc;
  std::memcpy(data->old_record, data->record, data->record_length);
  data->old_record_number = recno;
  return 0;
}

// A write that failed is not made again behind its caller's back (by a
// flush or the close): the caller has its error and decides.
int write_locked(DBDDATA* data, long recno, bool appends) {
  int rc = write_steps(data, recno, appends);
  if (rc < 0) data->record_changed = 0;
  return rc;
}

// The record count as the header holds it (other programs take the next
// record number from it), believed only as far as the file holds records: a
// damaged count past the end would number the next record far beyond it;
// while the file is held alone, as the last append left it. The file's
// length asked for that goes to *length (left alone when not asked).
long header_count(DBDDATA* data, long* length_asked) {
  uint32_t term = dbHalone_term(&data->file);
  if (term && data->kept_count_term == term) return data->kept_count;
  uint8_t raw[4];
  if (dbHread(&data->file, kCountAt, raw, sizeof raw) != 0) return -1;
  uint32_t count = dbBget32le(raw);
  long length = dbHlength(&data->file);
  if (length < 0) return -1;
  *length_asked = length;
  long held = dbDrecords(length, data->header.header_length, data->record_length);
  return count > static_cast<unsigned long>(held) ? held : static_cast<long>(count);
}

// The new count goes into the header, or waits while the file is held alone.
int header_count_set(DBDDATA* data, long count) {
  uint32_t term = dbHalone_term(&data->file);
  if (term) {
    data->kept_count = count;
    data->kept_count_term = term;
    data->kept_count_dirty = 1;
    return 0;
  }
  uint8_t raw[4];
  dbBput32le(raw, static_cast<uint32_t>(count));
  return dbHwrite(&data->file, kCountAt, raw, sizeof raw);
}

// A count that waited goes into the header, after the keys (flush, close,
// the end of being held alone).
int header_count_write(DBDDATA* data) {
  if (!data->kept_count_dirty) return 0;
  data->kept_count_dirty = 0;
  data->kept_count_term = 0;
  uint8_t raw[4];
  dbBput32le(raw, static_cast<uint32_t>(data->kept_count));
  return dbHwrite(&data->file, kCountAt, raw, sizeof raw);
}

// Cuts the file back to `length_before` when a failed append left more:
// only what the append added goes (bytes that lay past the count before it
// stay), and the end-of-file mark is put back.
void cut_back(DBDDATA* data, long recno, long length_before) {
  long start = record_position(data, recno);
  if (dbHlength(&data->file) == length_before || length_before > start + 1) return;
  if (dbHlength_set(&data->file, start) != 0) return;
  const char end = static_cast<char>(kDbfFileEnd);
  if (length_before == start + 1) dbHwrite(&data->file, start, &end, 1);
}

// Step 7: an append whose keys or count did not get out is taken back. The
// error that stopped it stays the context's; what the taking back meets is
// not reported over it.
void take_back_append(DBDDATA* data, long recno, long length_before, bool keys_made) {
  DBCCODE* code = data->code;
  SilentMessages silent;
  int16_t error = code->error_code;
  code->error_code = 0;
  if (keys_made && g_index_ops && g_index_ops->take_back && g_index_ops->lock_all(data) == 0) {
    g_index_ops->take_back(data, recno);
    code->error_code = 0;
    g_index_ops->unlock_all(data);
  }
  code->error_code = 0;
  cut_back(data, recno, length_before);
  data->old_record_number = -1;
  code->error_code = error;
}

// The append's steps under the header lock: the number from the header's
// count, the record's lock, the autoincrement values, the record with its
// memos and keys, the keys written out, the raised autoincrement counters,
// the new count.
int append_under_lock(DBDDATA* data, long wanted, long* next) {
  DBCCODE* code = data->code;
  // The length the count was checked against serves below: under the
  // header lock the file does not grow.
  long length_before = -1;
  long count = header_count(data, &length_before);
  if (count < 0) return -1;
  *next = count + 1;
  if (!recno_usable(data, *next)) return dbUerror(code, e_info, "Table is full", data->file.name, nullptr);
  if (wanted && wanted != *next)
    return dbUerror(code, e_parm, "Record number beyond the end of the table", data->file.name, nullptr);
  int rc = dbHlock(&data->file, dbDlock_record_pos(&data->locks, *next), 1);
  if (rc != 0) return rc;
  data->lock_list[0] = *next;
  data->lock_count = 1;
  // A record beyond the count holds nothing yet, whatever bytes lie there.
  data->old_record_number = -1;
  data->memo_prepared = 0;
  if (length_before < 0 && (length_before = dbHlength(&data->file)) < 0) return -1;
  if ((rc = dbDautoinc_fill(data)) != 0) return rc;
  if ((rc = write_locked(data, *next, true)) != 0) {
    take_back_append(data, *next, length_before, false);
    return rc;
  }
  // Every index is written out while all are still locked, so that when
  // one cannot be, the others are still held and take their keys back.
  bool shared = !dbHheld_alone(&data->file);
  if ((shared && g_index_ops && g_index_ops->flush_all && (rc = g_index_ops->flush_all(data)) != 0) ||
      (g_index_ops && g_index_ops->unlock_all && (rc = g_index_ops->unlock_all(data)) != 0) ||
      (rc = dbDautoinc_advance(data)) != 0 || (rc = header_count_set(data, *next)) != 0) {
    take_back_append(data, *next, length_before, g_index_ops && g_index_ops->lock_all && g_index_ops->unlock_all);
    return rc;
  }
  data->current_record = *next;
  if (*next > data->count_seen) data->count_seen = *next;
  return 0;
}

// The append protocol; `wanted` is the record number a dbDwrite caller
// meant (0: whatever the header gives).
int append(DBDDATA* data, long wanted, long* recno) {
  DBCCODE* code = data->code;
  // Every other lock goes first: the table holds the header lock and the
  // new record's lock together, and no others.
  if (g_index_ops && g_index_ops->unlock_all) {
    int rc = g_index_ops->unlock_all(data);
    if (rc < 0) return rc;
  }
  int rc = dbDunlock_all(data);
  if (rc < 0) return rc;
  if ((rc = dbDlock_header(data)) != 0) return rc;
  long next = -1;
  rc = append_under_lock(data, wanted, &next);
  if (rc == 0) *recno = next;
  // The locks go whatever happened; the first result is kept.
  int error = code->error_code;
  if (error < 0) code->error_code = 0;
  int unlocked = dbDunlock_all(data);
  if (error < 0) code->error_code = static_cast<int16_t>(error);
  else if (unlocked < 0 && rc == 0) rc = unlocked;
  data->old_record_number = rc == 0 ? next : -1;
  data->header.record_count = -1;
  return rc;
}

}  // namespace

int dbDwrite(DBDDATA* data, long recno) {
  if (!recno_usable(data, recno)) dbUsevere(data->code->config, e_parm, "dbDwrite()", nullptr);
  DBCCODE* code = data->code;
  if (in_error(code)) return -1;
  if (data->read_only) return dbDrefuse_write(data);
  long count = recno <= data->count_seen ? data->count_seen : dbDreccount(data);
  if (count < 0) return -1;
  if (recno > count) {
    long appended = 0;
    return append(data, recno, &appended);
  }
  int rc = dbDlock(data, recno);
  if (rc) return rc;
  return write_locked(data, recno, false);
}

int dbDappend(DBDDATA* data, long* recno) {
  if (!data || !recno) dbUsevere(data && data->code ? data->code->config : Config::clipper, e_parm, "dbDappend()", nullptr);
  if (in_error(data->code)) return -1;
  if (data->read_only) return dbDrefuse_write(data);
  return append(data, 0, recno);
}

int dbDflush(DBDDATA* data) {
  if (in_error(data->code)) return -1;
  if (data->record_changed && data->current_record > 0) {
    int rc = dbDwrite(data, data->current_record);
    if (rc) return rc;
  }
  if (g_index_ops && g_index_ops->flush_all && g_index_ops->flush_all(data) != 0) return -1;
  return header_count_write(data);
}

int dbDclose(DBDDATA* data) {
  DBCCODE* code = data->code;
  int remembered = code->error_code;
  // The first error wins: the one the context was in, else the first step's.
  int first = remembered < 0 ? remembered : 0;
  int lock_wait = code->lock_wait;
  code->error_code = 0;
  code->lock_wait = 1;
  // Every step runs; a failing one leaves its error here and clears the state.
  auto step = [&](int rc) {
    if (rc >= 0) return;
    if (!first) first = code->error_code < 0 ? code->error_code : rc;
    code->error_code = 0;
  };

  if (data->file.handle >= 0) {
    step(dbDflush(data));
    if (data->file_changed) {
      int rc = dbDlock_header(data);
      step(rc);
      if (rc == 0) step(dbDupdate_header(data, HeaderPart::all));
    }
    step(dbDunlock_all(data));
    if (g_index_ops && g_index_ops->unlock_all) step(g_index_ops->unlock_all(data));
  }
  if (g_index_ops && g_index_ops->close_all) step(g_index_ops->close_all(data));
  release(data);

  code->lock_wait = static_cast<int16_t>(lock_wait);
  code->error_code = static_cast<int16_t>(first ? first : remembered);
  return first;
}

}  // namespace zephol::engine
