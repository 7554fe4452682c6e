#include "reader/archives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reader/libarchivereader.h"
#include "reader/memberselect.h"
#include "reader/wad.h"
#include "reader/zipdirectory.h"

namespace acs {

namespace {

// Reads up to `size` bytes at `offset`; returns how many, or -1 with errno.
ssize_t ReadAt(int fd, void* data, size_t size, int64_t offset) {
  size_t have = 0;
  while (have < size) {
    const ssize_t got = pread(fd, static_cast<char*>(data) + have, size - have,
                              static_cast<off_t>(offset) + static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

// The kind of archive a regular file holds, from its first bytes. A file that
// cannot be opened or read is no archive here: the tool opens it again and
// reports the failure as for any input.
ArchiveKind RecogniseFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ARCHIVE_NONE;
  unsigned char head[8];
  const ssize_t got = ReadAt(fd, head, sizeof head, 0);
  close(fd);
  if (got <= 0) return ARCHIVE_NONE;
  return RecogniseArchive(head, static_cast<size_t>(got));
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The state of one ForEachInputModule: where the events go, and what the
// end-of-walk message needs to know.
struct Walk {
  const InputLimits& limits;
  const std::function<void(const InputEvent&)>& visit;
  InputSummary summary;
  std::string buffer;  // the lump or member read last; reused
  // For the message when nothing was visited: the deepest level the
  // selection reached, what it asked there, and what it found.
  std::string level_container;
  std::string level_selection;
  std::vector<std::string> level_names;
  bool named_other = false;  // the selection named a member that is no module
  bool matched = false;      // the selection chose something at its last level
  std::string ambiguous;     // the names of a selection that names several modules
};

void Report(Walk& walk, InputEventKind kind, const std::string& path, const std::string& error) {
  InputEvent event;
  event.kind = kind;
  event.path = path;
  event.error = error;
  if (kind == INPUT_MEMBER_FAILED || kind == INPUT_ARCHIVE_FAILED) walk.summary.failed = true;
  if (kind == INPUT_ARCHIVE_FAILED) walk.summary.broken = true;
  walk.visit(event);
}

void Emit(Walk& walk, InputModule module, InputEventKind kind = INPUT_MODULE) {
  InputEvent event;
  event.kind = kind;
  module.ordinal = walk.summary.modules++;
  event.module = std::move(module);
  walk.visit(event);
}

// Notes what a level of the selection found, for the message at the end.
void NoteLevel(Walk& walk, const std::string& container, const std::string& selection,
               std::vector<std::string> names, const LevelSelection& level) {
  walk.level_container = container;
  walk.level_selection = selection;
  walk.level_names = std::move(names);
  walk.matched = level.any;
}

// Lumps may overlap: a directory may name the same position again and
// again with a larger size each time, or positions a few bytes apart, so
// that every entry is another lump of nearly the whole file. A lump named
// again with the same position and size is not read again (its module's
// output is repeated); every other lump handed over is charged its size
// here, and the lumps of one WAD together may take at most twice the WAD's
// size. Lumps that do not overlap never come near that (they add up to less
// than the WAD), and the tools' work on a WAD stays in proportion to its
// size and their output, where n entries of nearly the whole file would
// cost n times the file. A lump past the bound is that lump's failure.
constexpr char OVERLAP_REASON[] = "not read: it overlaps lumps already read, which together pass twice the WAD's size";

bool ChargeLump(int64_t& read_left, int64_t size) {
  if (size > read_left) return false;
  read_left -= size;
  return true;
}

// The LOADACS lumps of a WAD (asked for by limits.loadacs), each as an
// INPUT_LOADACS event with its bytes.
void HandOverLoadacs(Walk& walk, int fd, const unsigned char* memory, const std::string& container,
                     const std::vector<WadModule>& texts, int64_t& read_left) {
  for (const WadModule& lump : texts) {
    InputEvent event;
    event.kind = INPUT_LOADACS;
    event.module.container = container;
    event.module.member = lump.name;
    event.module.path = container + ":" + lump.name;
    if (lump.size > walk.limits.max_module_size) continue;
    if (!ChargeLump(read_left, lump.size)) {
      Report(walk, INPUT_MEMBER_FAILED, event.module.path, OVERLAP_REASON);
      continue;
    }
    if (memory != nullptr) {
      event.module.data = memory + lump.position;
    } else {
      walk.buffer.resize(static_cast<size_t>(lump.size));
      const ssize_t got = ReadAt(fd, walk.buffer.data(), walk.buffer.size(), lump.position);
      if (got != static_cast<ssize_t>(walk.buffer.size())) {
        Report(walk, INPUT_MEMBER_FAILED, event.module.path, got < 0 ? strerror(errno) : "the file ended inside the lump");
        continue;
      }
      event.module.data = reinterpret_cast<const unsigned char*>(walk.buffer.data());
    }
    event.module.size = static_cast<size_t>(lump.size);
    walk.visit(event);
  }
}

// The modules of one WAD that a selection chooses, as lumps of a file (`fd`)
// or of a WAD in memory (`memory`). Returns false with `error` when the
// WAD's header or directory is broken.
bool WalkWad(Walk& walk, int fd, const unsigned char* memory, int64_t size,
             const std::string& container, const std::string& selection, std::string& error) {
  WadNameMatch others;
  WadModules wad;
  if (memory != nullptr) {
    wad = ReadWadModulesInMemory(memory, static_cast<size_t>(size), selection, &others, walk.limits.loadacs);
  } else {
    const WadReader read = [fd](int64_t position, unsigned char* bytes, size_t want, std::string& why) {
      const ssize_t got = ReadAt(fd, bytes, want, position);
      if (got < 0) why = strerror(errno);
      return static_cast<int64_t>(got);
    };
    wad = ReadWadModules(read, size, selection, &others, walk.limits.loadacs);
  }
  if (!wad.error.empty()) {
    error = wad.error;
    return false;
  }
  int64_t read_left = 2 * size;  // see ChargeLump
  HandOverLoadacs(walk, fd, memory, container, wad.loadacs, read_left);
  std::vector<std::string> names;
  std::vector<std::string> plain;
  names.reserve(wad.modules.size());
  plain.reserve(wad.modules.size());
  for (const WadModule& module : wad.modules) {
    names.push_back(module.name);
    plain.push_back(module.plain_name);
  }
  const LevelSelection level = SelectMembers(selection, names, plain);
  plain.clear();
  plain.shrink_to_fit();
  walk.named_other = walk.named_other || (!level.any && (others.exact || others.folded));
  NoteLevel(walk, container, selection, std::move(names), level);
  if (level.named > 1) {
    std::vector<std::string> which;
    for (size_t k = 0; k < wad.modules.size(); k++) {
      if (level.choices[k].kind == CHOICE_NAMED) which.push_back(wad.modules[k].name);
    }
    walk.ambiguous = JoinNames(which);
    return true;
  }
  // The modules chosen, and of each run of modules with the same bytes the
  // ordinal of the first one visited.
  std::unordered_map<int64_t, int64_t> first_ordinal;  // by directory module index of the run's head
  std::unordered_map<int64_t, int64_t> chosen_in_run;
  for (size_t k = 0; k < wad.modules.size(); k++) {
    if (level.choices[k].kind == CHOICE_NAMED || level.choices[k].kind == CHOICE_UNDER) {
      const WadModule& module = wad.modules[k];
      chosen_in_run[module.same_as >= 0 ? module.same_as : static_cast<int64_t>(k)]++;
    }
  }
  for (size_t k = 0; k < wad.modules.size(); k++) {
    const MemberChoiceKind how = level.choices[k].kind;
    if (how != CHOICE_NAMED && how != CHOICE_UNDER) continue;
    const WadModule& lump = wad.modules[k];
    const int64_t run = lump.same_as >= 0 ? lump.same_as : static_cast<int64_t>(k);
    InputModule module;
    module.container = container;
    module.member = lump.name;
    module.path = container + ":" + lump.name;
    module.named = how == CHOICE_NAMED;
    module.size = static_cast<size_t>(lump.size);
    module.library = lump.library;
    // Too large to read: said for every entry, before any recording of a
    // repeated module is asked for.
    if (lump.size > walk.limits.max_module_size) {
      Emit(walk, std::move(module), INPUT_TOO_LARGE);
      continue;
    }
    const auto seen = first_ordinal.find(run);
    if (seen != first_ordinal.end()) {
      module.same_as = seen->second;  // not read again: the tool repeats its output
      Emit(walk, std::move(module));
      continue;
    }
    if (!ChargeLump(read_left, lump.size)) {
      Report(walk, INPUT_MEMBER_FAILED, module.path, OVERLAP_REASON);
      continue;
    }
    module.repeated = chosen_in_run[run] > 1;
    if (module.repeated) first_ordinal[run] = walk.summary.modules;
    if (memory != nullptr) {
      module.data = memory + lump.position;
    } else {
      walk.buffer.resize(static_cast<size_t>(lump.size));
      const ssize_t got = ReadAt(fd, walk.buffer.data(), walk.buffer.size(), lump.position);
      if (got != static_cast<ssize_t>(walk.buffer.size())) {
        // The file changed under the reader, or the disk failed.
        Report(walk, INPUT_MEMBER_FAILED, module.path, got < 0 ? strerror(errno) : "the file ended inside the lump");
        continue;
      }
      module.data = reinterpret_cast<const unsigned char*>(walk.buffer.data());
    }
    Emit(walk, std::move(module));
  }
  return true;
}


// The names of a ZIP or 7z archive's files, as stored and as shown (a name
// that two members share gets "#" and the index, and "#" again while that
// is another member's name).
struct MemberNames {
  std::vector<std::string> stored;
  std::vector<std::string> shown;
};

MemberNames ShownNames(std::vector<std::string> stored) {
  MemberNames names;
  std::unordered_map<std::string, int64_t> uses;
  for (const std::string& name : stored) uses[name]++;
  std::unordered_set<std::string> taken(stored.begin(), stored.end());
  names.shown = stored;
  for (size_t i = 0; i < stored.size(); i++) {
    if (uses[stored[i]] < 2) continue;
    std::string marks = "#";
    std::string shown = stored[i];
    shown.append(marks).append(std::to_string(i));
    while (taken.count(shown) != 0) {
      marks.push_back('#');
      shown = stored[i];
      shown.append(marks).append(std::to_string(i));
    }
    taken.insert(shown);
    names.shown[i] = shown;
  }
  names.stored = std::move(stored);
  return names;
}

// Where an archive's bytes are: its file, or memory (standard input, or a
// test's buffer).
struct ArchiveSource {
  bool seven_zip = false;
  std::string path;
  const unsigned char* data = nullptr;
  size_t size = 0;
  int64_t file_size = 0;
};

// The first pass: every member's name as libarchive gives it, and whether
// it is a file, in archive order.
struct ListedMember {
  std::string name;
  bool regular = false;
};

bool ListMembers(const ArchiveSource& source, std::vector<ListedMember>& members, std::string& error) {
  ArchivePass pass;
  if (!OpenArchivePass(pass, source.seven_zip, source.path, source.data, source.size, error)) return false;
  for (;;) {
    const MemberHeader header = NextMemberHeader(pass);
    if (header.status == HEADER_END) return true;
    if (header.status == HEADER_FATAL) {
      error = std::string("broken ") + (source.seven_zip ? "7z" : "ZIP") + " archive: " + header.error;
      return false;
    }
    members.push_back({header.name, header.regular});
  }
}

// The names of a ZIP archive's members as its central directory has them
// (zipdirectory.h), one for each member libarchive lists, or none.
std::vector<std::string> CentralNames(const ArchiveSource& source, size_t members) {
  std::vector<ZipName> names;
  bool read = false;
  if (source.data != nullptr) {
    read = ReadZipCentralNames(
        [&source](int64_t position, unsigned char* bytes, size_t want) -> int64_t {
          if (position < 0 || static_cast<size_t>(position) > source.size) return -1;
          const size_t have = std::min(want, source.size - static_cast<size_t>(position));
          if (have > 0) std::memcpy(bytes, source.data + position, have);  // bytes may be null when nothing is wanted
          return static_cast<int64_t>(have);
        },
        static_cast<int64_t>(source.size), names);
  } else {
    const int fd = open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      read = ReadZipCentralNames(
          [fd](int64_t position, unsigned char* bytes, size_t want) -> int64_t {
            return ReadAt(fd, bytes, want, position);
          },
          source.file_size, names);
      close(fd);
    }
  }
  // Where libarchive lists the members otherwise (it joins a Mac resource
  // fork to its file), its own names stand.
  if (!read || names.size() != members) return {};
  std::vector<std::string> result;
  result.reserve(names.size());
  for (ZipName& name : names) result.push_back(std::move(name.name));
  return result;
}

// The first pass's result: the names of the files, as stored (the central
// directory's, for a ZIP archive) and as libarchive gives them.
bool ReadMemberNames(const ArchiveSource& source, std::vector<std::string>& stored,
                     std::vector<std::string>& listed, std::string& error) {
  std::vector<ListedMember> members;
  if (!ListMembers(source, members, error)) return false;
  const std::vector<std::string> central =
      source.seven_zip ? std::vector<std::string>{} : CentralNames(source, members.size());
  for (size_t k = 0; k < members.size(); k++) {
    if (!members[k].regular) continue;
    listed.push_back(members[k].name);
    stored.push_back(central.empty() ? members[k].name : central[k]);
  }
  return true;
}

// A member that cannot be read may still be passed over when its name says
// it holds no module: modules and WADs have names without an extension or
// ending in .o, .lmp, .acs, .wad, .pk3 or .pk7 (or anything under acs/ or maps/).
bool MayHoldModule(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return true;
  const std::string extension = base.substr(dot);
  for (const char* known : {".o", ".lmp", ".acs", ".wad", ".pk3", ".pk7", ".bin", ".obj"}) {
    if (EqualWithoutCase(extension, known)) return true;
  }
  return EqualWithoutCase(name.substr(0, 4), "acs/") || EqualWithoutCase(name.substr(0, 5), "maps/");
}

// A file at the archive's root whose name without its extension is
// LOADACS, in any case.
bool IsLoadacsMember(const std::string& name) {
  if (name.find('/') != std::string::npos) return false;
  const size_t dot = name.find('.');
  return EqualWithoutCase(dot == std::string::npos ? name : name.substr(0, dot), "LOADACS");
}

// A member directly under acs/ (in any case): the libraries' namespace.
bool InAcsDirectory(const std::string& name) {
  return name.size() > 4 && EqualWithoutCase(name.substr(0, 4), "acs/") && name.find('/', 4) == std::string::npos;
}

// One chosen member of the second pass.
void TakeMember(Walk& walk, const ArchiveSource& source, ArchivePass& pass, const MemberHeader& header,
                const std::string& shown, const MemberChoice& choice, bool single_named,
                std::vector<InputModule>& candidates, std::vector<std::string>& candidate_bytes) {
  const std::string path = source.path + ":" + shown;
  if (header.encrypted) {
    if (MayHoldModule(header.name) || choice.kind == CHOICE_NAMED) {
      Report(walk, INPUT_MEMBER_FAILED, path, "encrypted: it cannot be read without its passphrase");
    } else {
      Report(walk, INPUT_NOTE, path, "passed over: encrypted, and its name is not a module's");
    }
    return;
  }
  std::string error;
  const bool loadacs = walk.limits.loadacs && IsLoadacsMember(header.name);
  const MemberContent content = ReadMemberContent(pass, header, source.file_size,
                                                  walk.limits.max_module_size, walk.buffer, error, loadacs);
  if (content == MEMBER_FATAL) {
    Report(walk, INPUT_ARCHIVE_FAILED, source.path,
           std::string("broken ") + (source.seven_zip ? "7z" : "ZIP") + " archive: " + shown + ": " + error);
    return;
  }
  if (content == MEMBER_FAILED) {
    if (MayHoldModule(header.name) || choice.kind == CHOICE_NAMED) {
      Report(walk, INPUT_MEMBER_FAILED, path, error);
    } else {
      Report(walk, INPUT_NOTE, path, "passed over: " + error + ", and its name is not a module's");
    }
    return;
  }
  if (content == MEMBER_OTHER) {
    walk.named_other = walk.named_other || choice.kind == CHOICE_NAMED;
    return;
  }
  InputModule module;
  module.container = source.path;
  module.member = shown;
  module.path = path;
  module.library = InAcsDirectory(header.name);
  if (content == MEMBER_TEXT) {
    InputEvent event;
    event.kind = INPUT_LOADACS;
    module.data = reinterpret_cast<const unsigned char*>(walk.buffer.data());
    module.size = walk.buffer.size();
    event.module = std::move(module);
    walk.visit(event);
    return;
  }
  if (content == MEMBER_TOO_LARGE) {
    module.size = header.size > 0 ? static_cast<size_t>(header.size) : 0;  // 0: not stated
    Emit(walk, std::move(module), INPUT_TOO_LARGE);
    return;
  }
  if (content == MEMBER_WAD) {
    const std::string inner = choice.kind == CHOICE_INTO ? choice.inner : std::string();
    const std::string bytes = std::move(walk.buffer);
    walk.buffer.clear();
    if (!WalkWad(walk, -1, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<int64_t>(bytes.size()), path, inner, error)) {
      Report(walk, INPUT_MEMBER_FAILED, path, error);
    }
    return;
  }
  if (choice.kind == CHOICE_INTO) return;  // a module is no WAD to select inside
  module.named = choice.kind == CHOICE_NAMED;
  if (choice.kind == CHOICE_NAMED && !single_named) {
    // One of several members of that name: kept until all are seen.
    candidates.push_back(std::move(module));
    candidate_bytes.push_back(walk.buffer);
    return;
  }
  module.data = reinterpret_cast<const unsigned char*>(walk.buffer.data());
  module.size = walk.buffer.size();
  Emit(walk, std::move(module));
}

// The second pass: every chosen member read, in archive order.
void ReadChosenMembers(Walk& walk, const ArchiveSource& source, const MemberNames& names,
                       const std::vector<std::string>& listed, const LevelSelection& level) {
  ArchivePass pass;
  std::string error;
  if (!OpenArchivePass(pass, source.seven_zip, source.path, source.data, source.size, error)) {
    Report(walk, INPUT_ARCHIVE_FAILED, source.path, error);
    return;
  }
  std::vector<InputModule> candidates;
  std::vector<std::string> candidate_bytes;
  size_t index = 0;
  while (!walk.summary.broken) {
    const MemberHeader header = NextMemberHeader(pass);
    if (header.status == HEADER_END) break;
    if (header.status == HEADER_FATAL ||
        (header.regular && (index >= listed.size() || listed[index] != header.name))) {
      Report(walk, INPUT_ARCHIVE_FAILED, source.path,
             std::string("broken ") + (source.seven_zip ? "7z" : "ZIP") + " archive: " +
                 (header.status == HEADER_FATAL ? header.error : "it changed while it was read"));
      return;
    }
    if (!header.regular) continue;
    const size_t k = index++;
    if (!header.warning.empty()) Report(walk, INPUT_NOTE, source.path + ":" + names.shown[k], header.warning);
    if (level.choices[k].kind == CHOICE_NONE) continue;
    TakeMember(walk, source, pass, header, names.shown[k], level.choices[k], level.named <= 1, candidates,
               candidate_bytes);
  }
  if (candidates.size() == 1) {
    candidates[0].data = reinterpret_cast<const unsigned char*>(candidate_bytes[0].data());
    candidates[0].size = candidate_bytes[0].size();
    Emit(walk, std::move(candidates[0]));
  } else if (candidates.size() > 1) {
    std::vector<std::string> which;
    for (const InputModule& module : candidates) which.push_back(module.member);
    walk.ambiguous = JoinNames(which);
  }
}

bool IsEmptyZip(const unsigned char* bytes, size_t size) {
  static const unsigned char empty[20] = {'P', 'K', 5, 6};
  return size == 22 && std::memcmp(bytes, empty, sizeof empty) == 0;
}

// A ZIP or 7z archive: its names, the choice, then the chosen members.
void WalkArchive(Walk& walk, const InputPath& input, const std::string& selection) {
  ArchiveSource source;
  source.seven_zip = input.kind == ARCHIVE_7Z;
  source.path = input.file;
  unsigned char end[22];
  size_t end_size = 0;
  if (input.bytes) {
    source.data = reinterpret_cast<const unsigned char*>(input.bytes->data());
    source.size = input.bytes->size();
    source.file_size = static_cast<int64_t>(source.size);
    end_size = std::min(source.size, sizeof end);
    std::memcpy(end, source.data, end_size);
  } else {
    struct stat info {};
    const int fd = open(input.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &info) != 0) {
      Report(walk, INPUT_ARCHIVE_FAILED, input.file, strerror(errno));
      if (fd >= 0) close(fd);
      return;
    }
    source.file_size = info.st_size;
    const ssize_t got = ReadAt(fd, end, sizeof end, 0);
    end_size = got > 0 ? static_cast<size_t>(got) : 0;
    close(fd);
  }
  // A ZIP archive without members is only its end record ("PK" 5 6, counts
  // and sizes of zero), which libarchive does not take for an archive.
  if (!source.seven_zip && source.file_size == 22 && IsEmptyZip(end, end_size)) return;
  std::vector<std::string> stored;
  std::vector<std::string> listed;
  std::string error;
  if (!ReadMemberNames(source, stored, listed, error)) {
    Report(walk, INPUT_ARCHIVE_FAILED, input.file, error);
    return;
  }
  const MemberNames names = ShownNames(std::move(stored));
  const LevelSelection level = SelectMembers(selection, names.shown, names.stored);
  NoteLevel(walk, input.file, selection, names.shown, level);
  if (!level.any) return;
  ReadChosenMembers(walk, source, names, listed, level);
}

void WalkWadInput(Walk& walk, const InputPath& input, const std::string& selection) {
  std::string error;
  bool ok = false;
  if (input.bytes) {
    ok = WalkWad(walk, -1, reinterpret_cast<const unsigned char*>(input.bytes->data()),
                 static_cast<int64_t>(input.bytes->size()), input.file, selection, error);
  } else {
    const int fd = open(input.file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
      error = strerror(errno);
    } else {
      ok = WalkWad(walk, fd, nullptr, info.st_size, input.file, selection, error);
    }
    if (fd >= 0) close(fd);
  }
  if (!ok) Report(walk, INPUT_ARCHIVE_FAILED, input.file, error);
}

// Why nothing was visited.
std::string NothingMessage(const Walk& walk, const InputPath& input, const std::string& selection) {
  if (!walk.ambiguous.empty()) {
    return walk.level_selection + " in " + walk.level_container + " names several modules: " + walk.ambiguous;
  }
  if (selection.empty()) return "no object module in " + input.file;
  if (walk.named_other) return walk.level_selection + " in " + walk.level_container + " is not an object module";
  if (walk.matched) return "no object module in " + input.file + ":" + selection;
  std::string text = "no member named " + walk.level_selection + " in " + walk.level_container;
  const std::vector<std::string> near = NearNames(walk.level_selection, walk.level_names);
  if (!near.empty()) text += "; near: " + JoinNames(near);
  return text;
}

}  // namespace

ArchiveKind RecogniseArchive(const unsigned char* bytes, size_t size) {
  if (IsWadMagic(bytes, size)) return ARCHIVE_WAD;
  if (size >= 4 && (std::memcmp(bytes, "PK\3\4", 4) == 0 || std::memcmp(bytes, "PK\5\6", 4) == 0)) {
    return ARCHIVE_ZIP;
  }
  if (size >= 6 && std::memcmp(bytes, "7z\xBC\xAF\x27\x1C", 6) == 0) return ARCHIVE_7Z;
  return ARCHIVE_NONE;
}

InputPath ResolveInputPath(const std::string& path) {
  InputPath input;
  input.file = path;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) input.kind = RecogniseFile(path);
    return input;
  }
  // A member's name may be longer than a file name can be
  // ("mod.pk3:" and 250 bytes): that is no reason to stop looking.
  if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG) return input;
  for (size_t colon = path.rfind(':'); colon != std::string::npos && colon > 0;
       colon = path.rfind(':', colon - 1)) {
    const std::string prefix = path.substr(0, colon);
    if (!IsRegularFile(prefix)) continue;
    const ArchiveKind kind = RecogniseFile(prefix);
    if (kind == ARCHIVE_NONE) continue;
    input.file = prefix;
    input.member = path.substr(colon + 1);
    input.kind = kind;
    return input;
  }
  return input;
}

bool ReadStandardInput(int fd, InputPath& input, std::string& error) {
  try {
    auto bytes = std::make_shared<std::string>();
    std::vector<char> block(size_t{1} << 16);
    for (;;) {
      const ssize_t got = read(fd, block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = strerror(errno);
        return false;
      }
      if (got == 0) break;
      bytes->append(block.data(), static_cast<size_t>(got));
    }
    input.file = "-";
    input.member.clear();
    input.kind = RecogniseArchive(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    input.bytes = std::move(bytes);
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  error = strerror(ENOMEM);
  return false;
}

}  // namespace acs

namespace acs {

InputSummary ForEachInputModule(const InputPath& input, const InputLimits& limits,
                                const std::function<void(const InputEvent&)>& visit) {
  Walk walk{limits, visit, {}, {}, {}, {}, {}, false, false, {}};
  const std::string selection = NormaliseSelection(input.member);
  walk.level_container = input.file;
  walk.level_selection = selection;
  try {
    if (input.kind == ARCHIVE_WAD) {
      WalkWadInput(walk, input, selection);
    } else if (input.kind == ARCHIVE_ZIP || input.kind == ARCHIVE_7Z) {
      WalkArchive(walk, input, selection);
    } else {
      Report(walk, INPUT_ARCHIVE_FAILED, input.file, "not an archive");
    }
  } catch (const std::bad_alloc&) {
    Report(walk, INPUT_ARCHIVE_FAILED, input.file, strerror(ENOMEM));
  }
  if (walk.summary.modules == 0 && !walk.summary.broken) {
    // A member that failed may have been the module: its message says enough.
    if (!walk.summary.failed || !walk.ambiguous.empty()) walk.summary.nothing = NothingMessage(walk, input, selection);
  }
  return walk.summary;
}

}  // namespace acs
