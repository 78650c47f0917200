#include "bench/bench_tables.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/bytes.h"

namespace zephol::bench {

void write_table(const std::string& path, const std::vector<BenchField>& fields, long count,
                 const std::function<std::string(long)>& record) {
  int record_length = 1;
  for (const BenchField& f : fields) record_length += f.length;
  std::vector<uint8_t> head(32 + 32 * fields.size() + 1, 0);
  head[0] = 0x03;
  head[1] = 126;
  head[2] = head[3] = 1;
  engine::dbBput32le(&head[4], static_cast<uint32_t>(count));
  engine::dbBput16le(&head[8], static_cast<uint16_t>(head.size()));
  engine::dbBput16le(&head[10], static_cast<uint16_t>(record_length));
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = &head[32 + 32 * i];
    std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
    d[11] = static_cast<uint8_t>(fields[i].type);
    d[16] = static_cast<uint8_t>(fields[i].length);
    d[17] = static_cast<uint8_t>(fields[i].decimals);
  }
  head.back() = 0x0D;
  FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = out && std::fwrite(head.data(), 1, head.size(), out) == head.size();
  for (long r = 1; ok && r <= count; ++r) {
    std::string rec = record(r);
    ok = std::fwrite(rec.data(), 1, rec.size(), out) == rec.size();
  }
  ok = ok && std::fputc(0x1A, out) != EOF;
  if (out && std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    std::abort();
  }
}

const std::vector<BenchField>& million_fields() {
  static const std::vector<BenchField> fields = {
      {"NAME", 'C', 20, 0}, {"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 12, 2}, {"DUE", 'D', 8, 0}};
  return fields;
}

namespace {
const char* const kNames[] = {"Abbott", "Brown",  "Davies", "Evans",  "Hall",     "Hughes", "Johnson", "MacDonald",
                              "Roberts", "Robinson", "Taylor", "Thomas", "van Dyke", "Wilson", "Wright",  "Young"};
}

std::string random_name(std::mt19937& rng) {
  char name[32];
  std::snprintf(name, sizeof name, "%s %u", kNames[rng() % 16], static_cast<unsigned>(rng() % 100000));
  return name;
}

std::string random_record(std::mt19937& rng) {
  char rec[kMillionRecordLength + 1];
  std::string name = random_name(rng);
  double amount = (static_cast<long>(rng() % 200000000) - 100000000) / 100.0;
  std::snprintf(rec, sizeof rec, " %-20.20s%010u%12.2f%04u%02u%02u", name.c_str(), static_cast<unsigned>(rng() % 1000000000),
                amount, static_cast<unsigned>(1950 + rng() % 100), static_cast<unsigned>(1 + rng() % 12),
                static_cast<unsigned>(1 + rng() % 28));
  return std::string(rec, kMillionRecordLength);
}

long bench_records() {
  static const long records = [] {
    const char* text = std::getenv("ZEPHOL_BENCH_RECORDS");
    long n = text ? std::atol(text) : 0;
    return n > 0 ? n : kMillion;
  }();
  return records;
}

void write_million_table(const std::string& path) {
  std::mt19937 rng(kMillionSeed);
  write_table(path, million_fields(), bench_records(), [&](long) { return random_record(rng); });
}

}  // namespace zephol::bench
