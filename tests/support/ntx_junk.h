// NTX files as another xBase program leaves them: old entries in the free
// slots of its pages (child page numbers of pages in use, record numbers,
// key bytes) and a free page that still holds an old page. A writer must
// never take any of it into the tree.
#pragma once

#include <cstdint>
#include <string>

namespace zephol::test {

// Fills the bytes of the NTX file `path` that no reader of the tree uses
// with non-zero junk, the way another program leaves them: in every page
// reached from the root, the free slots (child, record, key; the free
// slots' offsets shuffled among themselves) and the record and key of the
// slot at position n (a leaf keeps its rightmost child 0, a branch its
// rightmost child); the children named are pages of the tree. Without a
// free page, a page of junk is added at the end of the file and becomes the
// header's free page; a free page there is filled with junk. The version is
// raised. Returns the pages reached (0 when the file is no sound tree and
// was left alone).
long ntxFillUnusedSlots(const std::string& path, uint32_t seed);

}  // namespace zephol::test
