// The rewrite's mark and what an open does with it (rewrite_intent.h).
#include "engine/core/rewrite_intent.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>

#include "engine/core/file_replace.h"
#include "engine/core/replace.h"
#include "engine/core/support.h"
#include "engine/core/rewrite.h"

namespace zephol::engine {

namespace {

constexpr const char* kFirstLine = "ZEPHOL REWRITE 1";
constexpr size_t kMarkMax = 8192;  // a mark is a few hundred bytes

std::string id_text(const DBRFILEID& id) {
  return std::to_string(static_cast<unsigned long long>(id.dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(id.ino));
}

bool parse_id(const std::string& text, DBRFILEID* id) {
  char* end = nullptr;
  unsigned long long dev = std::strtoull(text.c_str(), &end, 10);
  if (!end || *end != ':') return false;
  const char* rest = end + 1;
  unsigned long long ino = std::strtoull(rest, &end, 10);
  if (end == rest || *end) return false;
  id->dev = static_cast<dev_t>(dev);
  id->ino = static_cast<ino_t>(ino);
  return true;
}

bool same(const DBRFILEID& a, const DBRFILEID& b) { return a.ino != 0 && a.dev == b.dev && a.ino == b.ino; }

// The file at `path` (ino 0 when there is none).
DBRFILEID id_of(const std::string& path) {
  struct stat st{};
  DBRFILEID id;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) id = DBRFILEID{st.st_dev, st.st_ino};
  return id;
}

std::string base_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A base name the mark may hold: no directory, no line break, not empty.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\n\r") == std::string::npos;
}

// An index line's name: absolute, no line break.
bool index_path(const std::string& name) {
  return name.size() > 1 && name[0] == '/' && name.find_first_of("\n\r") == std::string::npos;
}

bool parse(const std::string& text, DBRINTENT* out) {
  size_t at = text.find('\n');
  if (at == std::string::npos || text.compare(0, at, kFirstLine) != 0) return false;
  DBRINTENT m;
  bool phase = false;
  for (size_t start = at + 1; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;  // a mark is written whole
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "phase") {
      if (value != "writing" && value != "replacing" && value != "rebuilding") return false;
      m.replacing = value == "replacing";
      m.rebuilding = value == "rebuilding";
      phase = true;
    } else if (key == "memo") m.memo = value;
    else if (key == "old-memo") m.old_memo = value;
    else if (key == "bak") m.bak = value;
    else if (key == "tbk") m.tbk = value;
    else if (key == "new-data" && !parse_id(value, &m.new_data)) return false;
    else if (key == "new-memo" && !parse_id(value, &m.new_memo)) return false;
    else if (key == "old-data" && !parse_id(value, &m.old_data)) return false;
    else if (key == "old-memo-file" && !parse_id(value, &m.old_memo_id)) return false;
    else if (key == "index") {
      if (!index_path(value)) return false;
      m.pending.push_back(DBRPENDING{value, {}});
    } else if (key == "tag") {
      if (m.pending.empty()) return false;
      m.pending.back().tags.push_back(value);
    }
  }
  for (const std::string* name : {&m.memo, &m.old_memo, &m.bak, &m.tbk})
    if (!name->empty() && !plain_name(*name)) return false;
  if (!phase || (m.replacing && (m.bak.empty() || m.old_data.ino == 0 || m.new_data.ino == 0))) return false;
  if (m.rebuilding && m.pending.empty()) return false;
  *out = m;
  return true;
}

// The mark's text as it lies on disk (empty when there is none): 1 when
// there is a mark, 0 when none, -1 when it cannot be read.
int read_text(const std::string& name, std::string* text) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  text->assign(kMarkMax, '\0');
  ssize_t n = ::pread(fd, text->data(), kMarkMax, 0);
  ::close(fd);
  text->resize(n > 0 ? static_cast<size_t>(n) : 0);
  return n < 0 ? -1 : 1;
}

// The mark of the table `path` parsed: true only for a whole mark.
bool read_mark(const char* path, DBRINTENT* m) {
  std::string text;
  return read_text(dbRintent_name(path), &text) == 1 && parse(text, m);
}

std::string mark_text(const DBRINTENT& m) {
  std::string text = std::string(kFirstLine) + "\n";
  text += std::string("phase=") + (m.rebuilding ? "rebuilding" : m.replacing ? "replacing" : "writing") + "\n";
  if (!m.rebuilding) {
    text += "memo=" + m.memo + "\nold-memo=" + m.old_memo + "\n";
    text += "bak=" + m.bak + "\ntbk=" + m.tbk + "\n";
    text += "new-data=" + id_text(m.new_data) + "\nnew-memo=" + id_text(m.new_memo) + "\n";
    text += "old-data=" + id_text(m.old_data) + "\nold-memo-file=" + id_text(m.old_memo_id) + "\n";
  }
  for (const DBRPENDING& p : m.pending) {
    text += "index=" + p.index + "\n";
    for (const std::string& tag : p.tags) text += "tag=" + tag + "\n";
  }
  return text;
}

// The mark with only the indexes it still waits for.
DBRINTENT rebuilding_of(const DBRINTENT& m) {
  DBRINTENT r;
  r.rebuilding = true;
  r.pending = m.pending;
  return r;
}

// The table's directory locked (flock) while a mark is read and written
// again by one process, so that two rebuilds in place do not lose each
// other's line.
class DirectoryLock {
 public:
  explicit DirectoryLock(const char* path) {
    fd_ = ::open(dbHdirectory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

// Where the settling works: the table's directory and its names.
struct Place {
  DBCCODE* code;
  const char* path;
  std::string dir;
  std::string at(const std::string& name) const { return dir + "/" + name; }
};

// What a file of the table's names holds, for the message.
std::string holds(const DBRINTENT& m, const std::string& name, const DBRFILEID& id) {
  const char* what = "a file the rewrite did not write";
  if (id.ino == 0) what = "nothing";
  else if (same(id, m.old_data)) what = "the old table";
  else if (same(id, m.new_data)) what = "the new table";
  else if (same(id, m.old_memo_id)) what = "the old memo";
  else if (same(id, m.new_memo)) what = "the new memo";
  return name + " holds " + what;
}

// The message names the files in the order that matters (the engine's
// message keeps what fits): the table, its memo, the backups, the mark.
int refuse(const Place& p, const DBRINTENT& m) {
  std::string table = holds(m, base_of(p.path), id_of(p.path));
  std::string memo = m.memo.empty() ? std::string() : holds(m, m.memo, id_of(p.at(m.memo)));
  std::string old_memo = m.old_memo.empty() || m.old_memo == m.memo
                             ? std::string()
                             : holds(m, m.old_memo, id_of(p.at(m.old_memo)));
  std::string bak = holds(m, m.bak, id_of(p.at(m.bak)));
  std::string tbk = m.tbk.empty() ? std::string() : holds(m, m.tbk, id_of(p.at(m.tbk)));
  std::string kept = base_of(dbRintent_name(p.path).c_str()) + " is kept";
  std::vector<std::string> lines = {table, memo, old_memo, bak, tbk, kept};
  std::vector<const char*> texts;
  for (const std::string& line : lines)
    if (!line.empty()) texts.push_back(line.c_str());
  while (texts.size() < lines.size()) texts.push_back(nullptr);
  return dbUerror(p.code, e_info, "An interrupted rewrite left:", texts[0], texts[1], texts[2], texts[3], texts[4],
                  texts[5], nullptr);
}

// The temporary files a killed rewrite of the table leaves: named for the
// table, its memo file, its mark or an index beside it, with mkostemp's six
// letters; removed when nobody holds them (a live rewrite holds its own).
void remove_temps(const Place& p) {
  std::vector<std::string> owners = {base_of(p.path), base_of(dbRintent_name(p.path).c_str())};
  for (const char* ext : {"DBT", "FPT"}) {
    std::string memo(p.path);
    memo.resize(memo.size() + 8, '\0');
    dbRderived_name(memo.data(), static_cast<int>(memo.size()), p.path, ext);
    owners.push_back(base_of(memo.c_str()));
  }
  for (const std::string& of : owners) dbHtemp_sweep(p.at(of).c_str());
  dbHtemp_sweep_indexes(p.path);
}

// The old file back under its name from its backup, which stays a backup
// (a hard link again where the file system has them).
bool restore(const std::string& backup, const std::string& name) {
  if (::rename(backup.c_str(), name.c_str()) != 0) return false;
  if (::link(name.c_str(), backup.c_str()) != 0) { /* the table is whole; the backup name stays free */ }
  return true;
}

// The old pair under the table's names: true, or false when a file is not
// one this rewrite's steps leave there.
bool put_old_pair_back(const Place& p, const DBRINTENT& m) {
  DBRFILEID data = id_of(p.path);
  if (data.ino == 0) {
    if (!same(id_of(p.at(m.bak)), m.old_data) || !restore(p.at(m.bak), p.path)) return false;
  } else if (!same(data, m.old_data)) {
    return false;
  }
  if (!m.memo.empty() && m.new_memo.ino != 0 && same(id_of(p.at(m.memo)), m.new_memo)) {
    // The new memo file was placed: the old one comes back from its backup.
    if (m.memo == m.old_memo) {
      if (m.tbk.empty() || !same(id_of(p.at(m.tbk)), m.old_memo_id) || !restore(p.at(m.tbk), p.at(m.memo))) return false;
    } else if (::unlink(p.at(m.memo).c_str()) != 0) {
      return false;
    }
  }
  if (!m.old_memo.empty()) {
    DBRFILEID memo = id_of(p.at(m.old_memo));
    if (memo.ino == 0) {
      if (m.tbk.empty() || !same(id_of(p.at(m.tbk)), m.old_memo_id) || !restore(p.at(m.tbk), p.at(m.old_memo)))
        return false;
    } else if (!same(memo, m.old_memo_id)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string dbRintent_name(const char* path) {
  // Only ever written by this function's name, so no other letter case is
  // looked for on disk (an open pays one stat for it).
  std::string name(path);
  name.resize(name.size() + 8, '\0');
  dbUname_ext(name.data(), static_cast<int>(name.size()), "ZIN", 1);
  dbUname_case(name.data(), path);
  name.resize(std::strlen(name.c_str()));
  return name;
}

int dbRintent_begin(DBCCODE* code, const char* path) {
  std::string name = dbRintent_name(path);
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    DBRINTENT m;
    if (errno == EEXIST && read_mark(path, &m) && m.rebuilding) {
      // An index file that is gone awaits nothing; one that is there is
      // rebuilt first.
      for (const DBRPENDING& p : m.pending)
        if (::access(p.index.c_str(), F_OK) == 0) return dbRintent_refuse_index(code, p.index.c_str());
      if (dbRintent_remove(code, path) != 0) return -1;
      return dbRintent_begin(code, path);
    }
    if (errno == EEXIST)
      return dbUerror(code, e_info, "An interrupted rewrite of this table is not settled yet", "File Name:", name.c_str(),
                      nullptr);
    return dbUerror(code, e_create, "File Name:", name.c_str(), nullptr);
  }
  std::string text = std::string(kFirstLine) + "\nphase=writing\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(name.c_str());
    return dbUerror(code, e_write, "File Name:", name.c_str(), nullptr);
  }
  int rc = dbHsync_directory(code, path);
  if (rc) ::unlink(name.c_str());
  return rc;
}

int dbRintent_write(DBCCODE* code, const char* path, const DBRINTENT& m) {
  for (const std::string* name : {&m.memo, &m.old_memo, &m.bak, &m.tbk})
    if (!name->empty() && !plain_name(*name))
      return dbUerror(code, e_info, "A file name the rewrite cannot keep", name->c_str(), nullptr);
  for (const DBRPENDING& p : m.pending) {
    bool plain = index_path(p.index);
    for (const std::string& tag : p.tags) plain = plain && tag.find_first_of("\n\r") == std::string::npos;
    if (!plain) return dbUerror(code, e_info, "A file name the rewrite cannot keep", p.index.c_str(), nullptr);
  }
  std::string text = mark_text(m);
  if (text.size() > kMarkMax) return dbUerror(code, e_info, "Too many indexes for the rewrite's mark", path, nullptr);
  std::string name = dbRintent_name(path);
  return dbHreplace_whole(code, name.c_str(), text.data(), static_cast<unsigned>(text.size()));
}

int dbRintent_remove(DBCCODE* code, const char* path) {
  std::string name = dbRintent_name(path);
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) return dbUerror(code, e_remove, "File Name:", name.c_str(), nullptr);
  return 0;
}

int dbRintent_settle(DBCCODE* code, const char* path) {
  std::string name = dbRintent_name(path);
  std::string text;
  int found = read_text(name, &text);
  if (found == 0) return 0;
  if (found < 0) return dbUerror(code, e_open, "File Name:", name.c_str(), nullptr);
  // The first mark is written in place: one that is not whole was cut by
  // a kill before anything but temporary files existed. A replacing mark
  // always replaces it whole.
  DBRINTENT m;
  if (!parse(text, &m)) m = DBRINTENT{};
  // The table is settled: only index rebuilds are awaited.
  if (m.rebuilding) return 0;
  Place p{code, path, dbHdirectory_of(path)};
  // Steps 6 and 7 were made: the new pair is in place. Otherwise the old
  // one goes back (a rewrite that had not placed its data file is undone,
  // and its indexes still fit the old table).
  bool new_in_place = m.replacing && same(id_of(path), m.new_data);
  if (m.replacing && !new_in_place && !put_old_pair_back(p, m)) return refuse(p, m);
  remove_temps(p);
  int rc = dbHsync_directory(code, path);
  if (rc == 0) rc = new_in_place ? dbRintent_complete(code, path, m) : dbRintent_remove(code, path);
  return rc;
}

int dbRintent_complete(DBCCODE* code, const char* path, const DBRINTENT& m) {
  if (m.pending.empty()) return dbRintent_remove(code, path);
  return dbRintent_write(code, path, rebuilding_of(m));
}

std::string dbRintent_index_name(const char* index) {
  char* real = index ? ::realpath(index, nullptr) : nullptr;
  std::string name = real ? real : "";
  std::free(real);
  return name;
}

bool dbRintent_pending(const char* path, const char* index, std::vector<std::string>* tags) {
  if (!path || !index || ::access(dbRintent_name(path).c_str(), F_OK) != 0) return false;
  DBRINTENT m;
  std::string name = dbRintent_index_name(index);
  if (name.empty() || !read_mark(path, &m) || !m.rebuilding) return false;
  for (const DBRPENDING& p : m.pending) {
    if (p.index != name) continue;
    if (tags) *tags = p.tags;
    return true;
  }
  return false;
}

int dbRintent_pending_add(DBCCODE* code, const char* path, const char* index, const std::vector<std::string>& tags) {
  std::string name = dbRintent_index_name(index);
  if (name.empty()) return dbUerror(code, e_open, "File Name:", index, nullptr);
  DirectoryLock lock(path);
  DBRINTENT m;
  std::string text;
  int found = read_text(dbRintent_name(path), &text);
  if (found < 0 || (found == 1 && !parse(text, &m)))
    return dbUerror(code, e_info, "An interrupted rewrite of this table is not settled yet", "File Name:",
                    dbRintent_name(path).c_str(), nullptr);
  if (found == 0) m.rebuilding = true;
  bool listed = false;
  for (DBRPENDING& p : m.pending)
    if (p.index == name) p.tags = tags, listed = true;
  if (!listed) m.pending.push_back(DBRPENDING{name, tags});
  return dbRintent_write(code, path, m);
}

int dbRintent_pending_drop(DBCCODE* code, const char* path, const char* index) {
  if (!path || !index || ::access(dbRintent_name(path).c_str(), F_OK) != 0) return 0;
  std::string name = dbRintent_index_name(index);
  DirectoryLock lock(path);
  DBRINTENT m;
  if (name.empty() || !read_mark(path, &m)) return 0;
  size_t before = m.pending.size();
  for (size_t i = 0; i < m.pending.size();)
    if (m.pending[i].index == name) m.pending.erase(m.pending.begin() + static_cast<long>(i));
    else ++i;
  if (m.pending.size() == before) return 0;
  // A mark of a rewrite still at work keeps its other lines.
  if (m.rebuilding && m.pending.empty()) return dbRintent_remove(code, path);
  return dbRintent_write(code, path, m);
}

int dbRintent_refuse_index(DBCCODE* code, const char* index) {
  return dbUerror(code, e_index, "Index not rebuilt since an interrupted change of its table", "File Name:", index, nullptr);
}

int dbRintent_settle_on_open(DBCCODE* code, const char* path, int handle) {
  if (handle < 0) return 0;
  DBRINTENT m;
  if (::access(dbRintent_name(path).c_str(), F_OK) != 0 || (read_mark(path, &m) && m.rebuilding)) {
    // No rewrite of the table was cut short (or it is settled and only its
    // indexes await a rebuild); an index rebuild may have been cut short.
    dbHtemp_sweep_indexes(path);
    return 0;
  }
  if (::flock(handle, LOCK_EX | LOCK_NB) != 0)
    return dbUerror(code, e_info,
                    "An interrupted rewrite of this table is not settled yet: another program has it open", "File Name:",
                    path, nullptr);
  int rc = dbRintent_settle(code, path);
  ::flock(handle, LOCK_SH | LOCK_NB);
  return rc;
}

}  // namespace zephol::engine
