#include "check/bodycheck.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "analysis/instructions.h"
#include "analysis/module.h"
#include "check/modulenames.h"
#include "decompile/cfg.h"
#include "decompile/input.h"
#include "format/pcodeclasses.h"
#include "format/pcodes.h"
#include "reader/stringsearch.h"

namespace acs {

namespace {

constexpr int64_t NO_LIMIT = std::numeric_limits<int64_t>::max();

struct Body {
  std::string name;  // "script 5", "script \"Name\"", "function foo"
  BodyRef ref;
  int64_t start = 0;
  int64_t limit = NO_LIMIT;  // the extent's end: where the next body or the end of the code begins
  bool is_function = false;
  int32_t param_count = 0;   // as the body names its variables (0 for a count that is no real one)
};

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Every body with code inside the file, functions first, then scripts, each
// with its extent (analysis/module.h).
std::vector<Body> BodiesOf(const Module& module, Cursor& text, int64_t file_size) {
  std::vector<Body> bodies;
  ForEachBody(module, [&](const BodyRef& ref) {
    if (ref.imported || ref.extent.start < HEADER_SIZE || ref.extent.start >= file_size) return true;
    Body body;
    body.ref = ref;
    body.start = ref.extent.start;
    body.limit = ref.extent.end >= 0 ? ref.extent.end : NO_LIMIT;
    body.is_function = ref.kind == BODY_FUNCTION;
    body.param_count = ref.param_count;
    if (body.is_function) {
      const std::string name = ReadText(text, module.functions[ref.index].name);
      body.name = "function " + (name.empty() ? std::to_string(ref.index) : name);
    } else {
      const Script& script = module.scripts[ref.index];
      const std::string name = script.number < 0 ? ReadText(text, script.name) : "";
      body.name = "script " + (name.empty() ? std::to_string(script.number) : Quoted(name));
    }
    bodies.push_back(std::move(body));
    return true;
  });
  return bodies;
}

// ---------------------------------------------------------------------------
// One body.

struct BodyRun {
  const Module& module;
  Cursor& slots;
  Cursor& texts;
  const VisibleScripts* visible;
  const Body& body;
  const BodyCode& code;
  std::vector<Finding>& findings;
};

void Add(BodyRun& run, Severity severity, const char* code, int64_t offset, std::string text,
         std::vector<std::string> names = {}, std::vector<int64_t> numbers = {}) {
  run.findings.push_back(
      {severity, code, run.body.name, offset, std::move(text), std::move(names), std::move(numbers)});
}

const char* MnemonicOf(const CodeInstruction& inst) {
  return inst.known && inst.pcode >= 0 && inst.pcode < NUM_PCODES ? pcode_names[static_cast<size_t>(inst.pcode)]
                                                                  : "UNKNOWN";
}

bool IsInstruction(const BodyCode& code, int64_t offset) {
  const auto at = std::lower_bound(code.instructions.begin(), code.instructions.end(), offset,
                                   [](const CodeInstruction& inst, int64_t o) { return inst.offset < o; });
  return at != code.instructions.end() && at->offset == offset;
}

bool Jumps(const CodeInstruction& inst) {
  if (!inst.known) return false;
  const OperandShapeKind shape = pcode_shapes[static_cast<size_t>(inst.pcode)].kind;
  return shape == SHAPE_JUMP || shape == SHAPE_CASEJUMP || shape == SHAPE_CASETABLE;
}

// The targets of a jump or case table that are no instruction of the body.
void CheckTargets(BodyRun& run, const CodeInstruction& inst, std::vector<JumpTargetOf>& targets) {
  if (!Jumps(inst)) return;
  InstructionTargets(inst, run.code.values, &targets);
  for (const JumpTargetOf& jump : targets) {
    const int64_t t = jump.target;
    if (IsInstruction(run.code, t)) continue;
    const std::string what = std::string(MnemonicOf(inst)) + " jumps to " + std::to_string(t);
    if (t >= run.body.start && t < run.code.end && t < run.body.limit) {
      Add(run, SEVERITY_ERROR, "jump-into-instruction", inst.offset, what + ", inside an instruction", {}, {t});
    } else {
      Add(run, SEVERITY_ERROR, "jump-outside-body", inst.offset, what + ", outside this body", {}, {t});
    }
  }
}

// CASEGOTOSORTED's values must ascend: the engine searches them by halves.
void CheckCaseTable(BodyRun& run, const CodeInstruction& inst) {
  if (!inst.known || inst.pcode != PCD_CASEGOTOSORTED) return;
  for (uint32_t i = 2; i + 1 < inst.values_count; i += 2) {
    const int32_t previous = run.code.values[inst.values_begin + i - 2];
    const int32_t value = run.code.values[inst.values_begin + i];
    if (value >= previous) continue;
    Add(run, SEVERITY_ERROR, "unsorted-case-table", inst.offset,
        "CASEGOTOSORTED's case " + std::to_string(value) + " comes after case " + std::to_string(previous) +
            ": the engine searches the table by halves and misses cases",
        {}, {value, previous});
    return;
  }
}

// The arguments of a call as far as they are constants (the meaning
// layer's), from the body's list at `constant` on (moved past them).
std::array<CallArgument, MAX_CALL_ARGUMENTS> CallArguments(const BodyRun& run, const CodeInstruction& inst,
                                                           size_t& constant) {
  std::array<CallArgument, MAX_CALL_ARGUMENTS> args{};
  const auto& constants = run.code.call_constants;
  while (constant < constants.size() && constants[constant].offset < inst.offset) ++constant;
  for (; constant < constants.size() && constants[constant].offset == inst.offset; ++constant) {
    const auto at = static_cast<size_t>(constants[constant].argument);
    if (at < args.size()) args[at] = {true, constants[constant].value};
  }
  return args;
}

// The arguments a line special takes: from the stack (LSPEC1 to LSPEC5,
// LSPEC5RESULT) or from the operands after the special's number.
int SpecialArgumentCount(const CodeInstruction& inst) {
  const OperandShapeKind shape = pcode_shapes[static_cast<size_t>(inst.pcode)].kind;
  if (shape == SHAPE_LSPECDIRECT || shape == SHAPE_LSPECDIRECTB) return inst.operand_count - 1;
  if (inst.pcode >= PCD_LSPEC1 && inst.pcode <= PCD_LSPEC5) return inst.pcode - PCD_LSPEC1 + 1;
  return inst.pcode == PCD_LSPEC5RESULT ? 5 : 0;
}

bool IsLineSpecial(const CodeInstruction& inst) {
  const int32_t p = inst.pcode;
  return (p >= PCD_LSPEC1 && p <= PCD_LSPEC5DIRECT) || p == PCD_LSPEC5RESULT ||
         (p >= PCD_LSPEC1DIRECTB && p <= PCD_LSPEC5DIRECTB);
}

// A script start (the meaning layer's FindScriptStart) whose script and map
// (0, the current map) are constants: in the code, or as the value flow
// finds one on every path.
void CheckStart(BodyRun& run, const CodeInstruction& inst, size_t& constant) {
  if (!inst.known) return;
  int count = 0;
  const ScriptStart* starter = nullptr;
  if (IsLineSpecial(inst)) {
    starter = FindScriptStart(CALL_SPECIAL, inst.operands[0]);
    count = SpecialArgumentCount(inst);
  } else if (inst.pcode == PCD_CALLFUNC) {
    starter = FindScriptStart(CALL_BUILTIN, inst.operands[1]);
    count = inst.operands[0];
  }
  if (starter == nullptr || count < 1 || count > MAX_CALL_ARGUMENTS) return;
  const bool named = starter->kind == CALL_BUILTIN;
  const std::array<CallArgument, MAX_CALL_ARGUMENTS> args = CallArguments(run, inst, constant);
  if (!args[0].known) return;
  if (starter->has_map && (count < 2 || !args[1].known || args[1].value != 0)) return;
  std::string key;
  int32_t param_count = 0;
  bool defined = false;
  if (named) {
    TextPieces text;
    if (!FindTableString(run.module, run.slots, run.texts, args[0].value, &text)) return;
    ForEachPiece(text, [&](const uint8_t* bytes, size_t n) { key.append(reinterpret_cast<const char*>(bytes), n); });
    const std::string name = UpperCase(key);
    defined = run.visible->find(0, &name, &param_count);
  } else {
    defined = run.visible->find(args[0].value, nullptr, &param_count);
  }
  const int32_t* params = defined ? &param_count : nullptr;
  // Arguments the script has no parameter for are dropped; a constant 0
  // there is what the slot holds anyway, so only others are reported.
  const int first = starter->has_map ? 2 : 1;
  int passed = 0;
  for (int i = first; i < count && i < first + starter->script_args; ++i) {
    const CallArgument& arg = args[static_cast<size_t>(i)];
    if (!arg.known || arg.value != 0) passed = i - first + 1;
  }
  if (params != nullptr && passed <= *params) return;
  const std::string what = named ? "script " + Quoted(key) : "script " + std::to_string(args[0].value);
  if (params == nullptr) {
    Add(run, SEVERITY_ERROR, "unknown-script", inst.offset,
        std::string(starter->name) + " starts " + what + ", which no module loaded with this one defines",
        named ? std::vector<std::string>{key} : std::vector<std::string>{},
        named ? std::vector<int64_t>{} : std::vector<int64_t>{args[0].value});
    return;
  }
  Add(run, SEVERITY_WARNING, "extra-arguments", inst.offset,
      std::string(starter->name) + " passes " + std::to_string(passed) + " argument" + (passed == 1 ? "" : "s") +
          " to " + what + ", which takes " + std::to_string(*params),
      named ? std::vector<std::string>{key} : std::vector<std::string>{}, {passed, *params});
}

void CheckCall(BodyRun& run, const CodeInstruction& inst) {
  if (!inst.known) return;
  if (inst.pcode != PCD_CALL && inst.pcode != PCD_CALLDISCARD && inst.pcode != PCD_PUSHFUNCTION) return;
  const int64_t index = inst.operands[0];
  const auto count = static_cast<int64_t>(run.module.functions.size());
  if (index >= 0 && index < count) return;
  Add(run, SEVERITY_ERROR, "bad-function-index", inst.offset,
      std::string(MnemonicOf(inst)) + " names function " + std::to_string(index) + ", but FUNC holds " +
          std::to_string(count) + " function" + (count == 1 ? "" : "s"),
      {}, {index, count});
}

// The values that the meaning layer knows to be string indexes, against
// the string table. `use` walks the body's string uses alongside.
void CheckStrings(BodyRun& run, const CodeInstruction& inst, size_t& use) {
  const auto& uses = run.code.strings;
  while (use < uses.size() && uses[use].first < inst.offset) ++use;
  for (; use < uses.size() && uses[use].first == inst.offset; ++use) {
    const int32_t value = uses[use].second;
    int64_t index = 0;
    if (inst.known && inst.pcode == PCD_PUSHBYTES) {
      if (value < 0 || static_cast<uint32_t>(value) >= inst.values_count) continue;
      index = run.code.values[inst.values_begin + static_cast<uint32_t>(value)];
    } else if (value >= 0 && value < inst.operand_count) {
      index = inst.operands[value];
    } else {
      continue;
    }
    const int64_t count = run.module.strings.count;
    if (index >= 0 && index < count) continue;
    Add(run, SEVERITY_ERROR, "bad-string-index", inst.offset,
        std::string(MnemonicOf(inst)) + " uses string " + std::to_string(index) + ", but the string table holds " +
            std::to_string(count) + " string" + (count == 1 ? "" : "s"),
        {}, {index, count});
  }
}

// Each instruction of the body once, in order: its jumps, case table, call,
// strings and script start; the first unknown pcode ends the checks of the
// body (the engine stops there, and what follows is no known code).
// Returns whether the walk met an unknown pcode.
bool WalkInstructions(BodyRun& run) {
  const std::vector<CodeInstruction>& list = run.code.instructions;
  std::vector<JumpTargetOf> targets;
  size_t use = 0;
  size_t constant = 0;
  for (const CodeInstruction& inst : list) {
    if (!inst.known) {
      Add(run, SEVERITY_WARNING, "unknown-pcode", inst.offset,
          "pcode " + std::to_string(inst.pcode) + " is none the engine knows: the script ends here", {},
          {inst.pcode});
      return true;
    }
    CheckTargets(run, inst, targets);
    CheckCaseTable(run, inst);
    if (run.visible != nullptr) CheckStart(run, inst, constant);
    CheckCall(run, inst);
    CheckStrings(run, inst, use);
  }
  return false;
}

bool IsSubstantive(const CodeInstruction& inst) {
  if (!inst.known) return true;
  switch (inst.pcode) {
    case PCD_NOP:
    case PCD_GOTO:
    case PCD_TERMINATE:
    case PCD_RESTART:
    case PCD_RETURNVOID:
      return false;
    default:
      return true;
  }
}

// `return 0;` after branches that all return: a function's closing return
// of a constant that the compiler asks for, which no path needs.
bool IsDefaultReturn(const std::vector<const CodeInstruction*>& run) {
  if (run.size() != 2 || !run[0]->known || !run[1]->known || run[1]->pcode != PCD_RETURNVAL) return false;
  switch (run[0]->pcode) {
    case PCD_PUSHNUMBER:
    case PCD_PUSHBYTE:
      return true;
    default:
      return false;
  }
}

// From the body's control-flow graph: the stack that underflows or whose
// depth differs where paths meet, and the blocks that no path reaches, each
// run of them reported once at its first instruction that does something
// (a compiler's own closing TERMINATE or RETURNVOID after a return, the
// GOTO of a loop that never ends or of an if-else whose branch returned,
// is nothing anybody wrote).
void CheckGraph(BodyRun& run, const BodyContext& context) {
  const Cfg cfg = BuildCfg(context);
  bool complete = true;
  for (const Conflict& conflict : cfg.conflicts) {
    if (conflict.kind == ConflictKind::Underflow) {
      Add(run, SEVERITY_ERROR, "stack-underflow", conflict.offset,
          "the instruction takes more values than the stack holds (" + std::to_string(conflict.depth) + ")",
          {}, {conflict.depth});
    } else if (conflict.kind == ConflictKind::DepthMismatch) {
      Add(run, SEVERITY_ERROR, "stack-mismatch", conflict.offset,
          "paths meet here with " + std::to_string(conflict.depth) + " and " + std::to_string(conflict.other) +
              " values on the stack",
          {}, {conflict.depth, conflict.other});
    } else if (conflict.kind != ConflictKind::JumpOutside) {
      complete = false;  // a jump nobody can follow, or code that cannot be read
    }
  }
  if (!complete) return;
  const std::vector<CodeInstruction>& list = context.code->instructions;
  for (size_t b = 0; b < cfg.blocks.size();) {
    if (cfg.blocks[b].reachable) {
      ++b;
      continue;
    }
    // A run of blocks that no path reaches, and what its instructions do.
    std::vector<const CodeInstruction*> substantive;
    for (; b < cfg.blocks.size() && !cfg.blocks[b].reachable; ++b) {
      const BasicBlock& block = cfg.blocks[b];
      for (uint32_t i = block.first; i < block.first + block.count && i < list.size(); ++i) {
        if (IsSubstantive(list[i]) && substantive.size() < 3) substantive.push_back(&list[i]);
      }
    }
    if (substantive.empty() || IsDefaultReturn(substantive)) continue;
    const int64_t at = substantive.front()->offset;
    Add(run, SEVERITY_WARNING, "unreachable-code", at, "no path reaches the code at " + std::to_string(at), {}, {at});
  }
}

void CheckBody(BodyRun& run, const ModuleFacts& facts_of_module) {
  if (WalkInstructions(run) || run.code.truncated) return;
  BodyContext context;
  context.code = &run.code;
  context.module = &facts_of_module;
  context.param_count = run.body.param_count;
  context.is_function = run.body.is_function;
  CheckGraph(run, context);
}

}  // namespace

void CheckBodies(const unsigned char* data, size_t size, const VisibleScripts* visible,
                 std::vector<Finding>& findings) {
  const ByteSource source = MemorySource(data, size);
  Cursor code = OpenCursor(source);
  Module module = LoadModule(code, {});
  if (Failed(code) || !module.is_object_file) return;
  Cursor text = OpenCursor(source);
  ReadModuleDetails(module, text);
  if (Failed(text)) return;
  Cursor slots = OpenCursor(source);
  Cursor texts = OpenCursor(source);
  Cursor body_code = OpenCursor(source);
  Cursor body_text = OpenCursor(source);
  // The body's instructions are decoded once, into the decompiler's input.
  const std::unique_ptr<DecompileInput> decompile = OpenDecompileInput(module, body_code, body_text);
  BodyCode decoded;
  // Entries that share their code (one start, one extent: a module can list
  // thousands of scripts at one offset) are one body to check: its findings
  // are worked out once and given to each entry under its own name, so the
  // cost follows the code, not the code times the entries.
  std::map<std::tuple<int64_t, int64_t, bool, int32_t>, std::pair<size_t, size_t>> checked;
  for (const Body& body : BodiesOf(module, text, static_cast<int64_t>(size))) {
    const auto key = std::make_tuple(body.start, body.limit, body.is_function, body.param_count);
    const auto seen = checked.find(key);
    if (seen != checked.end()) {
      const auto [first, count] = seen->second;
      for (size_t i = first; i < first + count; ++i) {
        Finding copy = findings[i];
        copy.body = body.name;
        findings.push_back(std::move(copy));
      }
      continue;
    }
    const size_t first = findings.size();
    // A failed read of one body leaves the next one's cursors fresh.
    body_code = OpenCursor(source);
    body_text = OpenCursor(source);
    ReadBodyCode(*decompile, body.ref, &decoded);
    BodyRun run{module, slots, texts, visible, body, decoded, findings};
    CheckBody(run, decompile->facts);
    checked.emplace(key, std::make_pair(first, findings.size() - first));
  }
}

}  // namespace acs
