// The crash-safe rewrite of a table (rewrite.h): new files under temporary
// names, synced, then backups and placement by rename.
#include "engine/core/rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/hooks.h"
#include "engine/core/file_replace.h"
#include "engine/core/memo.h"
#include "engine/core/replace.h"
#include "engine/core/rewrite_intent.h"

namespace zephol::engine {

struct DBRREWRITE {
  DBCCODE* code;
  DBDDATA* source;     // the old table
  DBMSEQ memo_out;     // the new memo file, when the new table has one
  bool has_memo_out;
  char* text;          // memo text read from the old file (engine block)
  unsigned capacity;   // bytes allocated for `text`
  DBMWINDOW window;    // over the old memo file, read mostly front to back
  bool binary_out;     // the new table keeps 4-byte memo pointers binary
};

namespace {

constexpr unsigned kBufferSize = 1u << 20;  // each sequential buffer
constexpr uint8_t kFileEnd = 0x1A;
constexpr int kDerivedRoom = 8;  // room a derived name may need beyond its source

void (*g_step_hook)(RewriteStep) = nullptr;

bool in_error(const DBCCODE* code) { return code->error_code < 0; }

void step(RewriteStep s) {
  if (g_step_hook) g_step_hook(s);
}

std::string derived(const char* path, const char* ext) {
  std::string name(path);
  name.resize(name.size() + kDerivedRoom, '\0');
  dbRderived_name(name.data(), static_cast<int>(name.size()), path, ext);
  name.resize(std::strlen(name.c_str()));
  return name;
}

bool exists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

// A block number into a new record: right-aligned digits (blanks for none),
// or in a 4-byte field of a table that keeps them binary, little-endian
// (zero for none).
void put_block(char* out, unsigned width, long block, bool binary) {
  if (binary && width == 4) {
    dbBput32le(out, static_cast<uint32_t>(block > 0 ? block : 0));
    return;
  }
  std::memset(out, ' ', width);
  if (block > 0) dbUltoa(block, out, static_cast<int>(width));
}

// The form of a new memo file: a DBT of a dBASE IV or 7 table keeps its
// texts in counted blocks.
int memo_form(int memo_kind, uint8_t version) {
  return memo_kind == kMemoFormDbt && dbMcounted_version(version) ? kMemoFormCounted : memo_kind;
}

// The memo block an old record's field names, in the form its table keeps.
long old_block_of(const DBFFIELD* field, const char* old_record) {
  const char* p = old_record + field->offset;
  if (dbMbinary_pointer(field)) return static_cast<long>(dbBget32le(p));
  long block = dbCatol(p, field->length < 127 ? field->length : 127);
  return block > 0 ? block : 0;
}

int default_convert(DBRREWRITE* rewrite, const char* old_record, char* new_record, void*) {
  if (old_record[0] == '*') return 0;
  DBDDATA* source = rewrite->source;
  std::memcpy(new_record, old_record, source->record_length);
  for (int i = 0; i < source->field_count; ++i) {
    const DBFFIELD* f = &source->fields[i];
    if (f->type != 'M') continue;
    int rc = dbRcopy_memo(rewrite, f, old_record, new_record + f->offset, f->length);
    if (rc < 0) return rc;
  }
  return 1;
}

// The old files under the backup names: hard links where the file system
// has them (the table keeps its name), renames otherwise.
int make_backup(DBCCODE* code, const std::string& from, const std::string& to, bool* renamed) {
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EPERM && errno != ENOTSUP && errno != EXDEV && errno != EMLINK)
    return dbUerror(code, e_rename, "File Name:", from.c_str(), to.c_str(), nullptr);
  if (::rename(from.c_str(), to.c_str()) != 0)
    return dbUerror(code, e_rename, "File Name:", from.c_str(), to.c_str(), nullptr);
  *renamed = true;
  return 0;
}

int remove_old(DBCCODE* code, const std::string& name) {
  if (::unlink(name.c_str()) == 0 || errno == ENOENT) return 0;
  return dbUerror(code, e_remove, "File Name:", name.c_str(), nullptr);
}

int place(DBCCODE* code, const char* from, const std::string& to) {
  if (::rename(from, to.c_str()) == 0) return 0;
  return dbUerror(code, e_rename, "File Name:", from, to.c_str(), nullptr);
}

// Everything one rewrite holds; released by `finish`.
struct Work {
  DBCCODE* code;
  const char* path;
  const DBRPLAN* plan = nullptr;
  DBHFILE guard{};       // the table, held exclusively
  DBRREWRITE rw{};
  DBHFILE data_out{};
  DBHFILE memo_out{};
  std::vector<char> in_buffer, out_buffer, memo_buffer, window_buffer;
  std::vector<uint8_t> header;
  unsigned record_length = 0;
  int memo_kind = 0;
  int16_t block_size = 0;
  std::string old_memo;  // the old memo file on disk, or empty
  bool data_placed = false;  // data_out has the table's name now
  DBRINTENT intent;      // what the mark beside the table says
  bool marked = false;   // the mark is on disk
};

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

DBRFILEID id_of_open(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 ? DBRFILEID{st.st_dev, st.st_ino} : DBRFILEID{};
}

// The mark goes down before the first temporary file is made (a kill
// leaves them for the next open to remove), and again, saying which file is
// which, once they are complete and synced, before the first name changes.
int mark_replacing(Work* w) {
  DBRINTENT& m = w->intent;
  m.replacing = true;
  bool memo_to_back = !w->old_memo.empty() && (w->memo_kind || w->rw.source->memo_count > 0);
  if (w->memo_out.handle >= 0) {
    m.memo = base_name(derived(w->path, w->memo_kind == 2 ? "FPT" : "DBT"));
    m.new_memo = id_of_open(w->memo_out.handle);
  }
  m.bak = base_name(derived(w->path, "BAK"));
  if (memo_to_back) {
    m.old_memo = base_name(w->old_memo);
    m.tbk = base_name(derived(w->path, "TBK"));
    m.old_memo_id = id_of_open(w->rw.source->memo.file.handle);
  }
  m.new_data = id_of_open(w->data_out.handle);
  m.old_data = id_of_open(w->guard.handle);
  for (int i = 0; i < w->plan->index_count; ++i) {
    std::string name = dbRintent_index_name(w->plan->indexes[i]);
    if (name.empty()) return dbUerror(w->code, e_open, "File Name:", w->plan->indexes[i], nullptr);
    m.pending.push_back(DBRPENDING{name, {}});
  }
  return dbRintent_write(w->code, w->path, m);
}

int finish(Work* w, int rc, DBRRESULT* result) {
  // Keep the first error while everything is given back.
  int error = w->code->error_code;
  w->code->error_code = 0;
  if (w->data_placed && result) {
    dbHmove(&result->held, &w->data_out);
  } else if (w->data_placed) {
    dbHclose(&w->data_out);
  }
  dbHtemp_discard(&w->data_out);
  dbHtemp_discard(&w->memo_out);
  // Done: the mark goes, or names only the indexes still to rebuild.
  // Stopped: the old pair is put back from the backups where a name had
  // changed (or the new pair found complete).
  if (w->marked) {
    int settled = rc == 0 ? dbRintent_complete(w->code, w->path, w->intent) : dbRintent_settle(w->code, w->path);
    if (settled < 0 && error >= 0) error = w->code->error_code < 0 ? w->code->error_code : settled;
    if (settled < 0 && rc == 0) rc = settled;
    w->code->error_code = 0;
  }
  if (w->rw.source) dbDclose(w->rw.source);
  dbMtext_free(w->rw.text);
  if (w->guard.handle >= 0) dbHclose(&w->guard);
  if (error < 0) w->code->error_code = static_cast<int16_t>(error);
  return rc;
}

int open_source(Work* w) {
  DBCCODE* code = w->code;
  int fd = ::open(w->path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return dbUerror(code, e_open, "File Name:", w->path, nullptr);
  int rc = dbHopen(&w->guard, code, w->path, 1, fd);
  if (rc) return rc < 0 ? rc : -1;
  // The table shares the guard's open file, so the exclusive mode, taken
  // last, holds for both.
  int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  w->rw.code = code;
  w->rw.source = dbDopen(code, w->path, dup);
  if (!w->rw.source) return -1;
  if (w->rw.source->read_only) return dbDrefuse_write(w->rw.source);
  if ((rc = dbHshare_lock(&w->guard, 1)) != 0) {
    if (rc < 0) return rc;
    // A condition, not an error: the table is simply in use.
    std::string text = std::string("Another program has this table open:\n") + w->path;
    dbHooks().message_box(text.c_str(), "Exclusive Use", MB_OK);
    return r_locked;
  }
  return 0;
}

// The new header: the plan's, or the old one as it is on disk.
int prepare_header(Work* w, const DBRPLAN* plan) {
  DBDDATA* source = w->rw.source;
  if (plan->header) {
    w->header.assign(plan->header, plan->header + plan->header_length);
    w->record_length = plan->record_length;
    w->memo_kind = plan->memo_kind;
    w->block_size = plan->block_size;
  } else {
    w->header.resize(source->header.header_length);
    if (dbHread(&source->file, 0, w->header.data(), source->header.header_length) != 0) return -1;
    w->record_length = source->record_length;
    w->memo_kind = source->memo_count == 0 ? 0 : (source->family == Config::foxpro ? 2 : 1);
    w->block_size = source->memo.file.handle >= 0 ? source->memo.block_size : w->code->memo_block_size;
  }
  LocalTime now = dbHooks().local_time();
  w->header[1] = static_cast<uint8_t>(now.year - 1900);
  w->header[2] = static_cast<uint8_t>(now.month);
  w->header[3] = static_cast<uint8_t>(now.day);
  return 0;
}

int create_outputs(Work* w, const DBRPLAN* plan) {
  DBCCODE* code = w->code;
  DBDDATA* source = w->rw.source;
  if (source->memo.file.handle >= 0) w->old_memo = source->memo.file.name;
  // Memo references that cannot be followed are not thrown away.
  bool needs_old_memo = source->memo_count > 0 && !plan->keep_none;
  if (needs_old_memo && w->old_memo.empty()) {
    std::string missing = derived(w->path, source->family == Config::foxpro ? "FPT" : "DBT");
    return dbUerror(code, e_open, "Memo file missing", "File Name:", missing.c_str(), nullptr);
  }
  w->rw.binary_out = dbMbinary_version(w->header[0]);
  if (needs_old_memo && source->memo.read_only)
    return dbUerror(code, e_write, "Memo file of a form this program only reads", source->memo.file.name, nullptr);
  struct stat st{};
  mode_t mode = ::fstat(w->guard.handle, &st) == 0 ? (st.st_mode & 07777) : 0644;
  int rc = dbHtemp_beside(code, w->path, mode, &w->data_out);
  if (rc) return rc;
  // Nobody else has the new file: held to itself, it keeps other programs
  // out from the moment it takes the table's name.
  if ((rc = dbHshare_lock(&w->data_out, 1)) != 0) return rc < 0 ? rc : -1;
  if (w->memo_kind) {
    std::string name = derived(w->path, w->memo_kind == 2 ? "FPT" : "DBT");
    if ((rc = dbHtemp_beside(code, name, mode, &w->memo_out)) != 0) return rc;
    uint8_t old_head[512] = {};
    bool have_head = !w->old_memo.empty() && dbHread_part(&source->memo.file, 0, old_head, sizeof old_head) > 0;
    if (in_error(code)) return -1;
    w->memo_buffer.resize(kBufferSize);
    w->window_buffer.resize(kBufferSize);
    w->rw.window = DBMWINDOW{w->window_buffer.data(), kBufferSize, 0, 0, -1};
    const int form = memo_form(w->memo_kind, w->header[0]);
    // A counted DBT keeps the old one's block size when it had one.
    if (form == kMemoFormCounted) w->block_size = source->memo.counted ? source->memo.block_size : kDbtBlockSize;
    rc = dbMseq_init(&w->rw.memo_out, &w->memo_out, form, w->block_size, have_head ? old_head : nullptr,
                     w->memo_buffer.data(), kBufferSize);
    if (rc) return rc;
    w->rw.has_memo_out = true;
  }
  return 0;
}

int copy_records(Work* w, const DBRPLAN* plan, DBRRESULT* result) {
  DBCCODE* code = w->code;
  DBDDATA* source = w->rw.source;
  long total = dbDreccount(source);
  if (total < 0) return -1;
  long count = plan->keep_none ? 0 : total;
  w->in_buffer.resize(kBufferSize);
  w->out_buffer.resize(kBufferSize);
  DBHSEQ in{}, out{};
  if (dbHseq_read_init(&in, &source->file, source->header.header_length, w->in_buffer.data(), kBufferSize) != 0 ||
      dbHseq_write_init(&out, &w->data_out, 0, w->out_buffer.data(), kBufferSize) != 0 ||
      dbHseq_write(&out, w->header.data(), static_cast<unsigned>(w->header.size())) != 0)
    return -1;
  auto convert = plan->convert ? plan->convert : &default_convert;
  std::vector<char> old_record(source->record_length + 1UL), new_record(w->record_length + 1UL);
  long kept = 0;
  int percent = 0;
  long per_step = count / 100 > 0 ? count / 100 : 1;
  for (long recno = 1; recno <= count; ++recno) {
    if (dbHseq_read_exact(&in, old_record.data(), source->record_length) != 0) return -1;
    int keep = convert(&w->rw, old_record.data(), new_record.data(), plan->context);
    if (keep < 0) return in_error(code) ? -1 : keep;
    if (keep) {
      if (dbHseq_write(&out, new_record.data(), w->record_length) != 0) return -1;
      ++kept;
    }
    if (plan->progress && recno % per_step == 0 && percent < 99) plan->progress(++percent, plan->window);
  }
  const char end = static_cast<char>(kFileEnd);
  if (dbHseq_write(&out, &end, 1) != 0 || dbHseq_flush(&out) != 0) return -1;
  uint8_t count_bytes[4];
  dbBput32le(count_bytes, static_cast<uint32_t>(kept));
  if (dbHwrite(&w->data_out, 4, count_bytes, sizeof count_bytes) != 0) return -1;
  if (plan->progress) plan->progress(100, plan->window);
  if (result) {
    result->kept = kept;
    result->dropped = total - kept;
  }
  return 0;
}

// Steps 3 to 7: the backups, then the new files into place.
int replace_files(Work* w) {
  DBCCODE* code = w->code;
  std::string bak = derived(w->path, "BAK");
  std::string tbk = derived(w->path, "TBK");
  std::string new_memo = w->memo_kind ? derived(w->path, w->memo_kind == 2 ? "FPT" : "DBT") : std::string();
  bool memo_to_back = !w->old_memo.empty() && (w->memo_kind || w->rw.source->memo_count > 0);
  int rc;
  if ((rc = remove_old(code, bak)) != 0 || (memo_to_back && (rc = remove_old(code, tbk)) != 0)) return rc;
  if ((rc = dbHsync_directory(code, w->path)) != 0) return rc;
  step(RewriteStep::backups_cleared);
  bool renamed = false;
  if (memo_to_back && (rc = make_backup(code, w->old_memo, tbk, &renamed)) != 0) return rc;
  if ((rc = make_backup(code, w->path, bak, &renamed)) != 0) return rc;
  // An old memo file that no new one replaces goes to its backup alone.
  if (memo_to_back && !w->memo_kind && !renamed && ::unlink(w->old_memo.c_str()) != 0)
    return dbUerror(code, e_remove, "File Name:", w->old_memo.c_str(), nullptr);
  if ((rc = dbHsync_directory(code, w->path)) != 0) return rc;
  step(RewriteStep::backups_made);
  if (w->memo_kind) {
    std::string temp(w->memo_out.name);
    dbHclose(&w->memo_out);
    if ((rc = place(code, temp.c_str(), new_memo)) != 0) return rc;
    step(RewriteStep::memo_placed);
  }
  // The new data file stays open, held to itself, until the caller is done.
  std::string temp(w->data_out.name);
  if ((rc = place(code, temp.c_str(), w->path)) != 0) {
    // The old memo goes back beside the old data.
    if (memo_to_back && !renamed) ::rename(tbk.c_str(), w->old_memo.c_str());
    return rc;
  }
  w->data_placed = true;
  step(RewriteStep::data_placed);
  if ((rc = dbHsync_directory(code, w->path)) != 0) return rc;
  step(RewriteStep::done);
  return 0;
}

}  // namespace

int dbRrewrite(DBCCODE* code, const char* path, const DBRPLAN* plan, DBRRESULT* result) {
  if (!code || !path || !plan) dbUsevere(code ? code->config : Config::clipper, e_parm, "dbRrewrite()", nullptr);
  if (result) {
    *result = DBRRESULT{};
    result->held.handle = -1;
  }
  if (in_error(code)) return -1;
  Work w;
  w.code = code;
  w.path = path;
  w.plan = plan;
  w.guard.handle = w.data_out.handle = w.memo_out.handle = -1;
  int rc = open_source(&w);
  if (rc == 0) rc = prepare_header(&w, plan);
  if (rc == 0 && (rc = dbRintent_begin(code, path)) == 0) w.marked = true;
  if (rc == 0) rc = create_outputs(&w, plan);
  if (rc == 0) rc = copy_records(&w, plan, result);
  if (rc == 0 && w.rw.has_memo_out) rc = dbMseq_finish(&w.rw.memo_out);
  if (rc == 0) step(RewriteStep::written);
  if (rc == 0) rc = dbHsync(&w.data_out);
  if (rc == 0 && w.memo_out.handle >= 0) rc = dbHsync(&w.memo_out);
  if (rc == 0) rc = mark_replacing(&w);
  if (rc == 0) step(RewriteStep::synced);
  if (rc == 0) rc = replace_files(&w);
  return finish(&w, rc, result);
}

int dbRcreate(DBCCODE* code, const char* path, const uint8_t* header, unsigned header_length, int memo_kind,
              int16_t block_size) {
  if (!code || !path || !header || header_length < kDbfHeaderSize)
    dbUsevere(code ? code->config : Config::clipper, e_parm, "dbRcreate()", nullptr);
  if (in_error(code)) return -1;
  DBHFILE data{}, memo{};
  data.handle = memo.handle = -1;
  std::vector<uint8_t> head(header, header + header_length);
  LocalTime now = dbHooks().local_time();
  head[1] = static_cast<uint8_t>(now.year - 1900);
  head[2] = static_cast<uint8_t>(now.month);
  head[3] = static_cast<uint8_t>(now.day);
  dbBput32le(&head[4], 0);
  head.push_back(kFileEnd);
  std::string memo_name = memo_kind ? derived(path, memo_kind == 2 ? "FPT" : "DBT") : std::string();
  int rc = dbHtemp_beside(code, path, 0644, &data);
  if (rc == 0) rc = dbHwrite(&data, 0, head.data(), static_cast<unsigned>(head.size()));
  if (rc == 0 && memo_kind) {
    std::vector<char> buffer(4096);
    DBMSEQ out{};
    rc = dbHtemp_beside(code, memo_name, 0644, &memo);
    if (rc == 0) rc = dbMseq_init(&out, &memo, memo_form(memo_kind, head[0]), block_size, nullptr, buffer.data(), 4096);
    if (rc == 0) rc = dbMseq_finish(&out);
    if (rc == 0) rc = dbHsync(&memo);
  }
  if (rc == 0) rc = dbHsync(&data);
  if (rc == 0 && memo_kind) {
    std::string temp(memo.name);
    dbHclose(&memo);
    rc = place(code, temp.c_str(), memo_name);
    if (rc) ::unlink(temp.c_str());
  }
  if (rc == 0) {
    std::string temp(data.name);
    dbHclose(&data);
    rc = place(code, temp.c_str(), path);
    if (rc) ::unlink(temp.c_str());
  }
  if (rc == 0) rc = dbHsync_directory(code, path);
  dbHtemp_discard(&memo);
  dbHtemp_discard(&data);
  return rc;
}

int dbRcopy_memo(DBRREWRITE* rewrite, const DBFFIELD* old_field, const char* old_record, char* out, unsigned width) {
  DBCCODE* code = rewrite->code;
  if (in_error(code)) return -1;
  long old_block = old_block_of(old_field, old_record);
  if (old_block <= 0 || !rewrite->has_memo_out) {
    put_block(out, width, 0, rewrite->binary_out);
    return 0;
  }
  char* buffer = rewrite->text;
  unsigned size = rewrite->capacity;
  uint32_t type = 1;
  int rc = dbMfile_read_window(&rewrite->source->memo, &rewrite->window, old_block, &buffer, &size, &type);
  if (buffer != rewrite->text) {
    rewrite->text = buffer;
    rewrite->capacity = size + 1;
  }
  if (rc) return rc < 0 ? rc : dbUerror(code, e_read, "File Name:", rewrite->source->file.name, nullptr);
  long block = 0;
  if ((rc = dbMseq_add(&rewrite->memo_out, rewrite->text, size, type, &block)) != 0) return rc;
  int digits = 1;
  for (long b = block; b >= 10; b /= 10) ++digits;
  if (digits > static_cast<int>(width) && !(rewrite->binary_out && width == 4))
    return dbUerror(code, e_info, "Memo field too narrow for its block number", old_field->name, nullptr);
  put_block(out, width, block, rewrite->binary_out);
  return 0;
}

DBDDATA* dbRsource(DBRREWRITE* rewrite) { return rewrite->source; }

Config dbRconfig_of(const char* path) {
  uint8_t head[32] = {};
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  ssize_t n = fd >= 0 ? ::pread(fd, head, sizeof head, 0) : 0;
  if (fd >= 0) ::close(fd);
  if (int foxpro = dbDfoxpro_header(head, n); foxpro >= 0) return foxpro ? Config::foxpro : Config::clipper;
  return exists(derived(path, "FPT")) ? Config::foxpro : Config::clipper;
}

void dbRderived_name(char* out, int size, const char* path, const char* ext) {
  dbUncpy(out, path, size);
  dbUname_ext(out, size, ext, 1);
  dbUname_case(out, path);
  dbUname_find(out, size);
}

void dbRset_step_hook(void (*hook)(RewriteStep step)) { g_step_hook = hook; }


}  // namespace zephol::engine
