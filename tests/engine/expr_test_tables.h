// Tables for the expression tests: fixture copies opened in a context of
// either configuration, small tables written on the spot, and shorthands
// that compile and evaluate an expression.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/table.h"
#include "engine/engine.h"
#include "engine/expr/expr.h"
#include "support/test_support.h"

namespace zephol::test {

// One field of a table written by writeDbf.
struct DbfField {
  const char* name;
  char type;
  int length;
  int decimals;
};

// Writes a DBF without memo: `records` hold the field texts back to back
// (without the deletion flag; a leading '*' in `deleted` marks deleted rows).
inline void writeDbf(const std::string& path, const std::vector<DbfField>& fields,
                     const std::vector<std::string>& records, const std::string& deleted = "") {
  int record_length = 1;
  for (const DbfField& f : fields) record_length += f.length;
  int header_length = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::string bytes(static_cast<size_t>(header_length), '\0');
  bytes[0] = 0x03;
  bytes[1] = 126;
  bytes[2] = 1;
  bytes[3] = 1;
  auto put16 = [&](size_t at, int v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto count = static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) bytes[4 + static_cast<size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
  put16(8, header_length);
  put16(10, record_length);
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t at = 32 + 32 * i;
    std::memcpy(&bytes[at], fields[i].name, std::strlen(fields[i].name));
    bytes[at + 11] = fields[i].type;
    bytes[at + 16] = static_cast<char>(fields[i].length & 0xFF);
    bytes[at + 17] = static_cast<char>(fields[i].type == 'C' ? fields[i].length >> 8 : fields[i].decimals);
  }
  bytes[static_cast<size_t>(header_length) - 1] = 0x0D;
  for (size_t r = 0; r < records.size(); ++r) {
    std::string record = records[r];
    record.resize(static_cast<size_t>(record_length) - 1, ' ');
    bytes += (r < deleted.size() && deleted[r] == '*') ? '*' : ' ';
    bytes += record;
  }
  bytes += '\x1A';
  writeFile(path, bytes);
}

// A context of one configuration with tables opened in it; everything is
// closed when the object goes.
class ExprContext {
 public:
  explicit ExprContext(engine::Config config) { engine::dbDinit_config(&code_, config); code_.auto_open = 0; }
  ~ExprContext() {
    for (engine::DBEEXPR* e : exprs_) engine::dbEfree(e);
    engine::dbUset_error(&code_, 0);
    for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) engine::dbDclose(*it);
  }
  ExprContext(const ExprContext&) = delete;
  ExprContext& operator=(const ExprContext&) = delete;

  engine::DBCCODE* code() { return &code_; }

  // Opens the table at `path`; fails the test when it does not open.
  engine::DBDDATA* open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    engine::DBDDATA* data = engine::dbDopen(&code_, path.c_str(), fd);
    EXPECT_NE(data, nullptr) << path;
    if (data) tables_.push_back(data);
    return data;
  }

  // Compiles `text`; the expression is freed with the context.
  engine::DBEEXPR* parse(engine::DBDDATA* data, const char* text) {
    engine::DBEEXPR* e = engine::dbEparse(data, text);
    if (e) exprs_.push_back(e);
    return e;
  }

 private:
  engine::DBCCODE code_;
  std::vector<engine::DBDDATA*> tables_;
  std::vector<engine::DBEEXPR*> exprs_;
};

// What one evaluation gave.
struct Value {
  int length = -1;     // -1: no value (compile or evaluation failed)
  int16_t type = 0;    // result type
  std::string bytes;   // the result's bytes
  double number() const {
    double v = 0;
    if (bytes.size() == 8) std::memcpy(&v, bytes.data(), 8);
    return v;
  }
  bool truth() const { return !bytes.empty() && bytes[0] != 0; }
};

// Compiles and evaluates `text` on the current record (`key`: through dbEkey).
inline Value evaluate(engine::DBDDATA* data, const char* text, bool key = false) {
  Value v;
  engine::DBEEXPR* e = engine::dbEparse(data, text);
  if (!e) return v;
  char* result = nullptr;
  v.length = key ? engine::dbEkey(e, &result) : engine::dbEvary(e, &result);
  if (v.length >= 0) {
    v.type = e->type;
    v.bytes.assign(result, static_cast<size_t>(v.length));
    EXPECT_EQ(result[v.length], '\0') << text;
  }
  engine::dbEfree(e);
  return v;
}

// Cases of the evaluation tests: an expression and what it gives.
struct TextCase {
  const char* text;
  std::string bytes;
};
struct NumberCase {
  const char* text;
  double number;
};
struct LogicalCase {
  const char* text;
  bool truth;
};

// Fixture copies of CUST (Clipper) and FOXCUST (FoxPro) in a fresh
// directory, opened with record 1 current; message boxes are recorded.
class ExprFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"CUST.DBF", "CUST.DBT", "FOXCUST.DBF", "FOXCUST.FPT"}) copyFixture(name, dir_);
    cust_ = clipper_.open(dir_.path("CUST.DBF"));
    foxcust_ = foxpro_.open(dir_.path("FOXCUST.DBF"));
    ASSERT_TRUE(cust_ && foxcust_);
    ASSERT_EQ(engine::dbDgo(cust_, 1), 0);
    ASSERT_EQ(engine::dbDgo(foxcust_, 1), 0);
  }

  // Evaluates `text` on the table of `config`, starting from a context out
  // of error state (so that one failing case does not fail the next).
  Value value(engine::Config config, const char* text, bool key = false) {
    engine::dbUset_error(context(config).code(), 0);
    return evaluate(table(config), text, key);
  }

  // Every case in both configurations: the type and the value it gives.
  template <size_t N>
  void expectAll(const TextCase (&cases)[N]) {
    for (engine::Config config : {engine::Config::clipper, engine::Config::foxpro})
      for (const TextCase& c : cases) {
        Value v = value(config, c.text);
        EXPECT_EQ(v.type, 'C') << c.text;
        EXPECT_EQ(v.bytes, c.bytes) << c.text;
      }
  }
  template <size_t N>
  void expectAll(const NumberCase (&cases)[N]) {
    for (engine::Config config : {engine::Config::clipper, engine::Config::foxpro})
      for (const NumberCase& c : cases) {
        Value v = value(config, c.text);
        EXPECT_EQ(v.type, 'F') << c.text;
        EXPECT_DOUBLE_EQ(v.number(), c.number) << c.text;
      }
  }
  template <size_t N>
  void expectAll(const LogicalCase (&cases)[N]) {
    for (engine::Config config : {engine::Config::clipper, engine::Config::foxpro})
      for (const LogicalCase& c : cases) {
        Value v = value(config, c.text);
        EXPECT_EQ(v.type, 'L') << c.text;
        EXPECT_EQ(v.truth(), c.truth) << c.text;
      }
  }

  // The table of a configuration.
  engine::DBDDATA* table(engine::Config config) { return config == engine::Config::clipper ? cust_ : foxcust_; }
  ExprContext& context(engine::Config config) { return config == engine::Config::clipper ? clipper_ : foxpro_; }

  HookRecorder hooks_;
  TempDir dir_;
  ExprContext clipper_{engine::Config::clipper};
  ExprContext foxpro_{engine::Config::foxpro};
  engine::DBDDATA* cust_ = nullptr;
  engine::DBDDATA* foxcust_ = nullptr;
};

inline const engine::Config kBothConfigs[] = {engine::Config::clipper, engine::Config::foxpro};

}  // namespace zephol::test
