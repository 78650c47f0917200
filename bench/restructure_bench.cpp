// Modify Structure on a generated million-record table (NAME C(20),
// CODE C(10), AMOUNT N(12,2), DUE D): NAME widened to 30, CODE removed,
// AMOUNT written again as N(14,3), DUE turned into text (MM/DD/YYYY) and a
// new field added, through the application's structure change, against a
// plain copy of the same file (1 MB reads and writes, then fsync).
//
//   restructure_bench [records]      (default 1000000)
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/data/record_layer.h"
#include "app/data/structure_change.h"
#include "app/data/work_area.h"
#include "bench/bench_harness.h"
#include "bench/bench_tables.h"

namespace {

using namespace zephol;

app::CFieldInfo Field(const char* name, const char* type, int width, int decimals = 0) {
  app::CFieldInfo f;
  f.name = name;
  f.type_word = type;
  f.width = QByteArray::number(width);
  f.decimals = QByteArray::number(decimals);
  return f;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PlainCopy(const std::string& from, const std::string& to) {
  auto start = std::chrono::steady_clock::now();
  int in = ::open(from.c_str(), O_RDONLY), out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) std::abort();
  std::vector<char> buffer(1 << 20);
  for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
    if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) std::abort();
  ::fsync(out);
  ::close(in);
  ::close(out);
  return Since(start);
}

}  // namespace

int main(int argc, char** argv) {
  bench::install_quiet_hooks();
  const long records = argc > 1 ? std::atol(argv[1]) : bench::kMillion;
  const std::string dir = bench::make_temp_dir("restructure_bench_");
  const std::string path = dir + "/T.DBF";
  std::mt19937 rng(11);
  bench::write_table(path, bench::million_fields(), records, [&](long) { return bench::random_record(rng); });
  const double copy = PlainCopy(path, dir + "/COPY.DBF");

  app::CWorkAreaList list;
  if (!app::OpenTableFile(QFile::decodeName(path.c_str()), list)) return 1;
  const app::CFieldList fields = {Field("NAME", "Character", 30), Field("AMOUNT", "Numeric", 14, 3),
                                  Field("DUE", "Character", 10), Field("NOTE", "Character", 5)};
  auto start = std::chrono::steady_clock::now();
  if (!app::ChangeStructure(list, fields, nullptr, nullptr, nullptr)) return 1;
  const double change = Since(start);
  std::printf("%ld records: structure change %.3f s, plain copy of the file %.3f s (%.1f x); peak memory %ld KiB\n",
              records, change, copy, change / copy, bench::peak_kb());
  list.CloseAll();
  bench::remove_dir(dir);
  return 0;
}
