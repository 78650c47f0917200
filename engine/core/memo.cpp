// Memo files: create, open, read, write and block allocation for DBT (a
// Clipper table's) and FPT (a FoxPro table's), and the memo entries of a
// table. The byte maps are in memo.h.
//
// Every block number comes from a record and every length from the file, so
// each is checked against the file's length before it is used: a reference
// or a text outside the file is "Corrupt memo file", never a read past it.
// Texts live in plain heap buffers sized by the text, so a memo of any
// length that the file holds can be read and written.
#include "engine/core/memo.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/bytes.h"
#include "engine/core/field.h"
#include "engine/core/lock_place.h"
#include "engine/core/table.h"

namespace zephol::engine {

namespace {

constexpr uint8_t kDbtEnd = 0x1A;        // ends a DBT memo's text
constexpr long kHeaderSpan = 512;        // bytes a memo header takes at least
constexpr int kFptBlockHeader = 8;       // type and length before an FPT text
constexpr uint32_t kFptText = kMemoText;
constexpr uint32_t kLengthLimit = UINT32_MAX - 16;  // a text's length fits the 32-bit field
// The block header of the later DBT form: FF FF 08 00, then the length of
// header and text (little-endian).
constexpr uint8_t kDbtMark[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr int kDbtBlockHeader = 8;
// Where a DBT of a later table version keeps its block size.
constexpr int kDbtBlockSizeAt = 20;

char g_empty_text[1] = "";  // the text of every entry that holds none

DBCCODE* code_of(DBMMEMO* memo) { return memo->data ? memo->data->code : memo->file.code; }
// An FPT memo: the table's family says; a memo of no table is the context's kind.
bool is_fpt(const DBMMEMO* memo) {
  return memo->data ? memo->data->family == Config::foxpro : memo->file.code->config == Config::foxpro;
}
bool in_error(const DBCCODE* code) { return code->error_code < 0; }

int corrupt(DBMMEMO* memo) {
  return dbUerror(memo->file.code, e_info, "Corrupt memo file", "File Name:", memo->file.name, nullptr);
}

int short_read(DBMMEMO* memo) {
  if (in_error(memo->file.code)) return memo->file.code->error_code;
  return dbUerror(memo->file.code, e_read, "File Name:", memo->file.name, nullptr);
}

// Makes *buffer hold at least `need` bytes, keeping its first `keep` bytes.
// Callers bound `need` by the memo file's length.
bool reserve(char** buffer, unsigned* capacity, unsigned long need, unsigned keep) {
  if (*buffer && *capacity >= need) return true;
  if (need > UINT_MAX) return false;
  unsigned long want = *capacity * 2UL > need && *capacity * 2UL <= UINT_MAX ? *capacity * 2UL : need;
  auto* grown = static_cast<char*>(std::malloc(want));
  if (!grown && want > need) {
    want = need;
    grown = static_cast<char*>(std::malloc(want));
  }
  if (!grown) return false;
  if (*buffer && keep) std::memcpy(grown, *buffer, keep);
  std::free(*buffer);
  *buffer = grown;
  *capacity = static_cast<unsigned>(want);
  return true;
}

int out_of_memory(DBMMEMO* memo) {
  return dbUerror(memo->file.code, e_memory, "File Name:", memo->file.name, nullptr);
}

// The first block after the header's 512 bytes: no memo starts below it.
long first_block(long block_size) { return (kHeaderSpan + block_size - 1) / block_size; }


// Position of a block, or -1 when it lies in the header or beyond `length`
// less `room` bytes.
long block_position(long block, long block_size, long length, long room) {
  if (block < first_block(block_size) || length < room || block > (length - room) / block_size) return -1;
  return block * block_size;
}

// Where a read takes its bytes: the file itself, or a window over it that a
// rewrite of the table keeps (dbMfile_read_window).
struct Source {
  DBMMEMO* memo;
  DBMWINDOW* window;  // null: straight from the file
};

long source_length(const Source& src) {
  if (!src.window) return dbHlength(&src.memo->file);
  if (src.window->length < 0) src.window->length = dbHlength(&src.memo->file);
  return src.window->length;
}

// Up to `len` bytes at `pos`, as dbHread_part gives them.
unsigned source_part(const Source& src, long pos, void* out, unsigned len) {
  DBMWINDOW* w = src.window;
  if (!w || len > w->size) return dbHread_part(&src.memo->file, pos, out, len);
  if (pos < w->start || pos + static_cast<long>(len) > w->start + static_cast<long>(w->filled)) {
    w->start = pos;
    w->filled = dbHread_part(&src.memo->file, pos, w->buffer, w->size);
  }
  long at = pos - w->start;
  unsigned n = at >= static_cast<long>(w->filled) ? 0 : w->filled - static_cast<unsigned>(at);
  if (n > len) n = len;
  if (n) std::memcpy(out, w->buffer + at, n);
  return n;
}

// Exactly `len` bytes at `pos`: 0, or the read error reported.
int source_read(const Source& src, long pos, void* out, unsigned len) {
  if (!src.window) return dbHread(&src.memo->file, pos, out, len);
  if (source_part(src, pos, out, len) == len) return 0;
  return short_read(src.memo);
}

// `text_length` bytes at `pos` into *buffer, NUL-terminated; the length was
// checked against the file.
int read_counted(const Source& src, long pos, unsigned long text_length, char** buffer, unsigned* size) {
  unsigned capacity = *buffer ? *size : 0;
  if (!reserve(buffer, &capacity, text_length + 1UL, 0)) return out_of_memory(src.memo);
  auto n = static_cast<unsigned>(text_length);
  if (n && source_read(src, pos, *buffer, n) != 0) return -1;
  (*buffer)[n] = '\0';
  *size = n;
  return 0;
}

// A text length read from the file that does not fit in the `room` bytes
// the file has after its block header.
bool beyond(unsigned long text_length, long room) {
  return room < 0 || text_length > kLengthLimit || text_length > static_cast<unsigned long>(room);
}

// DBT: a block in the later form (FF FF 08 00 and a length) holds a counted
// text; otherwise the text runs from the block up to its first 0x1A, read in
// pieces of 512 bytes; a text that reaches the end of the file without one
// is damage.
int dbt_read(const Source& src, long block, char** buffer, unsigned* size) {
  DBMMEMO* memo = src.memo;
  DBCCODE* code = memo->file.code;
  long length = source_length(src);
  if (length < 0) return -1;
  long pos = block_position(block, memo->block_size, length, 1);
  if (pos < 0) return corrupt(memo);
  if (length - pos >= kDbtBlockHeader) {
    uint8_t head[kDbtBlockHeader];
    if (source_read(src, pos, head, sizeof head) != 0) return -1;
    if (std::memcmp(head, kDbtMark, sizeof kDbtMark) == 0) {
      uint32_t counted = dbBget32le(head + 4);
      if (counted < static_cast<uint32_t>(kDbtBlockHeader)) return corrupt(memo);
      unsigned long text_length = counted - kDbtBlockHeader;
      if (beyond(text_length, length - pos - kDbtBlockHeader)) return corrupt(memo);
      return read_counted(src, pos + kDbtBlockHeader, text_length, buffer, size);
    }
  }
  unsigned capacity = *buffer ? *size : 0;
  unsigned total = 0;
  for (;;) {
    if (!reserve(buffer, &capacity, total + kDbtBlockSize + 1UL, total)) return out_of_memory(memo);
    unsigned got = source_part(src, pos + total, *buffer + total, kDbtBlockSize);
    if (in_error(code)) return -1;
    auto* end = static_cast<char*>(std::memchr(*buffer + total, kDbtEnd, got));
    if (end) {
      total = static_cast<unsigned>(end - *buffer);
      break;
    }
    total += got;
    if (got < static_cast<unsigned>(kDbtBlockSize)) return corrupt(memo);
  }
  (*buffer)[total] = '\0';
  *size = total;
  return 0;
}

// FPT: an 8-byte block header (type, length), then the text.
int fpt_read(const Source& src, long block, char** buffer, unsigned* size, uint32_t* type) {
  DBMMEMO* memo = src.memo;
  DBCCODE* code = memo->file.code;
  long length = source_length(src);
  if (length < 0) return -1;
  long pos = block_position(block, memo->block_size, length, kFptBlockHeader);
  if (pos < 0) return corrupt(memo);
  uint8_t head[kFptBlockHeader];
  if (source_read(src, pos, head, sizeof head) != 0) return -1;
  uint32_t text_length = dbBget32be(head + 4);
  if (type) *type = dbBget32be(head);
  if (beyond(text_length, length - pos - kFptBlockHeader))
    return dbUerror(code, e_info, "dbMfile_read()", "Corrupt memo file", "Memo length beyond the file", "File Name:",
                    memo->file.name, nullptr);
  return read_counted(src, pos + kFptBlockHeader, text_length, buffer, size);
}

// The checks every read makes before it goes to the file; -2 when the read
// goes on, else its result.
int read_prologue(DBMMEMO* memo, long block, char** buffer, unsigned* size, uint32_t* type) {
  if (!memo || !buffer || !size) dbUsevere(Config::clipper, e_parm, "dbMfile_read()", nullptr);
  if (type) *type = kFptText;
  DBCCODE* code = code_of(memo);
  if (!code) dbUsevere(Config::clipper, e_parm, "dbMfile_read()", nullptr);
  if (in_error(code)) return -1;
  if (block <= 0 || memo->file.handle < 0) {
    if (*buffer && *size) (*buffer)[0] = '\0';
    *size = 0;
    return block <= 0 ? 0 : r_not_found;
  }
  return -2;
}

int read_from(const Source& src, long block, char** buffer, unsigned* size, uint32_t* type) {
  return is_fpt(src.memo) ? fpt_read(src, block, buffer, size, type) : dbt_read(src, block, buffer, size);
}

// Runs `op` under the memo file's lock on byte 0: exclusive while blocks are
// allocated and written, shared while a text is read (other programs
// sharing the file take the same byte). The lock goes whatever `op` gave;
// the first failure is kept.
template <typename Op>
int under_memo_lock(DBMMEMO* memo, int exclusive, Op op) {
  DBCCODE* code = memo->file.code;
  int rc = dbHlock_mode(&memo->file, kMemoLockPos, kMemoLockLength, exclusive);
  if (rc != 0) return rc;
  rc = op();
  int error = code->error_code;
  if (error < 0) code->error_code = 0;
  int unlocked = dbHunlock(&memo->file, kMemoLockPos, kMemoLockLength);
  if (error < 0) code->error_code = static_cast<int16_t>(error);
  return rc != 0 ? rc : unlocked;
}

// The first block past everything the file holds. A DBT that holds no memo
// is its header and, from some writers, one 0x1A after it.
long end_block(const DBMMEMO* memo, bool fpt, long length) {
  long bs = memo->block_size;
  if (!fpt && length <= kHeaderSpan + 1) return first_block(bs);
  return (length + bs - 1) / bs;
}

// Blocks taken from the free end of the file, with the header that records
// them: it is written once the text is in place, so that a write that fails
// half way (a full disk) leaves the header as it was and the next attempt
// finds the file as before.
struct Allocation {
  uint8_t head[kFptBlockHeader];
  unsigned header_size;
};

// Takes `needed` blocks from the free end of the file: the header's next free
// block becomes *block, and `out` holds the header advanced past them. The
// header is read and written back whole (DBT 4 bytes little-endian, FPT 8
// bytes big-endian). A next free block that points into blocks in use (a
// damaged header) is not believed: new blocks never start before the end of
// the file, so no memo is ever overwritten by another.
int allocate(DBMMEMO* memo, bool fpt, long* block, long needed, Allocation* out) {
  uint8_t* head = out->head;
  unsigned header_size = out->header_size = fpt ? kFptBlockHeader : 4;
  if (dbHread_part(&memo->file, 0, head, header_size) != header_size) return short_read(memo);
  long length = dbHlength(&memo->file);
  if (length < 0) return -1;
  long bs = memo->block_size;
  long next = fpt ? static_cast<long>(dbBget32be(head)) : static_cast<long>(dbBget32le(head));
  // The next free block lies at the end of what is used: never before the
  // end of the file, and never further than one block past it.
  long end = end_block(memo, fpt, length);
  if (next < end) next = end;
  if (next > (length + bs - 1) / bs + 1 || next + needed > static_cast<long>(UINT32_MAX)) return corrupt(memo);
  if (fpt) dbBput32be(head, static_cast<uint32_t>(next + needed));
  else dbBput32le(head, static_cast<uint32_t>(next + needed));
  *block = next;
  return 0;
}

// The header of an allocation, after its text was written (none: nothing).
int header_write(DBMMEMO* memo, const Allocation& taken) {
  return taken.header_size ? dbHwrite(&memo->file, 0, taken.head, taken.header_size) : 0;
}

// The bytes from a DBT memo's first block up to and including the 512-byte
// piece that holds its 0x1A.
int dbt_extent(DBMMEMO* memo, long block, long* extent) {
  if (block > LONG_MAX / kDbtBlockSize - 1) return corrupt(memo);
  long pos = block * kDbtBlockSize;
  char piece[kDbtBlockSize];
  for (long n = 0;; n += kDbtBlockSize) {
    unsigned got = dbHread_part(&memo->file, pos + n, piece, kDbtBlockSize);
    if (got == 0) return short_read(memo);
    if (std::memchr(piece, kDbtEnd, got)) {
      *extent = n + kDbtBlockSize;
      return 0;
    }
    if (got < static_cast<unsigned>(kDbtBlockSize)) return corrupt(memo);
  }
}

int dbt_write(DBMMEMO* memo, long* block, const char* text, unsigned length) {
  if (length == 0) {
    *block = 0;
    return 0;
  }
  long needed = (length + 1L + kDbtBlockSize - 1) / kDbtBlockSize;
  int rc;
  if (*block > 0) {
    long extent = 0;
    if ((rc = dbt_extent(memo, *block, &extent)) != 0) return rc;
    if (length + 1L > extent) *block = 0;  // the text no longer fits: it moves
  }
  Allocation taken{};
  if (*block <= 0 && (rc = allocate(memo, false, block, needed, &taken)) != 0) return rc;
  long pos = *block * kDbtBlockSize;
  const char end = static_cast<char>(kDbtEnd);
  if ((rc = dbHwrite(&memo->file, pos, text, length)) != 0) return rc;
  if ((rc = dbHwrite(&memo->file, pos + length, &end, 1)) != 0) return rc;
  return header_write(memo, taken);
}

// The later DBT form: FF FF 08 00, the length of those 8 bytes and the
// text, then the text, in blocks of the header's size. A text that fits in
// the blocks its memo had is written over them (as dBASE does: nothing else
// marks blocks free); a longer one goes to the end of the file.
int counted_write(DBMMEMO* memo, long* block, const char* text, unsigned length) {
  if (length > kLengthLimit)
    return dbUerror(memo->file.code, e_info, "dbMfile_write()", "Memo text too long", "File Name:", memo->file.name,
                    nullptr);
  const long bs = memo->block_size;
  auto blocks_for = [bs](unsigned long n) { return static_cast<long>((n + bs - 1) / bs); };
  const long needed = blocks_for(length + static_cast<unsigned long>(kDbtBlockHeader));
  int rc;
  if (*block > 0) {
    long file_length = dbHlength(&memo->file);
    if (file_length < 0) return -1;
    long pos = block_position(*block, bs, file_length, kDbtBlockHeader);
    uint8_t head[kDbtBlockHeader] = {};
    if (pos >= 0 && (rc = dbHread(&memo->file, pos, head, sizeof head)) != 0) return rc;
    const uint32_t counted = dbBget32le(head + 4);
    // Blocks of another form, or a length past the file, are not reused.
    const bool reusable = pos >= 0 && std::memcmp(head, kDbtMark, sizeof kDbtMark) == 0 &&
                          counted >= static_cast<uint32_t>(kDbtBlockHeader) &&
                          !beyond(counted - kDbtBlockHeader, file_length - pos - kDbtBlockHeader);
    if (!reusable || blocks_for(counted) < needed) *block = 0;
  }
  Allocation taken{};
  if (*block <= 0 && (rc = allocate(memo, false, block, needed, &taken)) != 0) return rc;
  uint8_t head[kDbtBlockHeader];
  std::memcpy(head, kDbtMark, sizeof kDbtMark);
  dbBput32le(head + 4, length + static_cast<uint32_t>(kDbtBlockHeader));
  const long pos = *block * bs;
  if ((rc = dbHwrite(&memo->file, pos, head, sizeof head)) != 0) return rc;
  if ((rc = dbHwrite(&memo->file, pos + kDbtBlockHeader, text, length)) != 0) return rc;
  // New blocks are whole: the file ends at a block's end.
  if (taken.header_size && dbHlength(&memo->file) < pos + needed * bs &&
      (rc = dbHlength_set(&memo->file, pos + needed * bs)) != 0)
    return rc;
  return header_write(memo, taken);
}

int fpt_write(DBMMEMO* memo, long* block, const char* text, unsigned length) {
  if (length == 0) {
    *block = 0;
    return 0;
  }
  if (length > kLengthLimit)
    return dbUerror(memo->file.code, e_info, "dbMfile_write()", "Memo text too long", "File Name:", memo->file.name,
                    nullptr);
  long bs = memo->block_size;
  // Blocks a text takes with its 8-byte block header.
  auto blocks_for = [bs](unsigned long n) { return static_cast<long>((n + kFptBlockHeader + bs - 1) / bs); };
  long needed = blocks_for(length);
  long old_blocks = 0;
  int rc;
  if (*block > 0) {
    if (*block < first_block(bs) || *block > LONG_MAX / bs - 1) return corrupt(memo);
    long pos = *block * bs;
    uint8_t head[kFptBlockHeader];
    if ((rc = dbHread(&memo->file, pos, head, sizeof head)) != 0) return rc;
    uint32_t old_length = dbBget32be(head + 4);
    long file_length = dbHlength(&memo->file);
    if (file_length < 0) return -1;
    // An old length that runs past the file would let the new text overwrite
    // the memos after it.
    if (beyond(old_length, file_length - pos - kFptBlockHeader)) return corrupt(memo);
    old_blocks = blocks_for(old_length);
  }
  Allocation taken{};
  if (old_blocks < needed && (rc = allocate(memo, true, block, needed, &taken)) != 0) return rc;
  uint8_t head[kFptBlockHeader];
  dbBput32be(head, kFptText);
  dbBput32be(head + 4, length);
  long pos = *block * bs;
  if ((rc = dbHwrite(&memo->file, pos, head, sizeof head)) != 0) return rc;
  if ((rc = dbHwrite(&memo->file, pos + kFptBlockHeader, text, length)) != 0) return rc;
  return header_write(memo, taken);
}

// Stores a block number in a memo field: right-aligned digits, or blanks for
// no memo; a 4-byte binary pointer little-endian, zero for no memo. A field
// too narrow for the number is refused, so that a memo is never written
// without its reference.
int store_block(DBFFIELD* field, long block) {
  if (dbMbinary_pointer(field)) {
    dbBput32le(dbFassign_ptr(field), static_cast<uint32_t>(block > 0 ? block : 0));
    return 0;
  }
  if (block <= 0) {
    std::memset(dbFassign_ptr(field), ' ', field->length);
    return 0;
  }
  int digits = 1;
  for (long b = block; b >= 10; b /= 10) ++digits;
  if (digits > field->length)
    return dbUerror(field->data->code, e_info, "Memo field too narrow for its block number", field->name, nullptr);
  dbFassign_long(field, block);
  return 0;
}

}  // namespace

int dbMcreate(DBMMEMO* memo, DBCCODE* code, DBDDATA* data, const char* name) {
  if (!memo || !code || (!name && !data)) dbUsevere(code ? code->config : Config::clipper, e_parm, "dbMcreate()", nullptr);
  if (in_error(code)) return -1;
  long bs = kDbtBlockSize;
  uint8_t head[kFptBlockHeader] = {};
  int header_size = 4;
  // The memo of a table is of the table's kind; the context's configuration
  // is the kind of any other new memo file.
  if (data ? data->family == Config::foxpro : code->config == Config::foxpro) {
    bs = code->memo_block_size;
    if (bs <= 0) dbUsevere(code->config, e_parm, "dbMcreate()", "Memo block size", nullptr);
    dbBput32be(head, static_cast<uint32_t>(first_block(bs)));
    dbBput16be(head + 6, static_cast<uint16_t>(bs));
    header_size = kFptBlockHeader;
  } else {
    dbBput32le(head, 1);
  }

  int rc;
  if (name) {
    rc = dbHcreate(&memo->file, code, name, 1);
  } else {
    // The memo of a temporary table: the table's name with the extension
    // TMP, a new file that disappears when it is closed.
    std::string temp(data->file.name);
    temp.resize(temp.size() + 8, '\0');
    dbUname_ext(temp.data(), static_cast<int>(temp.size()), "TMP", 1);
    dbUname_case(temp.data(), data->file.name);
    int16_t create_error = code->create_error, create_existing = code->create_existing;
    code->create_error = 0;
    code->create_existing = 0;
    rc = dbHcreate(&memo->file, code, temp.c_str(), 1);
    code->create_error = create_error;
    code->create_existing = create_existing;
    if (rc == 0) memo->file.is_temp = 1;
  }
  if (rc) return rc < 0 ? -1 : rc;
  memo->block_size = static_cast<int16_t>(bs);
  memo->data = data;
  memo->read_only = 0;
  memo->counted = 0;
  // Block 0 is the header; the rest of its 512 bytes are zero.
  if (dbHwrite(&memo->file, 0, head, static_cast<unsigned>(header_size)) == 0 &&
      dbHlength_set(&memo->file, kHeaderSpan) == 0)
    return 0;
  int error = code->error_code;
  dbMclose(memo);
  code->error_code = static_cast<int16_t>(error);
  return -1;
}

int dbMopen(DBMMEMO* memo, DBDDATA* data, const char* name) {
  if (!memo || !data || !name) dbUsevere(Config::clipper, e_parm, "dbMopen()", nullptr);
  DBCCODE* code = data->code;
  if (in_error(code)) return -1;
  int rc;
  if (::access(name, W_OK) != 0 && ::access(name, R_OK) == 0) {
    // A memo file the user may only read is read; writing a memo to it fails
    // with a write error before the record is written.
    rc = dbHopen(&memo->file, code, name, 1, ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  } else {
    rc = dbHopen_name(&memo->file, code, name, 1);
  }
  if (rc) {
    memo->file.handle = -1;
    return rc;
  }
  memo->data = data;
  memo->block_size = kDbtBlockSize;
  memo->read_only = 0;
  memo->counted = 0;
  uint8_t head[kDbtBlockSizeAt + 2];
  unsigned got = dbHread_part(&memo->file, 0, head, sizeof head);
  if (!is_fpt(memo)) {
    if (in_error(code)) return dbMclose(memo), -1;
    if (dbMcounted_version(data->header.version)) {
      // The later DBT form: the block size at 20, counted blocks.
      memo->counted = 1;
      uint16_t sized = got == sizeof head ? dbBget16le(head + kDbtBlockSizeAt) : 0;
      if (sized >= kDbtBlockHeader && sized <= INT16_MAX) memo->block_size = static_cast<int16_t>(sized);
    }
    return 0;
  }
  uint16_t bs = dbBget16be(head + 6);
  if (got >= kFptBlockHeader && bs > 0 && bs <= INT16_MAX) {
    memo->block_size = static_cast<int16_t>(bs);
    return 0;
  }
  rc = in_error(code) ? -1 : corrupt(memo);
  int error = code->error_code;
  dbMclose(memo);
  code->error_code = static_cast<int16_t>(error);
  return rc;
}

int dbMfile_read(DBMMEMO* memo, long block, char** buffer, unsigned* size) {
  return dbMfile_read_typed(memo, block, buffer, size, nullptr);
}

int dbMfile_read_typed(DBMMEMO* memo, long block, char** buffer, unsigned* size, uint32_t* type) {
  int rc = read_prologue(memo, block, buffer, size, type);
  if (rc != -2) return rc;
  return under_memo_lock(memo, 0, [&] { return read_from(Source{memo, nullptr}, block, buffer, size, type); });
}

int dbMfile_read_window(DBMMEMO* memo, DBMWINDOW* window, long block, char** buffer, unsigned* size, uint32_t* type) {
  int rc = read_prologue(memo, block, buffer, size, type);
  if (rc != -2) return rc;
  return read_from(Source{memo, window}, block, buffer, size, type);
}

int dbMfile_write(DBMMEMO* memo, long* block, const char* text, unsigned length) {
  if (!block || !memo) dbUsevere(Config::clipper, e_parm, "dbMfile_write()", nullptr);
  DBCCODE* code = code_of(memo);
  if (!code) dbUsevere(Config::clipper, e_parm, "dbMfile_write()", nullptr);
  if (in_error(code)) return -1;
  if (memo->file.handle < 0) {
    if (length == 0) {
      *block = 0;
      return 0;
    }
    return dbUerror(code, e_write, "No memo file open for", memo->data ? memo->data->file.name : "", nullptr);
  }
  if (memo->read_only)
    return dbUerror(code, e_write, "Memo file of a form this program only reads", memo->file.name, nullptr);
  if (length == 0) {
    *block = 0;
    return 0;
  }
  return under_memo_lock(memo, 1, [&] {
    if (is_fpt(memo)) return fpt_write(memo, block, text, length);
    return memo->counted ? counted_write(memo, block, text, length) : dbt_write(memo, block, text, length);
  });
}

void dbMtext_free(char* buffer) { std::free(buffer); }

bool dbMbinary_version(uint8_t version) { return version == 0x30 || version == 0x31 || version == 0x32; }

bool dbMcounted_version(uint8_t version) {
  return version == 0x8B || version == 0xCB || version == 0x8C || version == 0x04;
}

bool dbMbinary_pointer(const DBFFIELD* field) {
  const int16_t t = field->type;
  return (t == 'M' || t == 'G' || t == 'P') && field->length == 4 && field->data &&
         dbMbinary_version(field->data->header.version);
}

long dbMfield_block(DBFFIELD* field) {
  if (!field) dbUsevere(Config::clipper, e_parm, "dbMfield_block()", nullptr);
  if (dbMbinary_pointer(field)) return static_cast<long>(dbBget32le(reinterpret_cast<const uint8_t*>(dbFptr(field))));
  long block = dbCatol(dbFptr(field), field->length < 127 ? field->length : 127);
  return block > 0 ? block : 0;
}

int dbMflush(DBMENTRY* entry) {
  if (!entry || !entry->field || !entry->field->data) dbUsevere(Config::clipper, e_parm, "dbMflush()", nullptr);
  DBDDATA* data = entry->field->data;
  if (in_error(data->code)) return -1;
  if (!entry->changed) return 0;
  long old_block = dbMfield_block(entry->field);
  long block = old_block;
  int rc = dbMfile_write(&data->memo, &block, entry->text, entry->length);
  if (rc) return rc;
  if ((block != old_block || block == 0) && (rc = store_block(entry->field, block)) != 0) return rc;
  entry->changed = 0;
  return 0;
}

int dbMclose(DBMMEMO* memo) {
  if (!memo || memo->file.handle < 0) return 0;
  int rc = dbHclose(&memo->file);
  memo->file.handle = -1;
  return rc;
}

void dbMentry_init(DBMENTRY* entry, DBFFIELD* field) {
  *entry = DBMENTRY{};
  entry->status = 1;
  entry->text = g_empty_text;
  entry->field = field;
  field->memo = entry;
}

void dbMentry_forget(DBMENTRY* entry) {
  entry->changed = 0;
  entry->status = 1;
  entry->length = 0;
  entry->text[0] = '\0';
}

void dbMentry_free(DBMENTRY* entry) {
  if (entry->size) std::free(entry->text);
  entry->text = g_empty_text;
  entry->size = 0;
  entry->length = 0;
}

int dbMread(DBMENTRY* entry) {
  DBDDATA* data = entry->field->data;
  if (in_error(data->code)) return -1;
  if (entry->changed) return 0;
  char* buffer = entry->size ? entry->text : nullptr;
  unsigned size = entry->size;
  entry->type = kMemoText;
  int rc = dbMfile_read_typed(&data->memo, dbMfield_block(entry->field), &buffer, &size, &entry->type);
  if (buffer != (entry->size ? entry->text : nullptr)) {
    // The read gave the entry a new buffer of at least length + 1 bytes.
    entry->text = buffer;
    entry->size = size + 1;
  }
  if (rc < 0) {
    dbMentry_forget(entry);
    return rc;
  }
  entry->length = size;
  entry->status = 0;
  return rc;
}

int dbMassign(DBMENTRY* entry, const char* text, unsigned length) {
  DBDDATA* data = entry->field->data;
  if (in_error(data->code)) return -1;
  if (length > kLengthLimit)
    return dbUerror(data->code, e_info, "dbMassign()", "Memo text too long", "File Name:", data->file.name, nullptr);
  if (entry->size < length + 1UL) {
    auto* grown = static_cast<char*>(std::malloc(length + 1UL));
    if (!grown) return dbUerror(data->code, e_memory, "File Name:", data->file.name, nullptr);
    if (entry->size) std::free(entry->text);
    entry->text = grown;
    entry->size = length + 1;
  }
  if (length) std::memcpy(entry->text, text, length);
  entry->text[length] = '\0';
  entry->length = length;
  entry->status = 0;
  entry->type = kMemoText;
  entry->changed = 1;
  data->record_changed = 1;
  return 0;
}

int dbMseq_init(DBMSEQ* out, DBHFILE* file, int form, int16_t block_size, const uint8_t* old_header, char* buffer,
                unsigned size) {
  const bool sized = form == kMemoFormFpt || form == kMemoFormCounted;
  if (!out || !file || (sized && block_size < kDbtBlockHeader))
    dbUsevere(Config::clipper, e_parm, "dbMseq_init()", nullptr);
  out->fpt = form == kMemoFormFpt ? 1 : 0;
  out->counted = form == kMemoFormCounted ? 1 : 0;
  out->block_size = sized ? block_size : static_cast<int16_t>(kDbtBlockSize);
  out->next_block = first_block(out->block_size);
  // Block 0 keeps what the old header held beyond the next free block and
  // the block size (other writers put their own marks there); the rest of
  // the header span is zero.
  uint8_t head[kHeaderSpan] = {};
  if (old_header) std::memcpy(head, old_header, sizeof head);
  if (out->fpt) dbBput16be(head + 6, static_cast<uint16_t>(out->block_size));
  if (out->counted) dbBput16le(head + kDbtBlockSizeAt, static_cast<uint16_t>(out->block_size));
  if (dbHseq_write_init(&out->seq, file, 0, buffer, size) != 0 || dbHseq_write(&out->seq, head, sizeof head) != 0)
    return -1;
  return dbHseq_fill(&out->seq, out->next_block * out->block_size - kHeaderSpan, '\0');
}

int dbMseq_add(DBMSEQ* out, const char* text, unsigned length, uint32_t type, long* block) {
  DBHFILE* file = out->seq.file;
  *block = 0;
  if (length == 0) return in_error(file->code) ? -1 : 0;
  long bs = out->block_size;
  long bytes;
  if (out->fpt) {
    if (length > kLengthLimit)
      return dbUerror(file->code, e_info, "dbMseq_add()", "Memo text too long", "File Name:", file->name, nullptr);
    uint8_t head[kFptBlockHeader];
    dbBput32be(head, type);
    dbBput32be(head + 4, length);
    if (dbHseq_write(&out->seq, head, sizeof head) != 0 || dbHseq_write(&out->seq, text, length) != 0) return -1;
    bytes = kFptBlockHeader + static_cast<long>(length);
  } else if (out->counted) {
    if (length > kLengthLimit)
      return dbUerror(file->code, e_info, "dbMseq_add()", "Memo text too long", "File Name:", file->name, nullptr);
    uint8_t head[kDbtBlockHeader];
    std::memcpy(head, kDbtMark, sizeof kDbtMark);
    dbBput32le(head + 4, length + static_cast<uint32_t>(kDbtBlockHeader));
    if (dbHseq_write(&out->seq, head, sizeof head) != 0 || dbHseq_write(&out->seq, text, length) != 0) return -1;
    bytes = kDbtBlockHeader + static_cast<long>(length);
  } else {
    const char end = static_cast<char>(kDbtEnd);
    if (dbHseq_write(&out->seq, text, length) != 0 || dbHseq_write(&out->seq, &end, 1) != 0) return -1;
    bytes = length + 1L;
  }
  long blocks = (bytes + bs - 1) / bs;
  if (out->next_block + blocks > static_cast<long>(UINT32_MAX))
    return dbUerror(file->code, e_info, "Memo file too large", "File Name:", file->name, nullptr);
  if (dbHseq_fill(&out->seq, blocks * bs - bytes, '\0') != 0) return -1;
  *block = out->next_block;
  out->next_block += blocks;
  return 0;
}

int dbMseq_finish(DBMSEQ* out) {
  if (dbHseq_flush(&out->seq) != 0) return -1;
  uint8_t next[4];
  if (out->fpt) dbBput32be(next, static_cast<uint32_t>(out->next_block));
  else dbBput32le(next, static_cast<uint32_t>(out->next_block));
  return dbHwrite(out->seq.file, 0, next, sizeof next);
}

}  // namespace zephol::engine
