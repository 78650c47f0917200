// What a file held alone (file.h) keeps in memory: reads served from a
// shared mapping of the file, small writes gathered and written together,
// and the file's length as this process made it. Nobody else can change the
// file in that state, so none of it needs asking the system again. Internal
// to the file layer (file.cpp).
#pragma once

#include "engine/core/file.h"

namespace zephol::engine {

// A full-length positioned transfer through the system: the bytes moved
// (fewer at the end of the file when reading), -1 on failure.
long dbHtransfer(int fd, long pos, void* buf, unsigned len, bool write);
// Reports a write that dbHtransfer could not complete: -120 with the file
// name, saying so when the disk is full.
int dbHwrite_failed(DBHFILE* file);

}  // namespace zephol::engine

namespace zephol::engine::held {

// Gathered writes are written once they reach this many bytes, or before
// anything else touches the file; a larger write goes straight through.
inline constexpr unsigned kGatherMax = 64 * 1024;

// Writes out the gathered bytes: 0, or -1 with the write error reported.
int write_gathered(DBHFILE* file);
// Takes a write into the gathered bytes: true when taken (false: write it
// now; whatever was gathered before has been written when it must be).
// -1 in *rc on a failed write of earlier gathered bytes.
bool gather(DBHFILE* file, long pos, const void* buf, unsigned len, int* rc);
// Serves a read from the mapping when it lies inside the file: the bytes
// copied, or -1 when the read must go to the system. Gathered bytes the
// read overlaps are written first (a failure: -2, reported).
long read_mapped(DBHFILE* file, long pos, void* buf, unsigned len);
// Starts bringing in the bytes [pos, pos + len) when they are mapped.
void prefetch(DBHFILE* file, long pos, unsigned len);
// The file's length as this process left it, or -1 when not known.
long known_length(DBHFILE* file);
// The system made the file `len` bytes long (a truncation or a write's end).
void note_length(DBHFILE* file, long len, bool exact);
// The file stops being held alone, or closes: gathered bytes are written
// (0 or -1), the mapping goes.
int end(DBHFILE* file);

}  // namespace zephol::engine::held
