// Replacing a small file whole so that a crash leaves the old bytes or the
// new: written under a temporary name beside it, synced, renamed over it,
// the directory synced.
#pragma once

#include <string>

#include "engine/core/context.h"

namespace zephol::engine {

// The directory holding `path` ("." for a bare name).
std::string dbHdirectory_of(const char* path);

// Syncs the directory holding `path`, so that renames and removals in it
// are on disk: 0 or a reported error.
int dbHsync_directory(DBCCODE* code, const char* path);

// `path` holds exactly `bytes` (`length` of them) afterwards, or, on a
// failure (reported), is as it was: 0 or a negative error.
int dbHreplace_whole(DBCCODE* code, const char* path, const void* bytes, unsigned length);

}  // namespace zephol::engine
