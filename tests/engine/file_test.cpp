// Engine files: open and create rules, reads and writes, locks between
// processes, work files, and the sequential writer and reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "support/test_support.h"

namespace zephol::engine {
namespace {

using test::HookRecorder;
using test::TempDir;

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
  return s;
}

struct FileTest : ::testing::Test {
  HookRecorder rec;
  TempDir dir;
  DBCCODE code;
  DBHFILE file{};

  void SetUp() override { clipper::dbDinit(&code); }
  void TearDown() override {
    if (file.handle >= 0 && file.code) dbHclose(&file);
  }

  // Opens `name` (with `bytes` written into it first) through dbHopen.
  std::string open_with(const std::string& name, const std::string& bytes, int flags = O_RDWR) {
    std::string path = dir.path(name);
    test::writeFile(path, bytes);
    EXPECT_EQ(dbHopen(&file, &code, path.c_str(), 1, ::open(path.c_str(), flags)), 0);
    return path;
  }
};

// ---- open, create, close ---------------------------------------------------

TEST_F(FileTest, OpenFailureIsReportedOrQuiet) {
  struct Case {
    int open_error;
    int result;
    size_t boxes;
  };
  for (const Case& c : {Case{1, e_open, 1}, Case{0, r_no_open, 0}}) {
    rec.clear();
    clipper::dbDinit(&code);
    code.open_error = static_cast<int16_t>(c.open_error);
    EXPECT_EQ(dbHopen(&file, &code, "MISSING.DBF", 0, -1), c.result);
    EXPECT_EQ(code.error_code, c.result);
    EXPECT_EQ(file.handle, -1);
    ASSERT_EQ(rec.count(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(rec.last().text, "Opening File\nFile Name:\nMISSING.DBF\n");
    }
  }
}

TEST_F(FileTest, OpenByNameFailureIsReportedOrQuiet) {
  std::string path = dir.path("NONE.FPT");
  code.open_error = 0;
  EXPECT_EQ(dbHopen_name(&file, &code, path.c_str(), 0), r_no_open);
  code.open_error = 1;
  EXPECT_EQ(dbHopen_name(&file, &code, path.c_str(), 0), e_open);
  EXPECT_EQ(rec.last().text, "Opening File\nFile Name:\n" + path + "\n");
}

TEST_F(FileTest, OpenRefusedInErrorStateAndResetsOtherwise) {
  std::string path = dir.path("A.DBF");
  test::writeFile(path, "x");
  code.error_code = e_read;
  EXPECT_EQ(dbHopen(&file, &code, path.c_str(), 0, -1), -1);
  EXPECT_EQ(rec.count(), 0u);
  code.error_code = r_not_found;  // a condition, not an error
  int fd = ::open(path.c_str(), O_RDWR);
  EXPECT_EQ(dbHopen(&file, &code, path.c_str(), 0, fd), 0);
  EXPECT_EQ(code.error_code, 0);
  EXPECT_EQ(file.name, path.c_str()) << "without copy_name the caller's text is kept";
  EXPECT_EQ(file.owns_name, 0);
}

TEST_F(FileTest, CloseClosesTheDescriptorAndFreesTheName) {
  int tracked = dbYpointer_count();
  std::string path = dir.path("B.DBF");
  test::writeFile(path, "x");
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_EQ(dbHopen(&file, &code, path.c_str(), 1, fd), 0);
  EXPECT_EQ(file.owns_name, 1);
  EXPECT_NE(file.name, path.c_str());
  EXPECT_STREQ(file.name, path.c_str());
  EXPECT_EQ(dbYpointer_count(), tracked + 1);
  EXPECT_EQ(dbHclose(&file), 0);
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
  EXPECT_EQ(dbYpointer_count(), tracked);
  EXPECT_EQ(dbHclose(&file), 0) << "closing twice does nothing";
  EXPECT_TRUE(test::fileExists(path));
}

TEST_F(FileTest, ClosedAndNeverOpenedRecords) {
  std::string path = open_with("D.DBF", "abc");
  dbHclose(&file);
  char c;
  EXPECT_EQ(dbHread(&file, 0, &c, 1), e_read) << "a closed file reports through its context";
  // A zeroed record has descriptor number 0 but was never opened: closing
  // it leaves standard input alone, and calls on it are refused.
  DBHFILE zero{};
  int before = ::fcntl(0, F_GETFD);
  EXPECT_EQ(dbHclose(&zero), 0);
  EXPECT_EQ(::fcntl(0, F_GETFD), before);
  EXPECT_EQ(dbHread(&zero, 0, &c, 1), -1);
}

TEST_F(FileTest, CloseInErrorStateStillClosesAndReturnsMinusOne) {
  open_with("C.DBF", "x");
  int fd = file.handle;
  code.error_code = e_write;
  EXPECT_EQ(dbHclose(&file), -1);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST_F(FileTest, CreateKeepsOrEmptiesAnExistingFile) {
  struct Case {
    int create_existing;
    std::string after;
  };
  for (const Case& c : {Case{1, "old bytes"}, Case{0, ""}}) {
    std::string path = dir.path("X.NTX");
    test::writeFile(path, "old bytes");
    code.create_existing = static_cast<int16_t>(c.create_existing);
    ASSERT_EQ(dbHcreate(&file, &code, path.c_str(), 1), 0);
    EXPECT_EQ(dbHlength(&file), static_cast<long>(c.after.size()));
    dbHclose(&file);
    EXPECT_EQ(test::readFile(path), c.after);
  }
}

TEST_F(FileTest, CreateMakesANewFileReadWrite) {
  std::string path = dir.path("NEW.NTX");
  ASSERT_EQ(dbHcreate(&file, &code, path.c_str(), 0), 0);
  EXPECT_EQ(dbHwrite(&file, 0, "abc", 3), 0);
  char back[3];
  EXPECT_EQ(dbHread(&file, 0, back, 3), 0);
  EXPECT_EQ(std::string(back, 3), "abc");
}

TEST_F(FileTest, CreateFailureIsReportedOrQuiet) {
  std::string path = dir.path("no/such/dir/X.NTX");
  code.create_error = 0;
  EXPECT_EQ(dbHcreate(&file, &code, path.c_str(), 0), r_no_create);
  EXPECT_EQ(code.error_code, r_no_create);
  EXPECT_EQ(rec.count(), 0u);
  code.create_error = 1;
  EXPECT_EQ(dbHcreate(&file, &code, path.c_str(), 0), e_create);
  EXPECT_EQ(rec.last().text, "Creating File\nFile Name:\n" + path + "\n");
}

// ---- reads, writes, lengths ------------------------------------------------

TEST_F(FileTest, ReadPastTheEnd) {
  std::string path = open_with("T.DBF", pattern(20));
  char buf[32];
  EXPECT_EQ(dbHread_part(&file, 0, buf, 32), 20u);
  EXPECT_EQ(std::string(buf, 20), pattern(20));
  EXPECT_EQ(dbHread_part(&file, 15, buf, 32), 5u);
  EXPECT_EQ(dbHread_part(&file, 40, buf, 32), 0u);
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(dbHread(&file, 0, buf, 32), e_read);
  EXPECT_EQ(rec.last().text, "Reading File\nFile Name:\n" + path + "\n");
  EXPECT_EQ(dbHread(&file, 0, buf, 1), -1) << "error state refuses";
  EXPECT_EQ(dbHread_part(&file, 0, buf, 1), 0u);
}

TEST_F(FileTest, WriteAndReadBack) {
  open_with("W.DBF", "");
  std::string data = pattern(5000);
  EXPECT_EQ(dbHwrite(&file, 100, data.data(), static_cast<unsigned>(data.size())), 0);
  EXPECT_EQ(dbHlength(&file), 5100);
  std::string back(5000, '\0');
  EXPECT_EQ(dbHread(&file, 100, back.data(), 5000), 0);
  EXPECT_EQ(back, data);
}

TEST_F(FileTest, WriteFailureNamesTheFileOnly) {
  std::string path = open_with("R.DBF", "abc", O_RDONLY);
  EXPECT_EQ(dbHwrite(&file, 0, "x", 1), e_write);
  EXPECT_EQ(rec.last().text, "Writing to File\n" + path + "\n");
}

TEST_F(FileTest, LengthSetExtendsAndCuts) {
  std::string path = open_with("L.DBF", "0123456789");
  EXPECT_EQ(dbHlength_set(&file, 4), 0);
  EXPECT_EQ(dbHlength(&file), 4);
  EXPECT_EQ(dbHlength_set(&file, 2048), 0);
  EXPECT_EQ(dbHlength(&file), 2048);
  EXPECT_EQ(test::readFile(path).substr(0, 5), std::string("0123") + '\0');
  EXPECT_EQ(dbHlength_set(&file, -1), e_length_set);
  EXPECT_EQ(rec.last().text, "Setting File Length\nFile Name:\n" + path + "\n");
}

TEST_F(FileTest, LengthFailureReportsAndReturnsNegative) {
  open_with("F.DBF", "x");
  int fd = file.handle;
  ::close(fd);
  EXPECT_EQ(dbHlength(&file), e_length);
  EXPECT_EQ(rec.last().text, std::string("Determining File Length\n") + file.name + "\n");
  file.handle = -1;
}

using FileDeathTest = FileTest;

TEST_F(FileDeathTest, NegativePositionsAreSevere) {
  open_with("N.DBF", "x");
  char buf[4];
  EXPECT_EXIT(dbHread(&file, -1, buf, 1), ::testing::ExitedWithCode(1), "-930; .*dbHread\\(\\) with negative position; ");
  EXPECT_EXIT(dbHread_part(&file, -5, buf, 1), ::testing::ExitedWithCode(1), "dbHread\\(\\) with negative position; ");
  EXPECT_EXIT(dbHwrite(&file, -1, buf, 1), ::testing::ExitedWithCode(1), "-930; .*dbHwrite\\(\\); ");
  EXPECT_EXIT(dbHlock(&file, -1, 1), ::testing::ExitedWithCode(1), "-930; .*Invalid lock position; ");
  EXPECT_EXIT(dbHlock(&file, LOCK_BASE, -1), ::testing::ExitedWithCode(1), "Invalid lock position; ");
}

// ---- locks -----------------------------------------------------------------

// A child process that opens the file itself, locks a range and holds it
// until told to let go (a byte on `release`), then reports and exits.
class LockHolder {
 public:
  LockHolder(const std::string& path, long pos, long len) {
    int ready[2], release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(path.c_str(), O_RDWR);
      struct flock fl = test::lockRange(F_WRLCK, pos, len);
      char ok = ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'L' : 'E';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      fl.l_type = F_UNLCK;
      ::fcntl(fd, F_OFD_SETLK, &fl);
      (void)!::write(ready[1], "U", 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    ready_ = ready[0];
    release_ = release[1];
    char c = 0;
    EXPECT_EQ(::read(ready_, &c, 1), 1);
    EXPECT_EQ(c, 'L') << "the child could not lock";
  }
  ~LockHolder() {
    let_go();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(ready_);
  }
  // Tells the child to unlock and waits until it has.
  void let_go() {
    if (release_ < 0) return;
    (void)!::write(release_, "R", 1);
    ::close(release_);
    release_ = -1;
    char c = 0;
    (void)!::read(ready_, &c, 1);
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
  int release_ = -1;
};

TEST_F(FileTest, LockAndUnlockOwnRanges) {
  open_with("LK.NTX", "x");
  EXPECT_EQ(dbHlock(&file, LOCK_BASE, LOCK_FILE_LENGTH), 0);
  EXPECT_EQ(dbHlock(&file, LOCK_BASE + 7, 1), 0) << "a range the file already holds";
  EXPECT_EQ(dbHunlock(&file, LOCK_BASE, LOCK_FILE_LENGTH), 0);
  EXPECT_EQ(dbHlock(&file, LOCK_BASE, 0), 0);
  EXPECT_EQ(rec.count(), 0u);
}

TEST_F(FileTest, LockHeldByAnotherWithoutWaitReturns50AtOnce) {
  std::string path = open_with("LK.NTX", "x");
  LockHolder holder(path, LOCK_BASE + 3, 1);
  code.lock_wait = 0;
  code.error_code = r_not_found;
  EXPECT_EQ(dbHlock(&file, LOCK_BASE, LOCK_FILE_LENGTH), r_locked);
  EXPECT_EQ(dbHlock(&file, LOCK_BASE + 3, 1), r_locked);
  EXPECT_EQ(code.error_code, r_not_found) << "error_code untouched";
  EXPECT_EQ(rec.pumpCalls(), 0);
  // Ranges beside the held byte are free.
  EXPECT_EQ(dbHlock(&file, LOCK_BASE + 4, 1), 0);
  EXPECT_EQ(dbHlock(&file, LOCK_BASE, 3), 0);
  EXPECT_EQ(rec.count(), 0u);
}

TEST_F(FileTest, UnlockingWhatAnotherHoldsReturnsZeroAndLeavesItHeld) {
  std::string path = open_with("LK.NTX", "x");
  LockHolder holder(path, LOCK_BASE, LOCK_FILE_LENGTH);
  code.lock_wait = 0;
  EXPECT_EQ(dbHunlock(&file, LOCK_BASE, LOCK_FILE_LENGTH), 0);
  EXPECT_EQ(dbHlock(&file, LOCK_BASE, 1), r_locked);
  EXPECT_EQ(rec.count(), 0u);
}

TEST_F(FileTest, LockWaitPumpsUntilTheOtherReleases) {
  std::string path = open_with("LK.NTX", "x");
  LockHolder holder(path, LOCK_BASE, LOCK_FILE_LENGTH);
  // The pump is the application's message loop; on its third call the other
  // process lets go.
  rec.setPump([&] {
    if (rec.pumpCalls() == 3) holder.let_go();
    return PumpResult::idle;
  });
  EXPECT_EQ(dbHlock(&file, LOCK_BASE, LOCK_FILE_LENGTH), 0);
  EXPECT_GE(rec.pumpCalls(), 3);
  EXPECT_EQ(code.error_code, 0);
}

TEST_F(FileTest, LockWaitEndsOnDestroyOrQuit) {
  std::string path = open_with("LK.NTX", "x");
  LockHolder holder(path, LOCK_BASE, 1);
  struct Case {
    PumpResult pump;
    int result;
  };
  for (const Case& c : {Case{PumpResult::destroy, -1}, Case{PumpResult::quit, 1}}) {
    rec.setPump([&] { return c.pump; });
    EXPECT_EQ(dbHlock(&file, LOCK_BASE, 1), c.result);
    EXPECT_EQ(code.error_code, 0);
  }
}

TEST_F(FileTest, LockRefusedInErrorState) {
  open_with("LK.NTX", "x");
  code.error_code = e_read;
  EXPECT_EQ(dbHlock(&file, LOCK_BASE, 1), -1);
  EXPECT_EQ(dbHunlock(&file, LOCK_BASE, 1), -1);
}

// ---- work files ------------------------------------------------------------

TEST_F(FileTest, TempNamesTheCurrentSecondAndSkipsNamesInUse) {
  test::CurrentDir cd(dir.dir());
  rec.setLocalTime(LocalTime{2026, 1, 2, 0, 0, 42});
  test::writeFile(dir.path("TEMP0042.TMP"), "someone else's");
  char name[16];
  ASSERT_EQ(dbHtemp(&file, &code, name, 1), 0);
  EXPECT_STREQ(name, "TEMP0043.TMP");
  EXPECT_EQ(file.name, name);
  EXPECT_EQ(file.is_temp, 1);
  EXPECT_EQ(file.owns_name, 0);
  EXPECT_EQ(dbHlength(&file), 0);
  EXPECT_EQ(code.create_error, 1) << "restored after the attempts";
  dbHclose(&file);
  EXPECT_FALSE(test::fileExists(dir.path("TEMP0043.TMP"))) << "removed on close";
  EXPECT_EQ(test::readFile(dir.path("TEMP0042.TMP")), "someone else's");
}

TEST_F(FileTest, TempWithoutNameKeepsAnEngineCopyAndCanStay) {
  test::CurrentDir cd(dir.dir());
  // 13:46:39 is second 49599 of the day: the name takes it modulo 10000.
  rec.setLocalTime(LocalTime{2026, 1, 2, 13, 46, 39});
  int tracked = dbYpointer_count();
  ASSERT_EQ(dbHtemp(&file, &code, nullptr, 0), 0);
  EXPECT_STREQ(file.name, "TEMP9599.TMP");
  EXPECT_EQ(file.owns_name, 1);
  EXPECT_EQ(file.is_temp, 0);
  EXPECT_EQ(dbYpointer_count(), tracked + 1);
  dbHclose(&file);
  EXPECT_EQ(dbYpointer_count(), tracked);
  EXPECT_TRUE(test::fileExists(dir.path("TEMP9599.TMP"))) << "kept without remove_on_close";
}

TEST_F(FileTest, TempNumbersWrapAndGiveUpAfterAHundred) {
  test::CurrentDir cd(dir.dir());
  rec.setLocalTime(LocalTime{2026, 1, 2, 2, 46, 39});  // second 9999
  for (int i = 0; i < 100; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "TEMP%04d.TMP", (9999 + i) % 10000);
    test::writeFile(dir.path(n), "");
  }
  EXPECT_EQ(dbHtemp(&file, &code, nullptr, 1), e_create);
  EXPECT_EQ(rec.last().text, "Creating File\nTemporary Working File\n");
  EXPECT_EQ(code.create_error, 1);
  clipper::dbDinit(&code);
  test::writeFile(dir.path("TEMP0099.TMP"), "");
  ::unlink(dir.path("TEMP0050.TMP").c_str());
  char name[16];
  EXPECT_EQ(dbHtemp(&file, &code, name, 1), 0);
  EXPECT_STREQ(name, "TEMP0050.TMP");
}

TEST_F(FileTest, TempRefusedInErrorState) {
  test::CurrentDir cd(dir.dir());
  code.error_code = e_read;
  EXPECT_EQ(dbHtemp(&file, &code, nullptr, 1), -1);
  EXPECT_EQ(rec.count(), 0u);
}

// ---- sequential writer and reader ------------------------------------------

TEST_F(FileTest, WriterRoundsEndOnMultiplesOf1024) {
  std::string path = open_with("S.NTX", "");
  char buffer[4096];
  DBHSEQ seq;
  ASSERT_EQ(dbHseq_write_init(&seq, &file, 100, buffer, sizeof buffer), 0);
  EXPECT_EQ(seq.round, 3996u);
  std::string data = pattern(3996 + 4096 + 500);
  // Byte by byte in odd pieces: nothing reaches the file until a round is full.
  EXPECT_EQ(dbHseq_write(&seq, data.data(), 3000), 0);
  EXPECT_EQ(dbHseq_write(&seq, data.data() + 3000, 996), 0);
  EXPECT_EQ(dbHlength(&file), 0);
  EXPECT_EQ(dbHseq_write(&seq, data.data() + 3996, 1), 0);
  EXPECT_EQ(dbHlength(&file), 4096) << "the first round: 3996 bytes at 100";
  EXPECT_EQ(seq.pos, 4096);
  EXPECT_EQ(dbHseq_write(&seq, data.data() + 3997, static_cast<unsigned>(data.size() - 3997)), 0);
  EXPECT_EQ(dbHlength(&file), 8192) << "then whole rounds of 4096";
  EXPECT_EQ(dbHseq_flush(&seq), 0);
  EXPECT_EQ(dbHlength(&file), static_cast<long>(100 + data.size()));
  EXPECT_EQ(test::readFile(path).substr(100), data);
}

TEST_F(FileTest, WriterCutsTheBufferToWholeRoundsAndFills) {
  std::string path = open_with("S.NTX", "");
  char buffer[2500];
  DBHSEQ seq;
  ASSERT_EQ(dbHseq_write_init(&seq, &file, 0, buffer, sizeof buffer), 0);
  EXPECT_EQ(seq.size, 2048u);
  EXPECT_EQ(dbHseq_write(&seq, "head", 4), 0);
  EXPECT_EQ(dbHseq_fill(&seq, 3000, 'z'), 0);
  EXPECT_EQ(dbHseq_fill(&seq, 0, 'q'), 0);
  EXPECT_EQ(dbHseq_flush(&seq), 0);
  EXPECT_EQ(test::readFile(path), "head" + std::string(3000, 'z'));
}

TEST_F(FileTest, WriterAndReaderWithoutBufferPassThrough) {
  std::string path = open_with("S.NTX", "");
  DBHSEQ seq;
  ASSERT_EQ(dbHseq_write_init(&seq, &file, 10, nullptr, 0), 0);
  EXPECT_EQ(dbHseq_write(&seq, "abc", 3), 0);
  EXPECT_EQ(dbHlength(&file), 13) << "written at once";
  EXPECT_EQ(dbHseq_write(&seq, "de", 2), 0);
  EXPECT_EQ(dbHseq_flush(&seq), 0);
  DBHSEQ in;
  ASSERT_EQ(dbHseq_read_init(&in, &file, 11, nullptr, 0), 0);
  char out[8];
  EXPECT_EQ(dbHseq_read(&in, out, 8), 4u);
  EXPECT_EQ(std::string(out, 4), "bcde");
}

TEST_F(FileTest, WriterReportsAFailedFlush) {
  std::string path = open_with("S.NTX", "abc", O_RDONLY);
  char buffer[1024];
  DBHSEQ seq;
  ASSERT_EQ(dbHseq_write_init(&seq, &file, 0, buffer, sizeof buffer), 0);
  EXPECT_EQ(dbHseq_write(&seq, pattern(1500).data(), 1500), -1);
  EXPECT_EQ(code.error_code, e_write);
  EXPECT_EQ(rec.last().text, "Writing to File\n" + path + "\n");
  EXPECT_EQ(dbHseq_write(&seq, "x", 1), -1);
  EXPECT_EQ(dbHseq_flush(&seq), -1);
}

TEST_F(FileTest, ReaderRefillsInAlignedRounds) {
  std::string data = pattern(10000);
  open_with("S.NTX", data);
  char buffer[4096];
  DBHSEQ seq;
  ASSERT_EQ(dbHseq_read_init(&seq, &file, 100, buffer, sizeof buffer), 0);
  std::string got;
  char piece[700];
  // The first refill brings 4096 - 100 bytes, the next ones 4096 until the end.
  unsigned n = dbHseq_read(&seq, piece, 10);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(seq.brought, 3996u);
  EXPECT_EQ(seq.pos, 4096);
  got.append(piece, n);
  while ((n = dbHseq_read(&seq, piece, sizeof piece)) > 0) {
    got.append(piece, n);
    EXPECT_EQ(seq.pos % 1024 == 0 || seq.pos == 10000, true);
  }
  EXPECT_EQ(got, data.substr(100));
  EXPECT_EQ(dbHseq_read(&seq, piece, 1), 0u);
  EXPECT_EQ(rec.count(), 0u);
}

TEST_F(FileTest, ReaderDeliversAcrossRefillsAndReportsShortExactReads) {
  std::string data = pattern(3000);
  std::string path = open_with("S.NTX", data);
  char buffer[1024];
  DBHSEQ seq;
  ASSERT_EQ(dbHseq_read_init(&seq, &file, 1000, buffer, sizeof buffer), 0);
  std::string out(1500, '\0');
  EXPECT_EQ(dbHseq_read_exact(&seq, out.data(), 1500), 0);  // 24 + 1024 + 452
  EXPECT_EQ(out, data.substr(1000, 1500));
  EXPECT_EQ(dbHseq_read(&seq, out.data(), 1500), 500u);  // short at the end: no error
  EXPECT_EQ(code.error_code, 0);
  EXPECT_EQ(dbHseq_read_exact(&seq, out.data(), 1), e_read);
  EXPECT_EQ(rec.last().text, "Reading File\nFile Name:\n" + path + "\n");
  EXPECT_EQ(dbHseq_read(&seq, out.data(), 1), 0u);
}

TEST_F(FileDeathTest, ReaderWithoutFileIsSevere) {
  DBHSEQ seq{};
  char c;
  EXPECT_EXIT(dbHseq_read(&seq, &c, 1), ::testing::ExitedWithCode(1), "-910; .*dbHseq_read_read; ");
}

}  // namespace
}  // namespace zephol::engine
