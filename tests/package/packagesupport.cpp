#include "packagesupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

std::string ManPageSource(const std::string& command) {
  return std::string(SOURCE_DIR) + "/man/" + command + ".1";
}

std::vector<std::string> ExampleNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
    if (entry.is_regular_file() && entry.path().extension() == ".o") {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool HaveProgram(const char* path, const char* name) {
  if (path[0] != '\0') return true;
  ADD_FAILURE() << name << " was not found when the build was configured; this test runs it";
  return false;
}
