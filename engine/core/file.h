// Engine files: a POSIX file descriptor with its name and context, positioned
// reads and writes, byte-range locks far beyond the data, temporary work
// files, and the buffered sequential reader and writer.
//
// Ownership: a descriptor passed to dbHopen belongs to the caller, who opened
// it; dbHclose closes it all the same (the engine's close is the file's end).
// Callers that keep using their descriptor pass a dup().
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace zephol::engine {

// Byte-range locks are advisory open-file-description locks (F_OFD_SETLK)
// on exactly the ranges of lock_place.h, where each configuration puts them
// as the other programs sharing the files do.
//
// Share modes: every file the engine opens or creates holds flock(LOCK_SH)
// while it is open, taken without waiting; a file another program holds
// with flock(LOCK_EX) does not open ("File is in use"). Work that needs a
// file to itself raises it to LOCK_EX with dbHshare_lock. On Linux flock and
// the byte-range locks do not interact.
inline constexpr long LOCK_BASE = 1000000000L;
inline constexpr long LOCK_FILE_LENGTH = 1000000000L;

struct DBHALONE;

// A locked byte range as a file remembers it.
struct DBHRANGE {
  long pos;
  long len;
  uint8_t exclusive;
};
inline constexpr int kHeldRangesMax = 4;

struct DBHFILE {
  char* name;        // NUL-terminated file name: the caller's text or an owned copy
  DBCCODE* code;     // the context the file reports through
  int handle;        // file descriptor, -1 when closed
  uint8_t is_temp;   // the file is removed when it is closed
  uint8_t owns_name; // `name` is an engine copy, freed on close
  uint8_t alone;     // held LOCK_EX through this descriptor, open nowhere else in this process
  uint32_t alone_since; // the count of such second opens when it was taken
  uint32_t alone_term;  // which period of being held alone (dbHalone_term)
  DBHFILE* owner;    // an index file: its table's file, whose share mode covers it
  // While a file is held alone, what its users would write may wait in
  // memory. This is called before that ends (the file shared again, or
  // opened a second time in this process) to write it out; null: nothing
  // waits. `write_back_arg` is what it works on (a table's file: the table).
  int (*write_back)(void* write_back_arg);
  void* write_back_arg;
  DBHALONE* kept;    // what the file keeps in memory while held alone, or null
  // Ranges locked through the system (an overflow passes every unlock on to
  // it), and ranges locked while the file was held alone, taken from the
  // system only when it is shared again.
  DBHRANGE real[kHeldRangesMax];
  uint8_t real_count;
  uint8_t real_overflow;
  DBHRANGE skipped[kHeldRangesMax];
  uint8_t skipped_count;
};

// The buffered sequential writer or reader. Rounds end on positions that are
// multiples of 1024.
struct DBHSEQ {
  DBHFILE* file;     // the file written or read
  long pos;          // writer: position of the current round; reader: position of the next refill
  char* buffer;      // the caller's buffer, or null (calls pass straight through)
  unsigned size;     // full buffer size, a multiple of 1024
  unsigned round;    // writer: length of the current round; reader: length of the next refill
  unsigned avail;    // writer: free space in the round; reader: bytes not yet handed out
  unsigned brought;  // reader: bytes the last refill brought
};

int dbHopen(DBHFILE* file, DBCCODE* code, const char* name, int copy_name, int handle);
int dbHopen_name(DBHFILE* file, DBCCODE* code, const char* name, int copy_name);
int dbHcreate(DBHFILE* file, DBCCODE* code, const char* name, int copy_name);
int dbHclose(DBHFILE* file);
// Moves an open file's record to `to`; `from` is left closed. A record is
// only ever moved this way (the file layer keeps where a held file lives).
void dbHmove(DBHFILE* to, DBHFILE* from);
int dbHread(DBHFILE* file, long pos, void* buf, unsigned len);
unsigned dbHread_part(DBHFILE* file, long pos, void* buf, unsigned len);
int dbHwrite(DBHFILE* file, long pos, const void* buf, unsigned len);
long dbHlength(DBHFILE* file);
int dbHlength_set(DBHFILE* file, long len);
// Locks [pos, pos + len): 0, r_locked when another holds it and lock_wait
// is off, -1 on error. With lock_wait on the wait is bounded: past the
// process's wait limit it is error -50 "Locking File".
int dbHlock(DBHFILE* file, long pos, long len);
// dbHlock with the lock's kind: a shared lock (exclusive 0) lets other
// readers take the range too.
int dbHlock_mode(DBHFILE* file, long pos, long len, int exclusive);
// Sets the process's lock wait limit (milliseconds; 0 keeps it) and returns
// the previous one. The default is 30 seconds.
long dbHlock_wait_limit(long milliseconds);
int dbHunlock(DBHFILE* file, long pos, long len);
// The file's share mode: exclusive 1 takes flock(LOCK_EX), 0 goes back to
// LOCK_SH; never waits. 0, or r_locked (nothing reported) while another
// process holds the file in a conflicting mode; the file then keeps its
// shared mode. -1 in error state or on another failure (-50 reported).
int dbHshare_lock(DBHFILE* file, int exclusive);
// 1 when nobody but this descriptor can read or write the file: it (or
// the table an index file belongs to) is held LOCK_EX here and open nowhere
// else in this process. Changes may then wait in memory until flush, close
// or the end of that state (write_back), and what was read stays true.
int dbHheld_alone(const DBHFILE* file);
// While the file is held alone: a number naming this period of it, never
// the same for two periods in this process; 0 when it is not held alone.
// What was checked against the file in the same period needs no new check.
uint32_t dbHalone_term(const DBHFILE* file);
// A hint that [pos, pos + len) will soon be read: a file held alone starts
// bringing those bytes in from its mapping; otherwise nothing.
void dbHprefetch(DBHFILE* file, long pos, unsigned len);
// Writes out what the file holds back and has the system put it on disk:
// 0 or -1 (reported).
int dbHsync(DBHFILE* file);
// Creates a new work file TEMPnnnn.TMP in the current directory, never one
// that exists; `name_out` (13 bytes) receives the name, or null for an engine
// copy.
int dbHtemp(DBHFILE* file, DBCCODE* code, char* name_out, int remove_on_close);

int dbHseq_write_init(DBHSEQ* seq, DBHFILE* file, long start, char* buffer, unsigned size);
int dbHseq_write(DBHSEQ* seq, const void* data, unsigned len);
int dbHseq_flush(DBHSEQ* seq);
int dbHseq_fill(DBHSEQ* seq, long count, char byte);

int dbHseq_read_init(DBHSEQ* seq, DBHFILE* file, long start, char* buffer, unsigned size);
unsigned dbHseq_read(DBHSEQ* seq, void* out, unsigned len);
int dbHseq_read_exact(DBHSEQ* seq, void* out, unsigned len);

}  // namespace zephol::engine
