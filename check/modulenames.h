// The first reading of a module: the names it defines, exports, imports and
// loads, as the check resolves them across modules. Copies of the names
// (they are compared across modules, whose bytes are gone by then), upper
// case where the engine compares them without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace acs {

struct ScriptDefinition {
  int32_t number = 0;   // >= 0 for a numbered script; negative for a named one
  std::string name;     // upper case; empty for a numbered script
  int32_t param_count = 0;
  int64_t entry = 0;    // file offset of its SPTR entry (Hexen: its directory entry)
};

struct FunctionDefinition {
  std::string name;  // upper case; empty when FNAM has none
  int32_t param_count = 0;
  bool returns = false;
  bool imported = false;  // code offset 0: its code is in a library
  int64_t entry = 0;      // file offset of its FUNC entry
};

struct ImportedName {
  std::string name;  // upper case
  int32_t index = 0;
  int32_t size = 0;  // arrays: the size the importing module declares
  int64_t entry = 0;
};

struct LibraryReference {
  std::string name;  // upper case
  int64_t offset = 0;
};

struct ModuleNames {
  bool loaded = false;        // an object module whose tables could be read
  bool library_flag = false;  // it has an ALIB chunk: it was compiled as a library
  std::vector<ScriptDefinition> scripts;
  std::vector<FunctionDefinition> functions;  // FUNC order
  std::vector<std::string> exports;           // MEXP name i: map variable or array i
  std::vector<int32_t> array_indexes;         // ARAY entries' indexes, ascending
  std::vector<int32_t> array_sizes;           // parallel to array_indexes
  std::vector<ImportedName> imported_variables;  // MIMP
  std::vector<ImportedName> imported_arrays;     // AIMP
  std::vector<LibraryReference> loads;           // LOAD, in order
};

ModuleNames ReadModuleNames(const unsigned char* data, size_t size);

// The size of array `index` when ARAY declares it.
bool FindArraySize(const ModuleNames& names, int32_t index, int32_t* size);

// ASCII upper case, as the engine compares names.
std::string UpperCase(std::string text);

}  // namespace acs
