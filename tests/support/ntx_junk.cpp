#include "support/ntx_junk.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "engine/core/bytes.h"
#include "support/test_support.h"

namespace zephol::test {

namespace {

using engine::dbBget16le;
using engine::dbBget32le;
using engine::dbBput16le;
using engine::dbBput32le;

constexpr long kPage = 1024;

struct Layout {
  int max_keys;
  int entry_length;
  int slots_start;
};

struct Junk {
  std::string& bytes;
  Layout layout;
  std::mt19937 rng;
  std::vector<long> pages;  // pages of the tree: the children junk names

  uint8_t* page(long pos) { return reinterpret_cast<uint8_t*>(bytes.data()) + pos; }
  int offset(long pos, int i) { return dbBget16le(page(pos) + 2 + 2 * i); }
  uint8_t* entry(long pos, int i) { return page(pos) + offset(pos, i); }

  // Record and key bytes of an entry; with `child`, its child too.
  void fill_entry(uint8_t* e, bool child) {
    if (child) dbBput32le(e, static_cast<uint32_t>(pages[rng() % pages.size()]));
    dbBput32le(e + 4, 1 + rng() % 1000000);
    for (int k = 8; k < layout.entry_length; ++k) e[k] = static_cast<uint8_t>('A' + rng() % 26);
  }

  // Free slots in another order, each with an old entry in it.
  void fill_free(long pos, int first_free) {
    std::vector<uint16_t> free;
    for (int i = first_free; i <= layout.max_keys; ++i) free.push_back(static_cast<uint16_t>(offset(pos, i)));
    std::shuffle(free.begin(), free.end(), rng);
    for (size_t j = 0; j < free.size(); ++j) {
      dbBput16le(page(pos) + 2 + 2 * (first_free + static_cast<int>(j)), free[j]);
      fill_entry(page(pos) + free[j], true);
    }
  }

  // A page made of an old page: some count, the usual offsets, entries of junk.
  void fill_page(long pos) {
    dbBput16le(page(pos), static_cast<uint16_t>(1 + rng() % static_cast<unsigned>(layout.max_keys)));
    for (int i = 0; i <= layout.max_keys; ++i) {
      int off = layout.slots_start + i * layout.entry_length;
      dbBput16le(page(pos) + 2 + 2 * i, static_cast<uint16_t>(off));
      fill_entry(page(pos) + off, true);
    }
  }
};

// The pages reached from `pos` (a branch's n + 1 children), in `out`; false
// when the tree is not sound enough to walk.
bool reach(Junk& j, long pos, std::set<long>& seen, std::vector<long>& out) {
  if (pos < kPage || pos % 512 || pos + kPage > static_cast<long>(j.bytes.size()) || !seen.insert(pos).second ||
      out.size() > 1000000)
    return false;
  int n = dbBget16le(j.page(pos));
  if (n > j.layout.max_keys) return false;
  for (int i = 0; i <= j.layout.max_keys; ++i) {
    int off = j.offset(pos, i);
    if (off < j.layout.slots_start || off + j.layout.entry_length > kPage) return false;
  }
  out.push_back(pos);
  if (dbBget32le(j.entry(pos, 0)) == 0) return true;
  for (int i = 0; i <= n; ++i)
    if (!reach(j, static_cast<long>(dbBget32le(j.entry(pos, i))), seen, out)) return false;
  return true;
}

}  // namespace

long ntxFillUnusedSlots(const std::string& path, uint32_t seed) {
  std::string bytes = readFile(path);
  if (bytes.size() < 2 * kPage) return 0;
  auto head = reinterpret_cast<uint8_t*>(bytes.data());
  int max = dbBget16le(head + 18);
  Junk j{bytes, {max, dbBget16le(head + 12), max % 2 ? 2 * (max + 3) : 2 * (max + 2)}, std::mt19937(seed), {}};
  if (max < 2 || j.layout.slots_start + (max + 1) * j.layout.entry_length > kPage) return 0;
  std::set<long> seen;
  if (!reach(j, static_cast<long>(dbBget32le(head + 4)), seen, j.pages)) return 0;
  for (long pos : j.pages) {
    int n = dbBget16le(j.page(pos));
    bool leaf = dbBget32le(j.entry(pos, 0)) == 0;
    // A leaf with no key has its first slot free: the child there makes it a leaf.
    if (leaf && n == 0) continue;
    j.fill_entry(j.entry(pos, n), false);
    j.fill_free(pos, n + 1);
  }
  long free_page = static_cast<long>(dbBget32le(head + 8));
  if (free_page == 0 || seen.count(free_page) || free_page % 512 || free_page < kPage ||
      free_page + kPage > static_cast<long>(bytes.size())) {
    free_page = static_cast<long>((bytes.size() + kPage - 1) / kPage * kPage);
    bytes.resize(static_cast<size_t>(free_page + kPage), '\0');
    head = reinterpret_cast<uint8_t*>(bytes.data());
    dbBput32le(head + 8, static_cast<uint32_t>(free_page));
  }
  j.fill_page(free_page);
  dbBput16le(head + 2, static_cast<uint16_t>(dbBget16le(head + 2) + 1));
  writeFile(path, bytes);
  return static_cast<long>(j.pages.size());
}

}  // namespace zephol::test
