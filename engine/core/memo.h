// Memo files: DBT (Clipper configuration) and FPT (FoxPro configuration).
//
// DBT, integers little-endian:
//   0      4    next free block (a new file holds 1)
//   4      508  zero (rest of block 0); tables of version 0x8B, 0xCB, 0x8C
//               and 0x04 keep their block size at 20 (2 bytes)
//   n*bs   ...  text of the memo whose first block is n, then one 0x1A; it
//               may run over several consecutive blocks (bs 512); or, in
//               the later form, FF FF 08 00, a 4-byte length that counts
//               these 8 bytes, then the text, no terminator
//
// FPT, integers big-endian:
//   0      4    next free block
//   4      2    zero
//   6      2    block size in bytes
//   8      504  unused; the header spans at least 512 bytes (other writers
//               use more), so the first memo block lies at or after 512
//   n*bs   4    block type: 1 text, 0 picture, 2 object (binary data)
//   n*bs+4 4    length of the text in bytes
//   n*bs+8 len  the text, no terminator
//
// The record holds a memo's first block as right-aligned digits, or, in a
// 4-byte field of a table of version 0x30, 0x31 or 0x32, as a little-endian
// 32-bit number. Memos of any length are read; a length beyond the file is
// damage, refused before anything is allocated for it.
#pragma once

#include <cstdint>

#include "engine/core/file.h"

namespace zephol::engine {

struct DBDDATA;
struct DBFFIELD;

inline constexpr int kDbtBlockSize = 512;
inline constexpr uint32_t kMemoText = 1;  // FPT block type of a text

struct DBMMEMO {
  DBHFILE file;        // the memo file; handle -1 when the table has none open
  int16_t block_size;  // bytes per block
  DBDDATA* data;       // the owning table
  uint8_t read_only;   // a form this engine only reads (block size, block
                       // form or record pointers it does not write)
  uint8_t counted;     // a DBT of the later form: counted blocks of the
                       // header's block size
};

// One per memo field of a table.
struct DBMENTRY {
  uint8_t changed;   // the text must be written with the record
  uint8_t status;    // 1 when no text is held
  char* text;        // the memo text (an empty shared text when none)
  unsigned length;   // bytes of text
  unsigned size;     // bytes allocated for `text` (0 for the shared empty text)
  DBFFIELD* field;   // the memo field
  uint32_t type;     // block type of the text read (kMemoText, or binary data)
};

int dbMcreate(DBMMEMO* memo, DBCCODE* code, DBDDATA* data, const char* name);
// Opens the memo file `name` of `data`: an FPT when the table is a FoxPro
// one (block size from its header), else a DBT (DBDDATA::family).
int dbMopen(DBMMEMO* memo, DBDDATA* data, const char* name);
// Reads the memo whose first block is `block` (FPT or DBT, as the memo's
// table has it). On entry *size is the capacity of *buffer (a buffer
// an earlier read gave, freed with dbMtext_free, or null); a buffer too small
// is freed and replaced. On success *size is the text's length and the text is
// NUL-terminated. 0; 5 when the table has no memo file open (size 0); or an
// error ("Corrupt memo file" for references and lengths outside the file).
int dbMfile_read(DBMMEMO* memo, long block, char** buffer, unsigned* size);
// As dbMfile_read, and gives the memo's block type (FPT: as stored, 1 for
// text; DBT: always 1).
int dbMfile_read_typed(DBMMEMO* memo, long block, char** buffer, unsigned* size, uint32_t* type);
// A window over a memo file read by a rewrite of its table, which has the
// table to itself: reads are served from one large buffer, refilled where
// a memo lies outside it, and the file's length is taken once.
struct DBMWINDOW {
  char* buffer;     // the caller's buffer
  unsigned size;    // its size
  long start;       // file position of buffer[0]
  unsigned filled;  // bytes of the file in the buffer
  long length;      // the file's length; -1 until known
};
// As dbMfile_read_typed, through `window` (start it with filled 0 and
// length -1), without the memo lock.
int dbMfile_read_window(DBMMEMO* memo, DBMWINDOW* window, long block, char** buffer, unsigned* size, uint32_t* type);
// Frees a buffer a memo read gave (null: nothing).
void dbMtext_free(char* buffer);
// Writes a text at *block (where it fits) or at new blocks, *block then
// naming them; refuses (an error, nothing written) the memo files whose
// form is only read.
int dbMfile_write(DBMMEMO* memo, long* block, const char* text, unsigned length);
long dbMfield_block(DBFFIELD* field);
// The field stores its block as a 4-byte binary number (see above).
bool dbMbinary_pointer(const DBFFIELD* field);
// Table versions whose 4-byte memo fields hold binary block numbers.
bool dbMbinary_version(uint8_t version);
// Table versions (dBASE IV and 7) whose DBT keeps its block size at byte 20
// and its texts in counted blocks.
bool dbMcounted_version(uint8_t version);
// The block type is binary data (picture, object), never text.
inline bool dbMis_binary(uint32_t type) { return type != kMemoText; }
// Writes a changed memo entry and stores its block number in the record
// (blanks for an empty memo).
int dbMflush(DBMENTRY* entry);
int dbMclose(DBMMEMO* memo);

// A new memo file written front to back, as a rewrite of its table makes
// it: the header, then every text at the next free block through a
// sequential writer; finishing writes the next free block, one past the
// last block written, into the header.
struct DBMSEQ {
  DBHSEQ seq;          // the writer over the new file
  long next_block;     // the block the next text takes
  int16_t block_size;  // 512 for a DBT, the FPT's or counted DBT's own otherwise
  uint8_t fpt;         // 1: FPT layout, 0: DBT
  uint8_t counted;     // a DBT of the later form (counted blocks)
};
// The forms of a memo file (the memo kinds of a rewrite plan).
inline constexpr int kMemoFormDbt = 1;      // texts ended by 0x1A, 512-byte blocks
inline constexpr int kMemoFormFpt = 2;      // FPT with `block_size`
inline constexpr int kMemoFormCounted = 3;  // DBT of dBASE IV and 7: counted blocks of `block_size`
// `form`: one of the above. `old_header`: the first 512 bytes of the memo
// file replaced (kept but for the next free block and the block size), or
// null. `buffer` of `size` bytes (a multiple of 1024) serves the writer.
int dbMseq_init(DBMSEQ* out, DBHFILE* file, int form, int16_t block_size, const uint8_t* old_header, char* buffer,
                unsigned size);
// Appends a text with its FPT block type; *block receives its first block
// (0 for an empty text, which takes none).
int dbMseq_add(DBMSEQ* out, const char* text, unsigned length, uint32_t type, long* block);
int dbMseq_finish(DBMSEQ* out);

// The memo entries of a table, one per memo field.
void dbMentry_init(DBMENTRY* entry, DBFFIELD* field);
// Forgets the text held (the record moved); the buffer is kept.
void dbMentry_forget(DBMENTRY* entry);
void dbMentry_free(DBMENTRY* entry);
// Loads the memo of the table's record buffer into the entry; a changed
// entry keeps its text. 0, 5 (no memo file open: empty text) or an error.
// `type` receives the block type.
int dbMread(DBMENTRY* entry);
// Gives the entry a new text, written with the record by dbDwrite.
int dbMassign(DBMENTRY* entry, const char* text, unsigned length);

}  // namespace zephol::engine
