// Archives made at test time with libarchive's writer, so that no binary
// archive is kept in the project, and small object modules to put in them.
#pragma once

#include <string>
#include <vector>

namespace acs {

struct ArchiveMember {
  std::string name;
  std::string data;
  bool directory = false;  // a directory entry: no data
};

enum ArchiveFormat { FORMAT_ZIP, FORMAT_7Z };

// Writes the members, in order, as a ZIP (deflate) or a 7z (LZMA) archive;
// `options` go to archive_write_set_options ("zip:compression=store",
// "zip:encryption=zipcrypt" with a `passphrase`).
std::string BuildArchive(ArchiveFormat format, const std::vector<ArchiveMember>& members,
                         const char* options = nullptr, const char* passphrase = nullptr);

// A valid indirect big-format module with one script numbered `number`
// (PUSHNUMBER number, DROP, TERMINATE): every module of a test differs.
std::string SmallModule(int number);
// The same in the direct small format ("ACSe" magic).
std::string CompactModule(int number);

// "\x89PNG\r\n\x1a\n" and an IHDR chunk: a member that is not a module.
std::string PngHeader();

}  // namespace acs
