/*
 * Asks dpkg for the files of the gaviotatb package and returns the directory that holds its kqk
 * table with the given suffix.
 */
#include "tablebase_dir.h"

#include <cstdio>
#include <filesystem>

std::string packagedTables(const char* suffix) {
  std::string found;
  // If popen fails or dpkg lists nothing, found stays empty.
  if (FILE* p = popen("dpkg -L gaviotatb 2>/dev/null", "r")) {
    char line[4096];
    while (fgets(line, sizeof line, p)) {
      std::string path(line);
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
      if (path.ends_with(std::string("/kqk.gtb") + suffix)) found = std::filesystem::path(path).parent_path();
    }
    pclose(p);
  }
  return found;
}
