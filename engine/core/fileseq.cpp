// The buffered sequential writer and reader. Every round but the first is a
// full buffer; the first is shortened so that rounds end on multiples of
// 1024 in the file.
#include <cstring>

#include "engine/core/file.h"

namespace zephol::engine {

namespace {

constexpr unsigned kRound = 1024;
constexpr unsigned kFillPiece = 512;

bool in_error(const DBHSEQ* seq) { return !seq->file->code || seq->file->code->error_code < 0; }
Config config_of(const DBHSEQ* seq) { return seq->file->code->config; }

// Common start: the size is cut to whole rounds; a buffer too small for one
// round is not used (calls then pass straight through).
void seq_start(DBHSEQ* seq, DBHFILE* file, long start, char* buffer, unsigned size) {
  std::memset(seq, 0, sizeof *seq);
  seq->file = file;
  seq->pos = start;
  seq->size = size - size % kRound;
  seq->buffer = seq->size ? buffer : nullptr;
  long offset = start % static_cast<long>(kRound);
  if (offset < 0) offset += kRound;
  seq->round = seq->size - static_cast<unsigned>(offset);
}

}  // namespace

int dbHseq_write_init(DBHSEQ* seq, DBHFILE* file, long start, char* buffer, unsigned size) {
  seq_start(seq, file, start, buffer, size);
  seq->avail = seq->round;
  return in_error(seq) ? -1 : 0;
}

int dbHseq_write(DBHSEQ* seq, const void* data, unsigned len) {
  if (in_error(seq)) return -1;
  if (!seq->buffer) {
    int rc = dbHwrite(seq->file, seq->pos, data, len);
    seq->pos += len;
    return rc;
  }
  auto* from = static_cast<const char*>(data);
  while (len > 0) {
    if (seq->avail == 0) {
      if (dbHseq_flush(seq) < 0) return -1;
      if (seq->avail == 0) dbUsevere(config_of(seq), e_info, "dbHseq_write()", nullptr);
    }
    unsigned at = seq->round - seq->avail;
    unsigned n = len < seq->avail ? len : seq->avail;
    if (seq->round < seq->avail || at + n > seq->size)
      dbUsevere(config_of(seq), e_result, "dbHseq_write()", nullptr);
    std::memcpy(seq->buffer + at, from, n);
    seq->avail -= n;
    from += n;
    len -= n;
  }
  return 0;
}

int dbHseq_flush(DBHSEQ* seq) {
  if (in_error(seq)) return -1;
  if (!seq->buffer) return 0;
  unsigned n = seq->round - seq->avail;
  if (seq->pos < 0) dbUsevere(config_of(seq), e_result, "dbHseq_flush()", nullptr);
  if (n > 0) {
    int rc = dbHwrite(seq->file, seq->pos, seq->buffer, n);
    if (rc < 0) return rc;
    seq->pos += n;
  }
  seq->round = seq->size;
  seq->avail = seq->size;
  return 0;
}

int dbHseq_fill(DBHSEQ* seq, long count, char byte) {
  char piece[kFillPiece];
  std::memset(piece, byte, sizeof piece);
  while (count > 0) {
    unsigned n = count < static_cast<long>(kFillPiece) ? static_cast<unsigned>(count) : kFillPiece;
    if (dbHseq_write(seq, piece, n) < 0) return -1;
    count -= n;
  }
  return in_error(seq) ? -1 : 0;
}

int dbHseq_read_init(DBHSEQ* seq, DBHFILE* file, long start, char* buffer, unsigned size) {
  seq_start(seq, file, start, buffer, size);
  return in_error(seq) ? -1 : 0;
}

unsigned dbHseq_read(DBHSEQ* seq, void* out, unsigned len) {
  if (!seq->file) dbUsevere(Config::clipper, e_info, "dbHseq_read_read", nullptr);
  if (in_error(seq)) return 0;
  if (!seq->buffer) {
    unsigned n = dbHread_part(seq->file, seq->pos, out, len);
    seq->pos += n;
    return n;
  }
  auto* to = static_cast<char*>(out);
  unsigned total = 0;
  for (;;) {
    if (seq->avail == 0) {
      if (seq->pos < 0) dbUsevere(config_of(seq), e_result, "dbHseq_read()", nullptr);
      unsigned n = dbHread_part(seq->file, seq->pos, seq->buffer, seq->round);
      if (in_error(seq)) return 0;
      if (n > 0 && (seq->pos + seq->round) % kRound != 0)
        dbUsevere(config_of(seq), e_result, "dbHseq_read()", nullptr);
      seq->pos += n;
      seq->brought = n;
      seq->avail = n;
      seq->round = seq->size;
    }
    const char* from = seq->buffer + (seq->brought - seq->avail);
    if (seq->avail >= len) {
      std::memcpy(to, from, len);
      seq->avail -= len;
      return total + len;
    }
    if (seq->avail == 0) return total;
    std::memcpy(to, from, seq->avail);
    to += seq->avail;
    total += seq->avail;
    len -= seq->avail;
    seq->avail = 0;
  }
}

int dbHseq_read_exact(DBHSEQ* seq, void* out, unsigned len) {
  unsigned n = dbHseq_read(seq, out, len);
  if (n == len) return 0;
  if (in_error(seq)) return -1;
  return dbUerror(seq->file->code, e_read, "File Name:", seq->file->name, nullptr);
}

}  // namespace zephol::engine
