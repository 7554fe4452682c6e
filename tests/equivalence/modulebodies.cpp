#include "tests/equivalence/modulebodies.h"

#include <fstream>
#include <iterator>

#include <algorithm>

#include "format/pcodes.h"
#include "reader/decode.h"
#include "skarvel/cfgdot.h"
#include "skarvel/decompileinput.h"
#include "skarvel/loader.h"
#include "skarvel/moduleinfo.h"

namespace acs {

struct LoadState {
  std::string bytes;
  ByteSource source;
  Cursor code;
  Cursor text;
  TextOut nowhere;
  Program program;
  ModuleInfo info;
  std::unique_ptr<ListingRun> run;
  std::unique_ptr<DecompileModule> module;
};

namespace {

// PUSHBYTES' values and a case table's pairs, into the body's pool, as the
// decompiler's input keeps them.
void KeepValues(Cursor& lookup, const Instruction& inst, BodyCode& body, CodeInstruction& kept) {
  kept.values_begin = static_cast<uint32_t>(body.values.size());
  if (inst.shape == SHAPE_PUSHBYTES && inst.value_count > 0) {
    Seek(lookup, inst.value_offset);
    for (int32_t k = 0; k < inst.value_count && !Failed(lookup); ++k) {
      body.values.push_back(ReadPushedValue(lookup, inst));
    }
  } else if (inst.shape == SHAPE_CASETABLE && inst.case_count > 0) {
    Seek(lookup, inst.case_table + 4);
    for (int32_t k = 0; k < inst.case_count && !Failed(lookup); ++k) {
      const CaseEntry entry = ReadCaseEntry(lookup);
      body.values.push_back(entry.value);
      body.values.push_back(entry.target);
    }
  }
  kept.values_count = static_cast<uint32_t>(body.values.size() - kept.values_begin);
}

bool EndsFlow(int32_t pcode) {
  return pcode == PCD_TERMINATE || pcode == PCD_RESTART || pcode == PCD_RETURNVOID ||
         pcode == PCD_RETURNVAL || pcode == PCD_GOTO || pcode == PCD_GOTOSTACK;
}

// A body whole, as the meaning layer delimits it: every instruction from
// its start up to where the next body's code begins (or the chunks do). The listing's end-of-body rule
// stops earlier, after a conditional jump back that no later target
// passes (the last test of a do loop at the end of a script), and would
// cut the code that follows it.
BodyCode ReadWholeBody(LoadState& state, int64_t start, int64_t end) {
  BodyCode body;
  body.start = start;
  body.end = start;
  Cursor lookup = OpenCursor(state.source);
  Seek(state.code, start);
  while (Position(state.code) < end && !Failed(state.code)) {
    Instruction inst;
    DecodeInstruction(state.code, state.program.encoding, skarvel_dialect, &inst);
    if (Failed(state.code)) break;
    CodeInstruction kept;
    kept.offset = inst.offset;
    kept.end = inst.end;
    kept.pcode = inst.pcode;
    kept.known = inst.known;
    kept.operand_count = static_cast<uint8_t>(inst.operand_count);
    for (int i = 0; i < inst.operand_count && i < MAX_OPERANDS; ++i) kept.operands[i] = inst.operands[i];
    KeepValues(lookup, inst, body, kept);
    if (Failed(lookup)) break;
    body.instructions.push_back(kept);
    body.end = inst.end;
    Seek(state.code, inst.end);
  }
  body.truncated = Failed(state.code) || Failed(lookup);
  // Zero bytes after the last unconditional transfer are alignment padding,
  // not code: they decode as NOPs, and are left out.
  size_t kept = body.instructions.size();
  while (kept > 0 && body.instructions[kept - 1].pcode == PCD_NOP) kept--;
  if (kept > 0 && kept < body.instructions.size() && EndsFlow(body.instructions[kept - 1].pcode)) {
    body.instructions.resize(kept);
    body.end = body.instructions.back().end;
  }
  return body;
}

// Where each body's code ends: at the next body's start, else at the
// chunks (or the end of the file).
int64_t WholeBodyEnd(const LoadState& state, const std::vector<int64_t>& starts, int64_t start) {
  const auto next = std::upper_bound(starts.begin(), starts.end(), start);
  int64_t end = static_cast<int64_t>(state.bytes.size());
  if (state.program.chunk_start > start) end = std::min(end, state.program.chunk_start);
  if (next != starts.end()) end = std::min(end, *next);
  return end;
}

}  // namespace

LoadedModule LoadModuleBodies(std::string bytes) {
  LoadedModule loaded;
  auto state = std::make_shared<LoadState>();
  state->bytes = std::move(bytes);
  state->source = MemorySource(state->bytes.data(), state->bytes.size());
  state->code = OpenCursor(state->source);
  state->text = OpenCursor(state->source);
  if (!OpenText(&state->nowhere, NowhereSink(), MAX_RESERVE)) return loaded;
  state->program = LoadProgram(state->code, state->nowhere);
  if (Failed(state->code) || !state->program.is_object_file) return loaded;
  state->info = ReadModuleInfo(state->program, state->text);
  if (Failed(state->text)) return loaded;
  state->run = std::make_unique<ListingRun>(
      ListingRun{state->program, state->code, state->text, state->nowhere, {}});
  state->run->full = true;
  state->module = MakeDecompileModule(*state->run, state->info, state->source);
  std::vector<int64_t> starts;
  for (const Function& f : state->program.functions) {
    if (f.code_offset != 0) starts.push_back(f.code_offset);
  }
  for (const Script& s : state->program.scripts) starts.push_back(s.code_offset);
  std::sort(starts.begin(), starts.end());
  const auto whole = [&](int64_t start) { return ReadWholeBody(*state, start, WholeBodyEnd(*state, starts, start)); };
  int32_t unnamed = 1;
  for (size_t i = 0; i < state->program.functions.size(); ++i) {
    const Function& f = state->program.functions[i];
    if (f.code_offset == 0) continue;
    ModuleBody body{BodyTitle(*state->run, true, i, &unnamed), true, f.has_return_value, f.param_count,
                    whole(f.code_offset)};
    loaded.bodies.push_back(std::move(body));
  }
  for (size_t i = 0; i < state->program.scripts.size(); ++i) {
    const Script& s = state->program.scripts[i];
    ModuleBody body{BodyTitle(*state->run, false, i, &unnamed), false, false, s.param_count,
                    whole(s.code_offset)};
    loaded.bodies.push_back(std::move(body));
  }
  loaded.loaded = !Failed(state->code) && !Failed(state->text);
  loaded.facts = &state->module->facts;
  loaded.state = std::move(state);
  return loaded;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace acs
