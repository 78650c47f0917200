// Shared test helpers: hook recorders, temporary directories, fixture copies.
#pragma once

#include <fcntl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/hooks.h"

namespace zephol::test {

// One message box the engine asked for.
struct RecordedBox {
  std::string text;
  std::string caption;
  unsigned style;
};

// Installs recording hooks for its lifetime and restores the previous hooks
// on destruction. Message boxes are recorded, not shown, and answered with
// IDOK (or the result set with setMessageBoxResult). Recorders nest: the
// innermost one records.
class HookRecorder {
 public:
  HookRecorder();
  ~HookRecorder();
  HookRecorder(const HookRecorder&) = delete;
  HookRecorder& operator=(const HookRecorder&) = delete;

  const std::vector<RecordedBox>& boxes() const { return boxes_; }
  size_t count() const { return boxes_.size(); }
  // The last box; fails the test when there is none.
  const RecordedBox& last() const;
  void clear() { boxes_.clear(); }

  // What message_box returns: IDOK by default, 0 = the box could not be shown.
  void setMessageBoxResult(int result) { box_result_ = result; }
  // The pump hook called during lock waits; idle by default.
  void setPump(std::function<engine::PumpResult()> pump) { pump_ = std::move(pump); }
  int pumpCalls() const { return pump_calls_; }
  // A fixed clock; nullopt (the default) uses the system clock.
  void setLocalTime(std::optional<engine::LocalTime> time) { time_ = time; }

 private:
  static int onMessageBox(const char* text, const char* caption, unsigned style);
  static engine::PumpResult onPump();
  static engine::LocalTime onLocalTime();

  engine::EngineHooks previous_hooks_;
  HookRecorder* previous_recorder_;
  std::vector<RecordedBox> boxes_;
  int box_result_ = engine::IDOK;
  std::function<engine::PumpResult()> pump_;
  int pump_calls_ = 0;
  std::optional<engine::LocalTime> time_;
};

// A fresh directory (mkdtemp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& dir() const { return dir_; }
  // dir() + "/" + name
  std::string path(const std::string& name) const;

 private:
  std::string dir_;
};

// Makes `dir` the current directory for its lifetime (for work files created
// in the current directory).
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& dir);
  ~CurrentDir();
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;

 private:
  std::string previous_;
};

// The path of tests/fixtures/<name> (read only: never open it for writing).
std::string fixturePath(const std::string& name);
// Copies tests/fixtures/<name> into `dir`, writable, and returns the copy's path.
std::string copyFixture(const std::string& name, const TempDir& dir);

// An fcntl lock request of `type` (F_RDLCK, F_WRLCK or F_UNLCK) on the
// `len` bytes from `start`, counted from the start of the file.
struct flock lockRange(short type, long start, long len);

// Whole-file helpers; readFile fails the test when the file cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// Runs a shell command; its standard output (with standard error when the
// command sends it there).
std::string commandOutput(const std::string& command);

}  // namespace zephol::test
