// One table of one configuration for the index tests: a context of its own,
// a fresh directory, fixture copies, and the table opened from there.
#pragma once

#include <initializer_list>
#include <string>

#include "engine/core/context.h"
#include "engine/core/table.h"
#include "support/test_support.h"

namespace zephol::test {

// A context of one configuration with one table open from a copy of a
// fixture (or a file written into the directory); the table is closed on
// destruction, the directory removed.
struct FixtureTable {
  TempDir dir;
  engine::DBCCODE code{};
  engine::DBDDATA* data = nullptr;

  explicit FixtureTable(engine::Config config);
  ~FixtureTable();
  FixtureTable(const FixtureTable&) = delete;
  FixtureTable& operator=(const FixtureTable&) = delete;

  // Copies fixtures into the directory.
  void copy(std::initializer_list<const char*> names);
  // Opens dir/name as the table.
  bool open(const std::string& name);
  void close();
};

}  // namespace zephol::test
