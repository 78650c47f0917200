#include "tools/pg-export/pg_ntx_find.h"

#include <cctype>
#include <memory>

#include "engine/index/index_fit.h"
#include "engine/index/repair.h"
#include "tools/pg-export/pg_source.h"

namespace zephol::pgexport {

namespace {

std::string base_name(const std::string& path) {
  std::string base = path.substr(path.rfind('/') + 1);
  base.resize(base.rfind('.') == std::string::npos ? base.size() : base.rfind('.'));
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return base;
}

// Whether `ntx` can be an index of the table open in `data`: its tag reads,
// and nothing in its key speaks against the table.
bool fits(engine::DBDDATA* data, const std::string& ntx, const std::string& table) {
  engine::DBISTORED tag;
  return engine::dbIstored_tags(engine::Config::clipper, ntx.c_str(), &tag, 1) == 1 &&
         engine::dbIforeign(data, ntx.c_str(), table.c_str()).empty();
}

}  // namespace

std::vector<std::vector<std::string>> find_ntx_indexes(const std::vector<std::string>& tables,
                                                       const std::vector<std::string>& ntx_files,
                                                       std::vector<std::string>* notes) {
  // fitting[i]: the tables file i fits.
  std::vector<std::vector<size_t>> fitting(ntx_files.size());
  for (size_t t = 0; t < tables.size(); ++t) {
    auto code = std::make_unique<engine::DBCCODE>();
    std::string error;
    engine::DBDDATA* data = open_read_only(code.get(), engine::Config::clipper, tables[t], &error);
    if (!data) continue;  // the export itself says why
    for (size_t i = 0; i < ntx_files.size(); ++i)
      if (fits(data, ntx_files[i], tables[t])) fitting[i].push_back(t);
    engine::dbDclose(data);
  }
  std::vector<std::vector<std::string>> found(tables.size());
  for (size_t i = 0; i < ntx_files.size(); ++i) {
    std::vector<size_t> named;
    const std::string file = base_name(ntx_files[i]);
    for (size_t t : fitting[i])
      if (file.compare(0, base_name(tables[t]).size(), base_name(tables[t])) == 0) named.push_back(t);
    const std::vector<size_t>& chosen = fitting[i].size() == 1 ? fitting[i] : named;
    if (chosen.size() == 1) {
      found[chosen[0]].push_back(ntx_files[i]);
      continue;
    }
    std::string note = ntx_files[i] + ": left out, its key fits ";
    if (fitting[i].empty()) note += "no table of the directory";
    for (size_t k = 0; k < fitting[i].size(); ++k) note += (k ? ", " : "") + tables[fitting[i][k]];
    notes->push_back(note + (fitting[i].empty() ? "" : " (export the table alone with --index)"));
  }
  return found;
}

}  // namespace zephol::pgexport
