// The members of a ZIP archive in the page's WebAssembly build, which has
// no libarchive: this file stands in for reader/libarchivereader.cpp there,
// behind the same interface, so that the reader walks a PK3 in the browser
// exactly as the console tool does (the same PATHs, selections, messages
// and JSON records).
//
// It reads only what the page hands it: the page unpacks a PK3 with fflate
// and writes it again with every member stored (method 0) in the order of
// the original's central directory; a member that the page could not
// unpack is written with method 99 and the reason as its data, and comes
// out here as a member that failed, with that reason. 7z archives (PK7)
// are not read in the browser, and say so.
//
//   end record ("PK" 5 6): entries (u16 at 10), directory offset (u32 at 16)
//   central entry ("PK" 1 2): flags (u16 at 8), method (u16 at 10), size
//     (u32 at 24), name length (u16 at 28), extra and comment lengths (u16
//     at 30 and 32), local header offset (u32 at 42), name from 46
//   local header ("PK" 3 4): name length (u16 at 26), extra length (u16 at
//     28), name from 30, then the data
//
// Every field is checked against the data before it is used.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "format/container.h"
#include "reader/libarchivereader.h"
#include "reader/wad.h"

namespace {

struct StoredMember {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint64_t local_offset = 0;
  uint64_t data_offset = 0;
  uint64_t size = 0;
};

}  // namespace

// The state of one pass (libarchivereader.h names it only by pointer).
struct archive {
  std::string owned;  // the archive's bytes, when it came as a file
  const unsigned char* data = nullptr;
  size_t size = 0;
  std::vector<StoredMember> members;
  size_t next = 0;  // the member NextMemberHeader hands over next
};

namespace acs {

struct LibarchiveCalls {};

namespace {

constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_PAGE_FAILED = 99;  // the page could not unpack the member
constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t CENTRAL_ENTRY_SIZE = 46;
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr size_t MAGIC_BYTES = 4;

uint32_t Read16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Read32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Fits(const archive& zip, uint64_t offset, uint64_t length) {
  return offset <= zip.size && length <= zip.size - offset;
}

// The central directory's members in the order of their local headers, as
// libarchive's seekable reader visits them.
bool ReadDirectory(archive& zip, std::string& error) {
  if (zip.size < END_RECORD_SIZE) {
    error = "no end of central directory";
    return false;
  }
  size_t end = zip.size - END_RECORD_SIZE;
  while (std::memcmp(zip.data + end, "PK\5\6", 4) != 0) {
    if (end == 0 || zip.size - end > END_RECORD_SIZE + 0xffff) {
      error = "no end of central directory";
      return false;
    }
    end--;
  }
  const uint32_t count = Read16(zip.data + end + 10);
  uint64_t at = Read32(zip.data + end + 16);
  for (uint32_t k = 0; k < count; k++) {
    if (!Fits(zip, at, CENTRAL_ENTRY_SIZE) || std::memcmp(zip.data + at, "PK\1\2", 4) != 0) {
      error = "damaged central directory";
      return false;
    }
    const unsigned char* entry = zip.data + at;
    StoredMember member;
    member.flags = static_cast<uint16_t>(Read16(entry + 8));
    member.method = static_cast<uint16_t>(Read16(entry + 10));
    member.size = Read32(entry + 24);
    member.local_offset = Read32(entry + 42);
    const uint64_t name_length = Read16(entry + 28);
    const uint64_t rest = name_length + Read16(entry + 30) + Read16(entry + 32);
    const uint64_t local = member.local_offset;
    if (!Fits(zip, at + CENTRAL_ENTRY_SIZE, rest) || !Fits(zip, local, LOCAL_HEADER_SIZE) ||
        std::memcmp(zip.data + local, "PK\3\4", 4) != 0) {
      error = "damaged member header";
      return false;
    }
    // The name libarchive reports is the local header's.
    const uint64_t local_name = Read16(zip.data + local + 26);
    member.data_offset = local + LOCAL_HEADER_SIZE + local_name + Read16(zip.data + local + 28);
    if (!Fits(zip, local + LOCAL_HEADER_SIZE, local_name) || !Fits(zip, member.data_offset, member.size)) {
      error = "member data past the end of the archive";
      return false;
    }
    member.name.assign(reinterpret_cast<const char*>(zip.data + local + LOCAL_HEADER_SIZE), local_name);
    zip.members.push_back(std::move(member));
    at += CENTRAL_ENTRY_SIZE + rest;
  }
  std::stable_sort(zip.members.begin(), zip.members.end(),
                   [](const StoredMember& a, const StoredMember& b) { return a.local_offset < b.local_offset; });
  return true;
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  char block[65536];
  ssize_t got = 0;
  while ((got = read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(got));
  close(fd);
  if (got < 0) {
    error = std::string("cannot read: ") + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

ArchivePass::~ArchivePass() { delete reader; }

bool OpenArchivePass(ArchivePass& pass, bool seven_zip, const std::string& path, const unsigned char* data,
                     size_t size, std::string& error) {
  if (seven_zip) {
    error = "7z archives (PK7) cannot be read in the browser; the console tool reads them";
    return false;
  }
  pass.reader = new archive;
  archive& zip = *pass.reader;
  if (data == nullptr) {
    if (!ReadFile(path, zip.owned, error)) return false;
    data = reinterpret_cast<const unsigned char*>(zip.owned.data());
    size = zip.owned.size();
  }
  zip.data = data;
  zip.size = size;
  if (!ReadDirectory(zip, error)) {
    error = "not a readable ZIP archive: " + error;
    return false;
  }
  return true;
}

MemberHeader NextMemberHeader(ArchivePass& pass) {
  MemberHeader header;
  archive& zip = *pass.reader;
  if (zip.next >= zip.members.size()) return header;
  const StoredMember& member = zip.members[zip.next++];
  header.status = HEADER_OK;
  header.name = member.name;
  header.regular = member.name.empty() || member.name.back() != '/';
  header.encrypted = (member.flags & 1) != 0;
  header.size = static_cast<int64_t>(member.size);
  return header;
}

MemberContent ReadMemberContent(ArchivePass& pass, const MemberHeader& header, int64_t /*archive_size*/,
                                int64_t max_module_size, std::string& bytes, std::string& error, bool whole) {
  bytes.clear();
  const archive& zip = *pass.reader;
  const StoredMember& member = zip.members[zip.next - 1];
  const char* data = reinterpret_cast<const char*>(zip.data + member.data_offset);
  if (member.method == METHOD_PAGE_FAILED) {
    error.assign(data, member.size);
    return MEMBER_FAILED;
  }
  if (member.method != METHOD_STORED) {
    error = "unsupported compression method " + std::to_string(member.method);
    return MEMBER_FAILED;
  }
  const auto* head = reinterpret_cast<const unsigned char*>(data);
  MemberContent content = MEMBER_TEXT;
  if (!whole) {
    if (member.size < MAGIC_BYTES) return MEMBER_OTHER;
    content = IsObjectModule(head, MAGIC_BYTES) ? MEMBER_MODULE
              : IsWadMagic(head, MAGIC_BYTES)   ? MEMBER_WAD
                                                : MEMBER_OTHER;
    // Of any other member, the first bytes are all that is read.
    if (content == MEMBER_OTHER) return MEMBER_OTHER;
  }
  if (content != MEMBER_WAD && header.size > max_module_size) return MEMBER_TOO_LARGE;
  bytes.assign(data, member.size);
  return content;
}

}  // namespace acs
