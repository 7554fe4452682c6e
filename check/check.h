// skarvel --check: what breaks a mod at run time, found across every module
// of its inputs taken together, as the engine loads them.
//
// The engine runs a map's module (the map's BEHAVIOR lump) together with the
// libraries it names in its LOAD chunk, the libraries those name in turn
// (each once; a cycle is harmless) and the libraries that LOADACS lumps name
// for every map. It finds a library by its lump name in the library
// namespace: in a WAD a lump between A_START and A_END, in a PK3 or PK7 a
// file under acs/ whose name without its extension is the lump name. Names
// are compared without regard to case, and of two libraries of one name the
// one loaded later (a later input, a later lump) is the one found.
//
// The check reads the modules twice: once for their names (scripts,
// functions, exported and imported variables and arrays, libraries), which
// it keeps, and once for their code, one module at a time, which it does
// not keep. So its memory grows with the names of the mod, not its code.
//
// Nothing here opens a file or prints: the caller hands in the modules'
// bytes (from paths, or already in memory, as the browser page has them) and
// takes the findings back, module by module in input order, each module's
// in the order of their offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace acs {

// What a module is to the engine.
enum ModuleRole : uint8_t {
  ROLE_MAP,      // a map's BEHAVIOR lump: `lump` is the map's name
  ROLE_LIBRARY,  // in the library namespace: `lump` is the name LOAD finds it by
  ROLE_LOOSE,    // a loose object file: may be either; `lump` is its file name without extension
  ROLE_OTHER,    // a module lump outside both (the engine never loads it as a library)
};

struct CheckModule {
  std::string path;  // as the tools print it: "mod.pk3:acs/lib.o"
  std::string lump;  // upper case
  ModuleRole role = ROLE_OTHER;
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// The modules of the mod, in input order, handed to `visit.module` one by
// one, and the path and text of every LOADACS lump of the inputs (the
// libraries every map loads) to `visit.loadacs`, in its place among them. The check calls the feed twice and needs the
// same modules in the same order each time; a module's bytes need to live
// only during its call.
struct FeedVisitor {
  std::function<void(const CheckModule&)> module;
  std::function<void(const std::string& path, const std::string& text)> loadacs;
};
using ModuleFeed = std::function<void(const FeedVisitor& visit)>;

enum Severity : uint8_t { SEVERITY_ERROR, SEVERITY_WARNING };

struct Finding {
  Severity severity = SEVERITY_ERROR;
  const char* code = "";  // the stable short code, "missing-library"
  std::string body;       // "script 5", "script \"Name\"", "function foo", or a chunk: "LOAD"
  int64_t offset = 0;     // file offset in the module
  std::string text;       // what is wrong, in words
  // What it is about, for JSON readers: the names (scripts, functions,
  // variables, libraries, other modules' paths) and the numbers (script
  // numbers, counts, targets) the text names, in the order it names them.
  std::vector<std::string> names;
  std::vector<int64_t> numbers;
};

// One module's findings, handed over when its code has been checked. (A
// LOADACS lump that names a missing library comes as a module of its own,
// without bytes, lump "LOADACS": it is not counted among the modules.)
struct ModuleFindings {
  const CheckModule* module = nullptr;
  std::vector<Finding> findings;  // ascending by offset (stable for one offset)
};

struct CheckSummary {
  int64_t errors = 0;
  int64_t warnings = 0;
  int64_t modules = 0;
};

// Checks the mod. `report` is called once per module, in input order, also
// for a module without findings, and for a LOADACS lump with findings.
CheckSummary CheckMod(const ModuleFeed& feed, const std::function<void(const ModuleFindings&)>& report);

// The same over modules already in memory (the browser page, tests).
struct MemoryModule {
  std::string path;
  std::string lump;
  ModuleRole role = ROLE_OTHER;
  std::string bytes;
};
CheckSummary CheckModules(const std::vector<MemoryModule>& modules, const std::vector<std::string>& loadacs,
                          const std::function<void(const ModuleFindings&)>& report);

// The library names of a LOADACS lump: words separated by blanks, line
// breaks and comments (// to the end of the line, /* to */), a word in
// double quotes taken whole; upper case.
std::vector<std::string> LoadacsNames(const std::string& text);
// The same with the offset of each name in the text.
struct LoadacsEntry {
  std::string name;
  int64_t offset = 0;
};
std::vector<LoadacsEntry> LoadacsEntries(const std::string& text);

// The lump name of a file or archive member: its base name without the
// extension, upper case ("acs/MyLib.o" -> "MYLIB").
std::string LumpNameOf(const std::string& member);

// Every code the check can report, with its severity, in the order the
// manual page lists them.
struct FindingCode {
  const char* code;
  Severity severity;
};
const std::vector<FindingCode>& FindingCodes();

}  // namespace acs
