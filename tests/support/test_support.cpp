#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zephol::test {

namespace {
HookRecorder* g_recorder = nullptr;
}

HookRecorder::HookRecorder() : previous_recorder_(g_recorder) {
  g_recorder = this;
  engine::EngineHooks hooks{};
  hooks.message_box = &HookRecorder::onMessageBox;
  hooks.pump = &HookRecorder::onPump;
  hooks.local_time = &HookRecorder::onLocalTime;
  previous_hooks_ = engine::dbHooks_install(hooks);
}

HookRecorder::~HookRecorder() {
  engine::dbHooks_install(previous_hooks_);
  g_recorder = previous_recorder_;
}

const RecordedBox& HookRecorder::last() const {
  static const RecordedBox none{};
  EXPECT_FALSE(boxes_.empty()) << "no message box was shown";
  return boxes_.empty() ? none : boxes_.back();
}

int HookRecorder::onMessageBox(const char* text, const char* caption, unsigned style) {
  if (!g_recorder) return engine::IDOK;
  g_recorder->boxes_.push_back({text ? text : "", caption ? caption : "", style});
  return g_recorder->box_result_;
}

engine::PumpResult HookRecorder::onPump() {
  if (!g_recorder) return engine::PumpResult::idle;
  ++g_recorder->pump_calls_;
  return g_recorder->pump_ ? g_recorder->pump_() : engine::PumpResult::idle;
}

engine::LocalTime HookRecorder::onLocalTime() {
  if (g_recorder && g_recorder->time_) return *g_recorder->time_;
  return engine::dbHooks_default_local_time();
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zephol-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) ADD_FAILURE() << "mkdtemp failed for " << templ;
  else dir_ = buf.data();
}

TempDir::~TempDir() {
  if (dir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TempDir::path(const std::string& name) const { return dir_ + "/" + name; }

CurrentDir::CurrentDir(const std::string& dir) {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf)) previous_ = buf;
  if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot change to " << dir;
}

CurrentDir::~CurrentDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
}

std::string fixturePath(const std::string& name) { return std::string(ZEPHOL_FIXTURES) + "/" + name; }

std::string copyFixture(const std::string& name, const TempDir& dir) {
  std::string to = dir.path(name);
  std::error_code ec;
  std::filesystem::copy_file(fixturePath(name), to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) ADD_FAILURE() << "cannot copy fixture " << name << ": " << ec.message();
  else chmod(to.c_str(), 0644);
  return to;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

struct flock lockRange(short type, long start, long len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fl;
}

}  // namespace zephol::test
