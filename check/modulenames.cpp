/*
 * Turns the raw bytes of one module into owned, upper-case names that outlive those bytes.
 * ReadModuleNames parses the module, then passes one text cursor through ReadDefinitions and
 * ReadVariables, which fill the result. Read failures gather on that cursor and are checked at the
 * end, so callers must test loaded before relying on the lists.
 */
#include "check/modulenames.h"

#include <algorithm>

#include "analysis/module.h"
#include "reader/stringsearch.h"

namespace acs {

namespace {

std::string ReadName(Cursor& text, const TextRef& ref) { return UpperCase(ReadText(text, ref)); }

// Where the script directory's entry i lies: SPTR's entries, or the Hexen
// directory's 12-byte entries before its string table.
int64_t ScriptEntryOffset(const Module& module, size_t i) {
  const auto index = static_cast<int64_t>(i);
  // With header_offset 100, entry 2 lies at 100 + 4 + 24 = 128.
  if (module.form == FORM_HEXEN) return module.header_offset + 4 + 12 * index;
  const int64_t size = module.form == FORM_DIRECT ? SCRIPT_ENTRY_SIZE_DIRECT : SCRIPT_ENTRY_SIZE_INDIRECT;
  return module.sptr.offset + size * index;
}

void ReadDefinitions(const Module& module, Cursor& text, ModuleNames& names) {
  names.scripts.reserve(module.scripts.size());
  for (size_t i = 0; i < module.scripts.size(); ++i) {
    const Script& script = module.scripts[i];
    ScriptDefinition definition;
    definition.number = script.number;
    // Only negative numbers carry a name; a numbered script keeps the empty default.
    if (script.number < 0) definition.name = ReadName(text, script.name);
    definition.param_count = script.param_count;
    definition.entry = ScriptEntryOffset(module, i);
    names.scripts.push_back(std::move(definition));
  }
  names.functions.reserve(module.functions.size());
  for (size_t i = 0; i < module.functions.size(); ++i) {
    const Function& function = module.functions[i];
    FunctionDefinition definition;
    definition.name = ReadName(text, function.name);
    definition.param_count = function.param_count;
    definition.returns = function.returns;
    definition.imported = function.imported;
    definition.entry = module.func.offset + int64_t{FUNCTION_ENTRY_SIZE} * static_cast<int64_t>(i);
    names.functions.push_back(std::move(definition));
  }
}

void ReadVariables(const Module& module, Cursor& text, ModuleNames& names) {
  names.exports.reserve(static_cast<size_t>(module.export_count));
  for (int64_t i = 0; i < module.export_count; ++i) {
    // An export without a name still gets an empty string, so that position i keeps matching
    // export i.
    TextRef name;
    names.exports.push_back(FindExportName(module, text, i, &name) ? ReadName(text, name) : "");
  }
  // MIMP: the index, then the name; AIMP: the index and the size, then the name.
  for (const NumberedName& variable : module.imported_variables) {
    // Entry is found by stepping back from the name over the 4-byte index: a name at 104 gives
    // 100.
    names.imported_variables.push_back(
        {ReadName(text, variable.name), variable.index, 0, variable.name.offset - 4});
  }
  for (const ArrayInfo& array : module.arrays) {
    if (array.imported) {
      // Two 4-byte fields precede the name here, hence 8.
      names.imported_arrays.push_back({ReadName(text, array.name), array.index, array.size, array.name.offset - 8});
    } else {
      // Both vectors grow together, since FindArraySize uses a position in one to read the other.
      // Imported arrays stay out, so it never finds them.
      names.array_indexes.push_back(array.index);
      names.array_sizes.push_back(array.size);
    }
  }
  int64_t at = 0;
  TextRef library;
  while (NextLibrary(module, text, &at, &library)) {
    names.loads.push_back({ReadName(text, library), library.offset});
  }
}

}  // namespace

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

ModuleNames ReadModuleNames(const unsigned char* data, size_t size) {
  ModuleNames names;
  const ByteSource source = MemorySource(data, size);
  Cursor code = OpenCursor(source);
  Module module = LoadModule(code, {});
  if (Failed(code) || !module.is_object_file) return names;
  Cursor text = OpenCursor(source);
  ReadModuleDetails(module, text);
  if (Failed(text)) return names;
  ReadDefinitions(module, text, names);
  ReadVariables(module, text, names);
  names.library_flag = module.library;
  // A failure while copying names leaves loaded false although some lists may already be filled.
  names.loaded = !Failed(text);
  return names;
}

bool FindArraySize(const ModuleNames& names, int32_t index, int32_t* size) {
  // The binary search needs ascending indexes; ReadVariables keeps the order of module.arrays and
  // does not sort. With indexes 2, 5, 9, looking up 5 reads array_sizes[1], while 6 lands on 9 and
  // returns false, leaving *size untouched.
  const auto at = std::lower_bound(names.array_indexes.begin(), names.array_indexes.end(), index);
  if (at == names.array_indexes.end() || *at != index) return false;
  *size = names.array_sizes[static_cast<size_t>(at - names.array_indexes.begin())];
  return true;
}

}  // namespace acs
