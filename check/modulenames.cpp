#include "check/modulenames.h"

#include <algorithm>
#include <cstring>

#include "skarvel/loader.h"
#include "skarvel/moduleinfo.h"

namespace acs {

namespace {

std::string ReadText(Cursor& text, const TextRef& ref) {
  if (ref.length <= 0) return "";
  std::string bytes;
  Seek(text, ref.offset);
  int64_t left = ref.length;
  while (left > 0 && !Failed(text)) {
    const uint8_t* piece = nullptr;
    const size_t n = ReadPiece(text, left, &piece);
    if (n == 0) break;
    bytes.append(reinterpret_cast<const char*>(piece), n);
    left -= static_cast<int64_t>(n);
  }
  return bytes;
}

std::string ReadName(Cursor& text, const TextRef& ref) { return UpperCase(ReadText(text, ref)); }

bool HasChunk(Cursor& cursor, const Program& program, const char id[4]) {
  if (program.form == FORM_HEXEN) return false;
  bool found = false;
  ForEachListedChunk(cursor, program.form, program.chunk_start, [&](const ChunkHeader& header) {
    if (std::memcmp(header.id, id, 4) == 0) found = true;
  });
  return found;
}

// Where the script directory's entry i lies: SPTR's entries, or the Hexen
// directory's 12-byte entries before its string table.
int64_t ScriptEntryOffset(const Program& program, size_t i) {
  const auto index = static_cast<int64_t>(i);
  if (program.form == FORM_HEXEN) {
    const int64_t directory =
        program.hexen_strings.slots - 8 - 12 * static_cast<int64_t>(program.scripts.size());
    return directory + 4 + 12 * index;
  }
  const int64_t size = program.form == FORM_DIRECT ? SCRIPT_ENTRY_SIZE_DIRECT : SCRIPT_ENTRY_SIZE_INDIRECT;
  return program.sptr.offset + size * index;
}

void ReadDefinitions(const Program& program, Cursor& text, ModuleNames& names) {
  names.scripts.reserve(program.scripts.size());
  for (size_t i = 0; i < program.scripts.size(); ++i) {
    const Script& script = program.scripts[i];
    ScriptDefinition definition;
    definition.number = script.number;
    if (script.number < 0) definition.name = ReadName(text, script.name);
    definition.param_count = script.param_count;
    definition.entry = ScriptEntryOffset(program, i);
    names.scripts.push_back(std::move(definition));
  }
  names.functions.reserve(program.functions.size());
  for (size_t i = 0; i < program.functions.size(); ++i) {
    const Function& function = program.functions[i];
    FunctionDefinition definition;
    definition.name = ReadName(text, function.name);
    definition.param_count = function.param_count;
    definition.returns = function.has_return_value;
    definition.imported = function.code_offset == 0;
    definition.entry = program.func.offset + int64_t{FUNCTION_ENTRY_SIZE} * static_cast<int64_t>(i);
    names.functions.push_back(std::move(definition));
  }
}

void ReadVariables(const ModuleInfo& info, Cursor& text, ModuleNames& names) {
  names.exports.reserve(static_cast<size_t>(info.export_count));
  for (int64_t i = 0; i < info.export_count; ++i) {
    TextRef name;
    names.exports.push_back(FindExportName(info, text, i, &name) ? ReadName(text, name) : "");
  }
  // MIMP: the index, then the name; AIMP: the index and the size, then the name.
  for (const NumberedName& variable : info.imported_variables) {
    names.imported_variables.push_back(
        {ReadName(text, variable.name), variable.index, 0, variable.name.offset - 4});
  }
  for (const ArrayInfo& array : info.arrays) {
    if (array.imported) {
      names.imported_arrays.push_back({ReadName(text, array.name), array.index, array.size, array.name.offset - 8});
    } else {
      names.array_indexes.push_back(array.index);
      names.array_sizes.push_back(array.size);
    }
  }
  int64_t at = 0;
  TextRef library;
  while (NextLibrary(info, text, &at, &library)) {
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
  TextOut nowhere;
  if (!OpenText(&nowhere, NowhereSink(), MAX_RESERVE)) return names;
  const Program program = LoadProgram(code, nowhere);
  if (Failed(code) || !program.is_object_file) return names;
  Cursor text = OpenCursor(source);
  const ModuleInfo info = ReadModuleInfo(program, text);
  if (Failed(text)) return names;
  ReadDefinitions(program, text, names);
  ReadVariables(info, text, names);
  names.library_flag = HasChunk(text, program, "ALIB");
  names.loaded = !Failed(text);
  return names;
}

bool FindArraySize(const ModuleNames& names, int32_t index, int32_t* size) {
  const auto at = std::lower_bound(names.array_indexes.begin(), names.array_indexes.end(), index);
  if (at == names.array_indexes.end() || *at != index) return false;
  *size = names.array_sizes[static_cast<size_t>(at - names.array_indexes.begin())];
  return true;
}

}  // namespace acs
