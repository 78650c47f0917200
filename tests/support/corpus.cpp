#include "support/corpus.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace zephol::test {

namespace fs = std::filesystem;

bool corpusPresent() { return fs::is_directory(ZEPHOL_CORPUS); }

std::string upperExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

std::vector<CorpusTable> corpusTables() {
  std::vector<CorpusTable> out;
  if (!corpusPresent()) return out;
  for (const auto& folder : fs::directory_iterator(ZEPHOL_CORPUS)) {
    if (!folder.is_directory() || folder.path().filename() == "readers") continue;
    CorpusTable t;
    t.id = folder.path().filename().string();
    t.dir = folder.path().string();
    for (const auto& file : fs::directory_iterator(folder.path())) {
      if (!file.is_regular_file()) continue;
      std::string ext = upperExtension(file.path().string());
      if (ext == "DBF") t.table = file.path().string();
      else if (ext == "DBT" || ext == "FPT") t.memo = file.path().string();
      else if (ext == "CDX") t.index = file.path().string();
    }
    if (!t.table.empty()) out.push_back(t);
  }
  std::sort(out.begin(), out.end(), [](const CorpusTable& a, const CorpusTable& b) { return a.id < b.id; });
  return out;
}

}  // namespace zephol::test
