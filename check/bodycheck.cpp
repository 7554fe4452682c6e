#include "check/bodycheck.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "format/pcodes.h"
#include "check/modulenames.h"
#include "decompile/cfg.h"
#include "skarvel/bodyfacts.h"
#include "skarvel/decompileinput.h"
#include "skarvel/loader.h"
#include "skarvel/moduleinfo.h"

namespace acs {

namespace {

constexpr int64_t NO_LIMIT = std::numeric_limits<int64_t>::max();

struct Body {
  std::string name;  // "script 5", "script \"Name\"", "function foo"
  int64_t start = 0;
  int64_t limit = NO_LIMIT;  // where the next body or the end of the code begins
  bool isfunction = false;
  int32_t param_count = 0;   // as the body names its variables (0 for a count that is no real one)
};

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string ReadRef(Cursor& text, const TextRef& ref) {
  std::string bytes;
  if (ref.length <= 0) return bytes;
  Seek(text, ref.offset);
  for (int64_t left = ref.length; left > 0 && !Failed(text);) {
    const uint8_t* piece = nullptr;
    const size_t n = ReadPiece(text, left, &piece);
    if (n == 0) break;
    bytes.append(reinterpret_cast<const char*>(piece), n);
    left -= static_cast<int64_t>(n);
  }
  return bytes;
}

// Where the code region that holds the bodies ends: the chunks of the
// chunked forms follow the code, the Hexen form's directory too.
int64_t CodeEnd(const Program& program, int64_t filesize) {
  if (program.form != FORM_HEXEN) return program.chunkstart;
  const int64_t directory =
      program.hexenstrings.slots - 8 - 12 * static_cast<int64_t>(program.scripts.size());
  return directory > 0 ? directory : filesize;
}

// Every body with code inside the file, functions first, then scripts, each
// ending where the next body (by code offset) or the code region begins.
std::vector<Body> BodiesOf(const Program& program, Cursor& text, int64_t filesize) {
  std::vector<Body> bodies;
  auto inside = [&](int64_t offset) { return offset >= HEADER_SIZE && offset < filesize; };
  for (size_t i = 0; i < program.functions.size(); ++i) {
    const Function& function = program.functions[i];
    if (function.codeoffset == 0 || !inside(function.codeoffset)) continue;
    const std::string name = ReadRef(text, function.name);
    bodies.push_back({"function " + (name.empty() ? std::to_string(i) : name), function.codeoffset, NO_LIMIT,
                      true, IsParameterCount(function.paramcount) ? function.paramcount : 0});
  }
  for (const Script& script : program.scripts) {
    if (!inside(script.codeoffset)) continue;
    const std::string name = script.number < 0 ? ReadRef(text, script.name) : "";
    bodies.push_back({"script " + (name.empty() ? std::to_string(script.number) : Quoted(name)),
                      script.codeoffset, NO_LIMIT, false,
                      IsParameterCount(script.paramcount) ? script.paramcount : 0});
  }
  std::vector<int64_t> starts;
  starts.reserve(bodies.size());
  for (const Body& body : bodies) starts.push_back(body.start);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  const int64_t codeend = CodeEnd(program, filesize);
  for (Body& body : bodies) {
    const auto next = std::upper_bound(starts.begin(), starts.end(), body.start);
    body.limit = next != starts.end() ? *next : codeend > body.start ? codeend : NO_LIMIT;
  }
  return bodies;
}

// ---------------------------------------------------------------------------
// The scripts that code starts: the line specials and the built-in
// functions that take a script number or name as their first argument.

struct Starter {
  bool named = false;      // a CALLFUNC built-in, its script a string
  int32_t number = 0;      // the special's number or the function's index
  const char* name = "";
  bool has_map = true;     // its second argument is the map (0: the current one)
  int script_args = 0;     // how many of its arguments reach the script (after script and map)
};

constexpr std::array<Starter, 14> starters = {{
    {false, 80, "ACS_Execute", true, 3},
    {false, 81, "ACS_Suspend", true, 0},
    {false, 82, "ACS_Terminate", true, 0},
    {false, 83, "ACS_LockedExecute", true, 2},
    {false, 84, "ACS_ExecuteWithResult", false, 4},
    {false, 85, "ACS_LockedExecuteDoor", true, 2},
    {false, 226, "ACS_ExecuteAlways", true, 3},
    {true, 39, "ACS_NamedExecute", true, 3},
    {true, 40, "ACS_NamedSuspend", true, 0},
    {true, 41, "ACS_NamedTerminate", true, 0},
    {true, 42, "ACS_NamedLockedExecute", true, 2},
    {true, 43, "ACS_NamedLockedExecuteDoor", true, 2},
    {true, 44, "ACS_NamedExecuteWithResult", false, 4},
    {true, 45, "ACS_NamedExecuteAlways", true, 3},
}};

const Starter* FindStarter(bool named, int32_t number) {
  for (const Starter& s : starters) {
    if (s.named == named && s.number == number) return &s;
  }
  return nullptr;
}

// The values the last instructions left on the stack, as far as they are
// constants: a push of constants, a push of a variable (one value, not
// known), TAGSTRING (the value stays). Anything else, and a label (another
// path may arrive with other values), forgets them.
struct StackValue {
  bool known = false;
  int32_t value = 0;
};

struct RecentValues {
  static constexpr int SIZE = 16;
  std::array<StackValue, SIZE> ring{};
  int count = 0;  // values known to be on top, at most SIZE
  int top = 0;    // index of the next slot
};

void Push(RecentValues& recent, StackValue value) {
  recent.ring[static_cast<size_t>(recent.top)] = value;
  recent.top = (recent.top + 1) % RecentValues::SIZE;
  recent.count = std::min(recent.count + 1, RecentValues::SIZE);
}

// The value `depth` places below the top; unknown when it is not remembered.
StackValue ValueAt(const RecentValues& recent, int64_t depth) {
  if (depth < 0 || depth >= recent.count) return {};
  const int64_t at = (recent.top - 1 - depth + int64_t{2} * RecentValues::SIZE) % RecentValues::SIZE;
  return recent.ring[static_cast<size_t>(at)];
}

void Remember(RecentValues& recent, const Instruction& inst, Cursor& lookup) {
  if (!inst.known) {
    recent.count = 0;
    return;
  }
  switch (inst.pcode) {
    case PCD_PUSHNUMBER:
    case PCD_PUSHBYTE:
    case PCD_PUSH2BYTES:
    case PCD_PUSH3BYTES:
    case PCD_PUSH4BYTES:
    case PCD_PUSH5BYTES:
      for (int i = 0; i < inst.operandcount; ++i) Push(recent, {true, inst.operands[i]});
      return;
    case PCD_PUSHBYTES:
      if (inst.valuecount < 0 || inst.valuecount > RecentValues::SIZE) {
        recent.count = 0;
        return;
      }
      Seek(lookup, inst.valueoffset);
      for (int32_t i = 0; i < inst.valuecount; ++i) Push(recent, {true, ReadPushedValue(lookup, inst)});
      return;
    case PCD_PUSHSCRIPTVAR:
    case PCD_PUSHMAPVAR:
    case PCD_PUSHWORLDVAR:
    case PCD_PUSHGLOBALVAR:
    case PCD_PUSHFUNCTION:
      Push(recent, {});
      return;
    case PCD_TAGSTRING:
      return;
    default:
      recent.count = 0;
      return;
  }
}

// ---------------------------------------------------------------------------
// One body.

struct Jump {
  int64_t from = 0;  // the instruction
  int64_t target = 0;
  const char* what = "";  // its mnemonic
};

struct BodyRun {
  const Program& program;
  const ModuleInfo& info;
  Cursor& code;
  Cursor& lookup;
  Cursor& slots;
  Cursor& texts;
  const VisibleScripts* visible;
  const Body& body;
  std::vector<Finding>& findings;
  std::vector<Jump> jumps;
  int64_t walk_end = 0;     // after the last instruction walked
  bool stopped = false;     // the walk stopped at an unknown pcode or a failed read
  bool computed = false;    // GOTOSTACK: jumps the walk cannot follow
  std::vector<int64_t> labels;  // the targets that are instructions of the body, ascending
};

void Add(BodyRun& run, Severity severity, const char* code, int64_t offset, std::string text,
         std::vector<std::string> names = {}, std::vector<int64_t> numbers = {}) {
  run.findings.push_back(
      {severity, code, run.body.name, offset, std::move(text), std::move(names), std::move(numbers)});
}

const char* MnemonicOf(const Instruction& inst) {
  return inst.known ? pcode_names[static_cast<size_t>(inst.pcode)] : "UNKNOWN";
}

// The case table of CASEGOTOSORTED: its targets, and whether its values
// ascend as the engine's search by halves needs.
void ReadCaseTable(BodyRun& run, const Instruction& inst, int64_t* furthest) {
  Seek(run.lookup, inst.casetable + 4);
  int32_t previous = 0;
  bool reported = false;
  for (int32_t i = 0; i < inst.casecount && !Failed(run.lookup); ++i) {
    const CaseEntry entry = ReadCaseEntry(run.lookup);
    if (Failed(run.lookup)) break;
    if (i > 0 && entry.value < previous && !reported) {
      reported = true;
      Add(run, SEVERITY_ERROR, "unsorted-case-table", inst.offset,
          "CASEGOTOSORTED's case " + std::to_string(entry.value) + " comes after case " +
              std::to_string(previous) + ": the engine searches the table by halves and misses cases",
          {}, {entry.value, previous});
    }
    previous = entry.value;
    run.jumps.push_back({inst.offset, entry.target, "CASEGOTOSORTED"});
    if (entry.target < run.body.limit) *furthest = std::max<int64_t>(*furthest, entry.target);
  }
}

// The first walk: the jumps and case tables, unknown pcodes, and where the
// body ends: after a terminator or a jump once no target met lies beyond,
// or where the next body begins.
void WalkJumps(BodyRun& run) {
  const CodeEncoding encoding = run.program.encoding;
  Seek(run.code, run.body.start);
  int64_t furthest = -1;
  Instruction inst;
  while (!Failed(run.code) && Position(run.code) < run.body.limit) {
    DecodeInstruction(run.code, encoding, skarveldialect, &inst);
    if (Failed(run.code)) {
      run.stopped = true;
      return;
    }
    run.walk_end = inst.end;
    if (!inst.known) {
      Add(run, SEVERITY_WARNING, "unknown-pcode", inst.offset,
          "pcode " + std::to_string(inst.pcode) + " is none the engine knows: the script ends here",
          {}, {inst.pcode});
      run.stopped = true;
      return;
    }
    if (inst.pcode == PCD_GOTOSTACK) run.computed = true;
    int64_t target = 0;
    if (JumpTarget(inst, &target)) {
      run.jumps.push_back({inst.offset, target, MnemonicOf(inst)});
      if (target < run.body.limit) furthest = std::max(furthest, target);
    }
    if (inst.shape == SHAPE_CASETABLE) ReadCaseTable(run, inst, &furthest);
    const bool mayend = inst.shape == SHAPE_END || (inst.known && inst.pcode == PCD_GOTO);
    if (mayend && inst.end > furthest) return;
  }
}

// The jumps whose target is no instruction of the body.
void CheckTargets(BodyRun& run) {
  for (const Jump& jump : run.jumps) {
    const int64_t t = jump.target;
    if (std::binary_search(run.labels.begin(), run.labels.end(), t)) continue;
    if (t < run.body.start || t >= run.body.limit) {
      Add(run, SEVERITY_ERROR, "jump-outside-body", jump.from,
          std::string(jump.what) + " jumps to " + std::to_string(t) + ", outside this body", {}, {t});
    } else if (t < run.walk_end) {
      Add(run, SEVERITY_ERROR, "jump-into-instruction", jump.from,
          std::string(jump.what) + " jumps to " + std::to_string(t) + ", inside an instruction", {}, {t});
    } else if (!run.stopped) {
      Add(run, SEVERITY_ERROR, "jump-outside-body", jump.from,
          std::string(jump.what) + " jumps to " + std::to_string(t) + ", past the end of this body",
          {}, {t});
    }
  }
}

// The arguments of a call as far as they are constants: those in the
// operands of a direct form, else the values the stack holds.
std::vector<StackValue> CallArguments(const Instruction& inst, int count, const RecentValues& recent) {
  std::vector<StackValue> args(static_cast<size_t>(std::max(count, 0)));
  const bool direct = inst.shape == SHAPE_LSPECDIRECT || inst.shape == SHAPE_LSPECDIRECTB;
  for (int i = 0; i < count; ++i) {
    args[static_cast<size_t>(i)] = direct ? StackValue{true, inst.operands[1 + i]} : ValueAt(recent, count - 1 - i);
  }
  return args;
}

// A script start: a line special or built-in of `starters` whose script and
// map (0, the current map) are constants.
void CheckStart(BodyRun& run, const Instruction& inst, const RecentValues& recent) {
  int32_t number = 0;
  int count = 0;
  const Starter* starter = nullptr;
  if (LineSpecialOf(inst, &number)) {
    starter = FindStarter(false, number);
    count = DirectArgumentCount(inst);
    if (count == 0) {
      if (inst.pcode >= PCD_LSPEC1 && inst.pcode <= PCD_LSPEC5) count = inst.pcode - PCD_LSPEC1 + 1;
      if (inst.pcode == PCD_LSPEC5RESULT) count = 5;
    }
  } else if (BuiltinFunctionOf(inst, &number)) {
    starter = FindStarter(true, number);
    count = inst.operands[0];
  }
  if (starter == nullptr || count < 1 || count > 16) return;
  const std::vector<StackValue> args = CallArguments(inst, count, recent);
  if (!args[0].known) return;
  if (starter->has_map && (count < 2 || !args[1].known || args[1].value != 0)) return;
  std::string what;
  std::string key;
  const int32_t* params = nullptr;
  if (starter->named) {
    TextPieces text;
    if (!FindTableString(run.info, run.slots, run.texts, args[0].value, &text)) return;
    ForEachPiece(text, [&](const uint8_t* bytes, size_t n) { key.append(reinterpret_cast<const char*>(bytes), n); });
    what = "script " + Quoted(key);
    const auto found = run.visible->names.find(UpperCase(key));
    if (found != run.visible->names.end()) params = &found->second;
  } else {
    what = "script " + std::to_string(args[0].value);
    const auto found = run.visible->numbers.find(args[0].value);
    if (found != run.visible->numbers.end()) params = &found->second;
  }
  if (params == nullptr) {
    Add(run, SEVERITY_ERROR, "unknown-script", inst.offset,
        std::string(starter->name) + " starts " + what + ", which no module loaded with this one defines",
        starter->named ? std::vector<std::string>{key} : std::vector<std::string>{},
        starter->named ? std::vector<int64_t>{} : std::vector<int64_t>{args[0].value});
    return;
  }
  // Arguments the script has no parameter for are dropped; a constant 0
  // there is what the slot holds anyway, so only others are reported.
  const int first = starter->has_map ? 2 : 1;
  int passed = 0;
  for (int i = first; i < count && i < first + starter->script_args; ++i) {
    const StackValue& arg = args[static_cast<size_t>(i)];
    if (!arg.known || arg.value != 0) passed = i - first + 1;
  }
  if (passed > *params) {
    Add(run, SEVERITY_WARNING, "extra-arguments", inst.offset,
        std::string(starter->name) + " passes " + std::to_string(passed) + " argument" +
            (passed == 1 ? "" : "s") + " to " + what + ", which takes " + std::to_string(*params),
        starter->named ? std::vector<std::string>{key} : std::vector<std::string>{},
        {passed, *params});
  }
}

void CheckCall(BodyRun& run, const Instruction& inst) {
  if (!inst.known) return;
  if (inst.pcode != PCD_CALL && inst.pcode != PCD_CALLDISCARD && inst.pcode != PCD_PUSHFUNCTION) return;
  const int64_t index = inst.operands[0];
  const auto count = static_cast<int64_t>(run.program.functions.size());
  if (index >= 0 && index < count) return;
  Add(run, SEVERITY_ERROR, "bad-function-index", inst.offset,
      std::string(MnemonicOf(inst)) + " names function " + std::to_string(index) + ", but FUNC holds " +
          std::to_string(count) + " function" + (count == 1 ? "" : "s"),
      {}, {index, count});
}

// The values that the meaning layer knows to be string indexes, against
// the string table.
void CheckStrings(BodyRun& run, const Instruction& inst, const BodyFacts& facts) {
  for (size_t i = FirstStringUseFrom(facts, inst.offset);
       i < facts.strings.size() && facts.strings[i].offset == inst.offset; ++i) {
    const int32_t value = facts.strings[i].value;
    int64_t index = 0;
    if (inst.shape == SHAPE_PUSHBYTES) {
      Seek(run.lookup, inst.valueoffset + int64_t{value} * inst.valuewidth);
      index = ReadPushedValue(run.lookup, inst);
    } else if (value < inst.operandcount) {
      index = inst.operands[value];
    } else {
      continue;
    }
    const int64_t count = run.info.strings.count;
    if (index >= 0 && index < count) continue;
    Add(run, SEVERITY_ERROR, "bad-string-index", inst.offset,
        std::string(MnemonicOf(inst)) + " uses string " + std::to_string(index) + ", but the string table holds " +
            std::to_string(count) + " string" + (count == 1 ? "" : "s"),
        {}, {index, count});
  }
}

// The second walk, over the instructions the first one found: labels, and
// the checks of each instruction.
void WalkInstructions(BodyRun& run, const BodyFacts& facts) {
  std::vector<int64_t> targets;
  targets.reserve(run.jumps.size());
  for (const Jump& jump : run.jumps) targets.push_back(jump.target);
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  Seek(run.code, run.body.start);
  auto next_target = targets.begin();
  RecentValues recent;
  Instruction inst;
  while (!Failed(run.code) && Position(run.code) < run.walk_end) {
    DecodeInstruction(run.code, run.program.encoding, skarveldialect, &inst);
    if (Failed(run.code)) return;
    while (next_target != targets.end() && *next_target < inst.offset) ++next_target;
    if (next_target != targets.end() && *next_target == inst.offset) {
      run.labels.push_back(inst.offset);
      recent.count = 0;
    }
    if (run.visible != nullptr) CheckStart(run, inst, recent);
    CheckCall(run, inst);
    CheckStrings(run, inst, facts);
    Remember(recent, inst, run.lookup);
  }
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
  if (!complete || run.stopped) return;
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

void CheckBody(BodyRun& run, ListingRun& listing, const ModuleFacts& facts_of_module, bool isfunction) {
  WalkJumps(run);
  if (Failed(run.lookup)) return;
  const BodyCode code = ReadBodyCode(listing, run.body.start);
  BodyFacts facts;
  for (const auto& [offset, value] : code.strings) facts.strings.push_back({offset, value});
  WalkInstructions(run, facts);
  CheckTargets(run);
  if (code.truncated) return;
  BodyContext context;
  context.code = &code;
  context.module = &facts_of_module;
  context.paramcount = run.body.param_count;
  context.isfunction = isfunction;
  CheckGraph(run, context);
}

// What the stack effects of calls need of the module's functions.
ModuleFacts FunctionFactsOf(const Program& program) {
  ModuleFacts facts;
  for (const Function& function : program.functions) {
    FunctionFacts f;
    f.paramcount = function.paramcount;
    f.returnsvalue = function.hasreturnvalue;
    f.imported = function.codeoffset == 0;
    facts.functions.push_back(std::move(f));
  }
  return facts;
}

}  // namespace

void CheckBodies(const unsigned char* data, size_t size, const VisibleScripts* visible,
                 std::vector<Finding>& findings) {
  const ByteSource source = MemorySource(data, size);
  Cursor code = OpenCursor(source);
  TextOut nowhere;
  if (!OpenText(&nowhere, NowhereSink(), MAX_RESERVE)) return;
  const Program program = LoadProgram(code, nowhere);
  if (Failed(code) || !program.isobjectfile) return;
  Cursor text = OpenCursor(source);
  const ModuleInfo info = ReadModuleInfo(program, text);
  if (Failed(text)) return;
  Cursor lookup = OpenCursor(source);
  Cursor slots = OpenCursor(source);
  Cursor texts = OpenCursor(source);
  Cursor listingcode = OpenCursor(source);
  Cursor listingtext = OpenCursor(source);
  // The decoder of the decompiler's input reads through a listing run (its
  // record holds a whole body: on the heap).
  auto listing = std::make_unique<ListingRun>(ListingRun{program, listingcode, listingtext, nowhere, {}});
  const ModuleFacts facts = FunctionFactsOf(program);
  for (const Body& body : BodiesOf(program, text, static_cast<int64_t>(size))) {
    code = OpenCursor(source);
    lookup = OpenCursor(source);
    listingcode = OpenCursor(source);
    listingtext = OpenCursor(source);
    BodyRun run{program, info, code, lookup, slots, texts, visible, body, findings, {}, 0, false, false, {}};
    CheckBody(run, *listing, facts, body.isfunction);
  }
}

}  // namespace acs
