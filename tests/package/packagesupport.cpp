/*
 * Locates the manual sources and example files under configured directories, turns a missing
 * program into a test failure, and reads section names from an ELF file. The functions share no
 * state. Any malformed ELF input yields an empty list, not a partial one.
 */
#include "tests/package/packagesupport.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tests/support/runtool.h"

namespace acs {

std::string ManPageSource(const std::string& command) {
  return std::string(SOURCE_DIR) + "/man/" + command + ".1";
}

std::vector<std::string> ExampleNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
    if (entry.is_regular_file() &&
        (entry.path().extension() == ".o" || entry.path().extension() == ".wad")) {
      names.push_back(entry.path().filename().string());
    }
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool HaveProgram(const char* path, const char* name) {
  if (path[0] != '\0') return true;
  // ADD_FAILURE does not end the test, so callers return on false.
  ADD_FAILURE() << name << " was not found when the build was configured; this test runs it";
  return false;
}

std::vector<std::string> ElfSectionNames(const std::string& path) {
  const std::string file = ReadWholeFile(path);
  // Subtracting avoids a wrapping sum: in a 100-byte file, offset 90 with size 20 fails because 20
  // > 10.
  auto fits = [&](uint64_t offset, uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
  };
  Elf64_Ehdr header{};
  if (!fits(0, sizeof header)) return {};
  std::memcpy(&header, file.data(), sizeof header);
  // Requiring e_shstrndx below e_shnum also rejects an empty section table, so the index into
  // sections below stays in range.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum ||
      !fits(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))) {
    return {};
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  const Elf64_Shdr& strings = sections[header.e_shstrndx];
  if (!fits(strings.sh_offset, strings.sh_size)) return {};
  const std::string table = file.substr(strings.sh_offset, strings.sh_size);
  std::vector<std::string> names;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name >= table.size()) return {};
    // The name runs to its NUL; the string's own terminator ends an unterminated last one.
    names.emplace_back(table.c_str() + section.sh_name);
  }
  return names;
}

}  // namespace acs
