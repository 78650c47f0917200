#include "support/fixture_table.h"

#include <fcntl.h>

namespace zephol::test {

FixtureTable::FixtureTable(engine::Config config) {
  engine::dbDinit_config(&code, config);
  code.auto_open = 0;
}

FixtureTable::~FixtureTable() { close(); }

void FixtureTable::copy(std::initializer_list<const char*> names) {
  for (const char* n : names) copyFixture(n, dir);
}

bool FixtureTable::open(const std::string& name) {
  std::string path = dir.path(name);
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  data = engine::dbDopen(&code, path.c_str(), fd);
  return data != nullptr;
}

void FixtureTable::close() {
  if (data) engine::dbDclose(data);
  data = nullptr;
}

}  // namespace zephol::test
