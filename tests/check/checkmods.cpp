#include "tests/check/checkmods.h"

#include "format/pcodes.h"
#include "writer/encoder.h"

namespace acs {

std::string BuildModule(const ModuleSpec& spec) {
  // The bodies are written twice: once to learn where each begins (a body
  // may jump to another), then with those offsets.
  std::vector<const BodySpec*> bodies;
  for (const FunctionSpec& f : spec.functions) {
    if (!f.imported) bodies.push_back(&f.body);
  }
  for (const ScriptSpec& s : spec.scripts) bodies.push_back(&s.body);
  std::vector<int> offsets(bodies.size(), 0);
  CodeWriter code;
  for (int pass = 0; pass < 2; ++pass) {
    code = CodeWriter{};
    for (size_t i = 0; i < bodies.size(); ++i) {
      offsets[i] = Here(code);
      bodies[i]->emit(code, offsets);
    }
  }
  std::string func;
  std::vector<std::string> functionnames;
  size_t next = 0;
  for (const FunctionSpec& f : spec.functions) {
    func += FuncEntry(f.params, f.params, f.returns ? 1 : 0, f.imported ? 0 : offsets[next++]);
    functionnames.push_back(f.name);
  }
  std::string sptr;
  std::vector<std::string> scriptnames;
  for (const ScriptSpec& s : spec.scripts) {
    sptr += ScriptEntry8(s.number, 0, s.params, offsets[next++]);
    if (s.number < 0) scriptnames.push_back(s.name);
  }
  ObjectLayout layout;
  layout.form = FORM_INDIRECT;
  layout.code = code.bytes;
  if (!sptr.empty()) layout.chunks.push_back(Chunk("SPTR", sptr));
  if (!scriptnames.empty()) layout.chunks.push_back(Chunk("SNAM", NameList(scriptnames)));
  if (!func.empty()) {
    layout.chunks.push_back(Chunk("FUNC", func));
    layout.chunks.push_back(Chunk("FNAM", NameList(functionnames)));
  }
  if (!spec.strings.empty()) layout.chunks.push_back(Chunk("STRL", StringTableBytes(spec.strings, false)));
  if (spec.library) layout.chunks.push_back(Chunk("ALIB", ""));
  if (!spec.loads.empty()) {
    std::string load;
    for (const std::string& name : spec.loads) load += Cstr(name);
    layout.chunks.push_back(Chunk("LOAD", load));
  }
  if (!spec.exports.empty()) layout.chunks.push_back(Chunk("MEXP", NameList(spec.exports)));
  if (!spec.arrays.empty()) {
    std::string aray;
    for (const auto& [index, size] : spec.arrays) aray += Le32(index) + Le32(size);
    layout.chunks.push_back(Chunk("ARAY", aray));
  }
  if (!spec.imported_variables.empty()) {
    std::string mimp;
    for (const auto& [index, name] : spec.imported_variables) mimp += Le32(index) + Cstr(name);
    layout.chunks.push_back(Chunk("MIMP", mimp));
  }
  if (!spec.imported_arrays.empty()) {
    std::string aimp = Le32(static_cast<int64_t>(spec.imported_arrays.size()));
    for (const ModuleSpec::ImportedArray& a : spec.imported_arrays) aimp += Le32(a.index) + Le32(a.size) + Cstr(a.name);
    layout.chunks.push_back(Chunk("AIMP", aimp));
  }
  return BuildObject(layout);
}

BodySpec Terminate() { return Instructions({{PCD_TERMINATE}}); }

BodySpec Instructions(const std::vector<std::vector<int64_t>>& rows) {
  return {[rows](CodeWriter& code, const std::vector<int>&) {
    for (const std::vector<int64_t>& row : rows) {
      EmitInstruction(code, static_cast<int>(row[0]), std::vector<int64_t>(row.begin() + 1, row.end()),
                      READING_SKARVEL);
    }
  }};
}

}  // namespace acs
