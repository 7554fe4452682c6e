/*
 * Turns the plan of a module into the bytes of an object in the indirect form. BuildModule runs
 * each body's emit function to learn the offsets, puts them into the function and script entries,
 * and adds chunks for what the plan holds. Terminate and Instructions make bodies from fixed rows,
 * which ignore the offsets handed to them.
 */
#include "tests/check/checkmods.h"

#include "format/pcodes.h"
#include "writer/encoder.h"

namespace acs {

std::string BuildModule(const ModulePlan& plan) {
  // The bodies are written twice: once to learn where each begins (a body
  // may jump to another), then with those offsets.
  std::vector<const BodyPlan*> bodies;
  for (const FunctionPlan& f : plan.functions) {
    // An imported function may have an empty emit, and calling that would throw.
    if (!f.imported) bodies.push_back(&f.body);
  }
  for (const ScriptPlan& s : plan.scripts) bodies.push_back(&s.body);
  std::vector<int> offsets(bodies.size(), 0);
  CodeWriter code;
  // In the first pass a forward jump still reads 0, so a body must write equally many bytes
  // whatever the offsets are, or the second pass would shift them.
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
  for (const FunctionPlan& f : plan.functions) {
    // `next` moves only for functions with a body and runs on into the scripts, matching the order
    // of `bodies`: own, imported, own, then a script take offsets[0], 0, offsets[1], offsets[2].
    func += FuncEntry(f.params, f.params, f.returns ? 1 : 0, f.imported ? 0 : offsets[next++]);
    functionnames.push_back(f.name);
  }
  std::string sptr;
  std::vector<std::string> scriptnames;
  for (const ScriptPlan& s : plan.scripts) {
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
  if (!plan.strings.empty()) layout.chunks.push_back(Chunk("STRL", StringTableBytes(plan.strings, false)));
  // The chunk has no content; its presence alone marks a library.
  if (plan.library) layout.chunks.push_back(Chunk("ALIB", ""));
  if (!plan.loads.empty()) {
    std::string load;
    for (const std::string& name : plan.loads) load += Cstr(name);
    layout.chunks.push_back(Chunk("LOAD", load));
  }
  if (!plan.exports.empty()) layout.chunks.push_back(Chunk("MEXP", NameList(plan.exports)));
  if (!plan.arrays.empty()) {
    std::string aray;
    for (const auto& [index, size] : plan.arrays) aray += Le32(index) + Le32(size);
    layout.chunks.push_back(Chunk("ARAY", aray));
  }
  if (!plan.imported_variables.empty()) {
    std::string mimp;
    for (const auto& [index, name] : plan.imported_variables) mimp += Le32(index) + Cstr(name);
    layout.chunks.push_back(Chunk("MIMP", mimp));
  }
  if (!plan.imported_arrays.empty()) {
    // Unlike MIMP, the entries follow a count.
    std::string aimp = Le32(static_cast<int64_t>(plan.imported_arrays.size()));
    for (const ModulePlan::ImportedArray& a : plan.imported_arrays) aimp += Le32(a.index) + Le32(a.size) + Cstr(a.name);
    layout.chunks.push_back(Chunk("AIMP", aimp));
  }
  return BuildObject(layout);
}

BodyPlan Terminate() { return Instructions({{PCD_TERMINATE}}); }

BodyPlan Instructions(const std::vector<std::vector<int64_t>>& rows) {
  // The rows are captured by copy, since the body runs after the caller's list is gone.
  return {[rows](CodeWriter& code, const std::vector<int>&) {
    for (const std::vector<int64_t>& row : rows) {
      // A row needs at least its pcode; an empty one would be read out of bounds.
      EmitInstruction(code, static_cast<int>(row[0]), std::vector<int64_t>(row.begin() + 1, row.end()),
                      READING_SKARVEL);
    }
  }};
}

}  // namespace acs
