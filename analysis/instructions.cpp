#include "analysis/instructions.h"

#include <algorithm>
#include <array>

#include "analysis/valueflow.h"
#include "format/pcodeclasses.h"
#include "format/pcodes.h"

namespace acs {

namespace {

// ---------------------------------------------------------------------------
// Which pcodes take a string index, and where.
//
// The object file stores a string as its index into the module's string
// table; the code pushes the index like any number, and the pcode that
// consumes it decides that it is a string. Three ways:
//  - TAGSTRING marks the value on top of the stack as a string of this
//    module (compilers emit it after every string literal of a library);
//  - a pcode whose stack arguments include a string takes it at a known
//    depth below the top: PRINTSTRING and the other print pcodes of text,
//    the pcodes named after a texture, flat, sound, music, actor class,
//    inventory item, font, state or console variable. The depth follows from
//    the argument order of the operation the name gives (the first argument
//    is pushed first, the last is on top);
//  - a DIRECT pcode carries the index as one of its operands.
// CALLFUNC's built-in functions take their arguments the same way, with the
// count in CALLFUNC's first operand.

struct StringTaker {
  uint8_t depths = 0;    // bit d: the value d places below the top is a string
  uint8_t operands = 0;  // bit i: operand i is a string index
};

constexpr std::array<StringTaker, NUM_PCODES> MakeStringTakers() {
  std::array<StringTaker, NUM_PCODES> t{};
  auto stack = [&](int pcode, std::initializer_list<int> depths) {
    for (int d : depths) t[pcode].depths |= static_cast<uint8_t>(1 << d);
  };
  auto operand = [&](int pcode, int i) { t[pcode].operands |= static_cast<uint8_t>(1 << i); };
  // Strings printed or measured.
  stack(PCD_TAGSTRING, {0});
  stack(PCD_PRINTSTRING, {0});
  stack(PCD_PRINTLOCALIZED, {0});
  stack(PCD_PRINTBIND, {0});
  stack(PCD_STRLEN, {0});
  stack(PCD_SETFONT, {0});
  operand(PCD_SETFONTDIRECT, 0);
  stack(PCD_CONSOLECOMMAND, {2});  // (command, two numbers), as its DIRECT form
  operand(PCD_CONSOLECOMMANDDIRECT, 0);
  // Textures, flats, skies, movies.
  stack(PCD_CHANGEFLOOR, {0});  // (tag, flat)
  operand(PCD_CHANGEFLOORDIRECT, 1);
  stack(PCD_CHANGECEILING, {0});
  operand(PCD_CHANGECEILINGDIRECT, 1);
  stack(PCD_SETLINETEXTURE, {0});       // (line, side, position, texture)
  stack(PCD_CHANGESKY, {1, 0});         // (sky1, sky2)
  stack(PCD_SETCAMERATOTEXTURE, {1});   // (camera, texture, fov)
  stack(PCD_REPLACETEXTURES, {2, 1});   // (old, new, flags)
  stack(PCD_CHECKACTORCEILINGTEXTURE, {0});  // (tid, texture)
  stack(PCD_CHECKACTORFLOORTEXTURE, {0});
  stack(PCD_PLAYMOVIE, {0});
  // Sounds and music.
  stack(PCD_SECTORSOUND, {1});  // (sound, volume)
  stack(PCD_AMBIENTSOUND, {1});
  stack(PCD_LOCALAMBIENTSOUND, {1});
  stack(PCD_ACTIVATORSOUND, {1});
  stack(PCD_THINGSOUND, {1});   // (tid, sound, volume)
  stack(PCD_SOUNDSEQUENCE, {0});
  stack(PCD_SETMUSIC, {2});     // (song, order, unused)
  operand(PCD_SETMUSICDIRECT, 0);
  stack(PCD_LOCALSETMUSIC, {2});
  operand(PCD_LOCALSETMUSICDIRECT, 0);
  // Actor classes, inventory items, weapons, states.
  stack(PCD_GIVEINVENTORY, {1});  // (item, amount)
  operand(PCD_GIVEINVENTORYDIRECT, 0);
  stack(PCD_TAKEINVENTORY, {1});
  operand(PCD_TAKEINVENTORYDIRECT, 0);
  stack(PCD_CHECKINVENTORY, {0});
  operand(PCD_CHECKINVENTORYDIRECT, 0);
  stack(PCD_GIVEACTORINVENTORY, {1});  // (tid, item, amount)
  stack(PCD_TAKEACTORINVENTORY, {1});
  stack(PCD_CHECKACTORINVENTORY, {0});  // (tid, item)
  stack(PCD_USEINVENTORY, {0});
  stack(PCD_USEACTORINVENTORY, {0});    // (tid, item)
  stack(PCD_GETAMMOCAPACITY, {0});
  stack(PCD_SETAMMOCAPACITY, {1});      // (item, amount)
  stack(PCD_CHECKWEAPON, {0});
  stack(PCD_SETWEAPON, {0});
  stack(PCD_SETMARINEWEAPON, {0});      // (tid, weapon)
  stack(PCD_SETMARINESPRITE, {0});      // (tid, class)
  stack(PCD_SPAWN, {5});                // (class, x, y, z, tid, angle)
  operand(PCD_SPAWNDIRECT, 0);
  stack(PCD_SPAWNSPOT, {3});            // (class, spot, tid, angle)
  operand(PCD_SPAWNSPOTDIRECT, 0);
  stack(PCD_SPAWNSPOTFACING, {2});      // (class, spot, tid)
  stack(PCD_SPAWNPROJECTILE, {5});      // (tid, class, angle, speed, vspeed, gravity, newtid)
  stack(PCD_THINGCOUNTNAME, {1});       // (class, tid)
  stack(PCD_THINGCOUNTNAMESECTOR, {2}); // (class, tid, tag)
  stack(PCD_SETACTORSTATE, {1});        // (tid, state, exact)
  stack(PCD_MORPHACTOR, {5, 4, 1, 0});  // (tid, playerclass, monsterclass, duration, style,
                                        //  morphflash, unmorphflash)
  stack(PCD_SETMUGSHOTSTATE, {0});
  stack(PCD_GETCVAR, {0});
  stack(PCD_SCRIPTWAITNAMED, {0});
  return t;
}

constexpr std::array<StringTaker, NUM_PCODES> string_takers = MakeStringTakers();

// Built-in functions of CALLFUNC whose arguments include a string: bit k is
// argument k (counted from the first). Names of scripts, console variables,
// actor classes, sounds and user variables, and the string functions.
struct FunctionStrings {
  int32_t index;
  uint8_t arguments;
};
constexpr FunctionStrings function_strings[] = {
    {19, 1 << 0},           // GetArmorType(type, player)
    {20, 1 << 0},           // SpawnSpotForced(class, spot, tid, angle)
    {21, 1 << 0},           // SpawnSpotFacingForced(class, spot, tid)
    {24, 1 << 1},           // SetUserVariable(tid, name, value)
    {25, 1 << 1},           // GetUserVariable(tid, name)
    {27, 1 << 1},           // CheckActorClass(tid, class)
    {28, 1 << 1},           // SetUserArray(tid, name, position, value)
    {29, 1 << 1},           // GetUserArray(tid, name, position)
    {30, 1 << 1},           // SoundSequenceOnActor(tid, sequence)
    {31, 1 << 1},           // SoundSequenceOnSector(tag, sequence, location)
    {32, 1 << 1},           // SoundSequenceOnPolyobj(polyobj, sequence)
    {36, 1 << 0},           // SpawnForced(class, x, y, z, ...)
    {37, 1 << 0},           // AnnouncerSound(sound, flags)
    {39, 1 << 0},           // ACS_NamedExecute(script, map, ...)
    {40, 1 << 0},           // ACS_NamedSuspend(script, map)
    {41, 1 << 0},           // ACS_NamedTerminate(script, map)
    {42, 1 << 0},           // ACS_NamedLockedExecute(script, map, ...)
    {43, 1 << 0},           // ACS_NamedLockedExecuteDoor(script, map, ...)
    {44, 1 << 0},           // ACS_NamedExecuteWithResult(script, ...)
    {45, 1 << 0},           // ACS_NamedExecuteAlways(script, map, ...)
    {53, 1 << 0},           // SetCVar(cvar, value)
    {54, 1 << 1},           // GetUserCVar(player, cvar)
    {55, 1 << 1},           // SetUserCVar(player, cvar, value)
    {56, 1 << 0},           // GetCVarString(cvar)
    {57, 1 << 0 | 1 << 1},  // SetCVarString(cvar, value)
    {58, 1 << 1},           // GetUserCVarString(player, cvar)
    {59, 1 << 1 | 1 << 2},  // SetUserCVarString(player, cvar, value)
    {61, 1 << 1},           // PlaySound(tid, sound, ...)
    {63, 1 << 0 | 1 << 1},  // strcmp(a, b, ...)
    {64, 1 << 0 | 1 << 1},  // stricmp(a, b, ...)
    {65, 1 << 0},           // StrLeft(text, length)
    {66, 1 << 0},           // StrRight(text, length)
    {67, 1 << 0},           // StrMid(text, start, length)
    {73, 1 << 0},           // CheckFont(font)
    {99, 1 << 1},           // CheckActorState(tid, state, exact)
    {126, 1 << 0},          // NamedRequestScriptPuke(script, ...)
    {200, 1 << 0},          // CheckClass(class)
    {206, 1 << 0},          // StrArg(text)
};

uint8_t StringArgumentsOf(int32_t index) {
  for (const FunctionStrings& f : function_strings) {
    if (f.index == index) return f.arguments;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The look-back: the last few instructions, as the stack sees them.

enum StackRole : uint8_t {
  ROLE_CONSTANTS,  // pushes `count` values that the instruction holds
  ROLE_VARIABLE,   // pushes one value that is not a constant (a variable, a function)
  ROLE_THROUGH,    // takes the top and puts it back (TAGSTRING)
  // Takes an index and pushes an array's element in its place. A constant
  // below it lies behind the index's own code, so the search for a
  // constant stops here as at any other instruction.
  ROLE_ELEMENT,
  ROLE_OTHER,      // anything else: the look-back stops there
};

struct Recent {
  int64_t offset = 0;
  int64_t count = 0;
  StackRole role = ROLE_OTHER;
  int32_t pcode = 0;    // ROLE_VARIABLE and ROLE_ELEMENT: what the value is read by
  int32_t operand = 0;  // and the variable's or array's number
  std::array<int32_t, 5> values{};  // ROLE_CONSTANTS: those of PUSHNUMBER to PUSH5BYTES
  int64_t value_offset = 0;         // PUSHBYTES: where its values lie
  uint8_t value_width = 0;
};

constexpr int LOOKBACK = 16;

struct LookBack {
  std::array<Recent, LOOKBACK> ring{};
  int size = 0;  // valid entries (at most LOOKBACK)
  int newest = -1;
};

StackRole RoleOf(const Instruction& inst) {
  if (!inst.known) return ROLE_OTHER;
  if (PushesConstants(inst.pcode)) return ROLE_CONSTANTS;
  switch (inst.pcode) {
    case PCD_PUSHSCRIPTVAR:
    case PCD_PUSHMAPVAR:
    case PCD_PUSHWORLDVAR:
    case PCD_PUSHGLOBALVAR:
    case PCD_PUSHFUNCTION:
      return ROLE_VARIABLE;
    case PCD_TAGSTRING:
      return ROLE_THROUGH;
    case PCD_PUSHMAPARRAY:
    case PCD_PUSHWORLDARRAY:
    case PCD_PUSHGLOBALARRAY:
    case PCD_PUSHSCRIPTARRAY:
      return ROLE_ELEMENT;
    default:
      return ROLE_OTHER;
  }
}

// A string use found by the look-back, kept only when no jump leads into
// the code between the push and the consumer (another path could bring
// another value there).
struct Candidate {
  StringUse use;
  int64_t consumer = 0;
  int64_t depth = 0;  // of the value below the top, before the consumer
};

// A string's place whose value the look-back did not find (it came from a
// variable, from before a label, from other code): the value flow answers
// it (analysis/valueflow.h).
struct OpenTaker {
  int64_t consumer = 0;
  int64_t depth = 0;
};

// The entry that pushed the value `depth` places below the top of the
// stack as it stands before the newest entry's successor runs: a constant
// push (with the value's place among its values in *position), or the read
// of a variable or of an array's element; nullptr when the look-back does
// not show it.
const Recent* PusherAt(const LookBack& back, int64_t depth, int64_t* position) {
  int at = back.newest;
  for (int seen = 0; seen < back.size; ++seen, at = (at + LOOKBACK - 1) % LOOKBACK) {
    const Recent& r = back.ring[static_cast<size_t>(at)];
    switch (r.role) {
      case ROLE_THROUGH:
        continue;
      case ROLE_VARIABLE:
        if (depth == 0) return &r;
        depth -= 1;
        continue;
      case ROLE_CONSTANTS:
        if (depth < r.count) {
          *position = r.count - 1 - depth;
          return &r;
        }
        depth -= r.count;
        continue;
      case ROLE_ELEMENT:
        // An element's read takes its index: what lies below it is past
        // what the look-back can follow.
        return depth == 0 ? &r : nullptr;
      case ROLE_OTHER:
        return nullptr;
    }
  }
  return nullptr;
}

// The constant push of that value, and its place among the push's values.
const Recent* PushAt(const LookBack& back, int64_t depth, int64_t* position) {
  const Recent* r = PusherAt(back, depth, position);
  return r != nullptr && r->role == ROLE_CONSTANTS ? r : nullptr;
}

// The read of a variable or of an array's element that pushed it.
const Recent* ReadAt(const LookBack& back, int64_t depth) {
  int64_t position = 0;
  const Recent* r = PusherAt(back, depth, &position);
  return r != nullptr && r->role != ROLE_CONSTANTS ? r : nullptr;
}

// A push the look-back shows is a candidate; any other place is left to
// the value flow.
void FindPush(const LookBack& back, int64_t depth, int64_t consumer, std::vector<Candidate>& candidates,
              std::vector<OpenTaker>& open) {
  int64_t position = 0;
  const Recent* push = PushAt(back, depth, &position);
  if (push == nullptr) return open.push_back({consumer, depth});
  candidates.push_back({{push->offset, static_cast<int32_t>(position)}, consumer, depth});
}

// A call constant found by the look-back, kept as a string use is.
struct CallCandidate {
  CallConstant constant;
  int64_t push = 0;
};

// The script or the map of a script start, asked of the value flow where
// the look-back does not show it: argument `argument` of the call at
// `offset`, `depth` places below the top of the stack before it.
struct OpenArgument {
  int64_t offset = 0;
  int32_t argument = 0;
  int64_t depth = 0;
};

constexpr std::array<ScriptStart, 14> script_starts = {{
    {CALL_SPECIAL, 80, "ACS_Execute", true, 3},
    {CALL_SPECIAL, 81, "ACS_Suspend", true, 0},
    {CALL_SPECIAL, 82, "ACS_Terminate", true, 0},
    {CALL_SPECIAL, 83, "ACS_LockedExecute", true, 2},
    {CALL_SPECIAL, 84, "ACS_ExecuteWithResult", false, 4},
    {CALL_SPECIAL, 85, "ACS_LockedExecuteDoor", true, 2},
    {CALL_SPECIAL, 226, "ACS_ExecuteAlways", true, 3},
    {CALL_BUILTIN, 39, "ACS_NamedExecute", true, 3},
    {CALL_BUILTIN, 40, "ACS_NamedSuspend", true, 0},
    {CALL_BUILTIN, 41, "ACS_NamedTerminate", true, 0},
    {CALL_BUILTIN, 42, "ACS_NamedLockedExecute", true, 2},
    {CALL_BUILTIN, 43, "ACS_NamedLockedExecuteDoor", true, 2},
    {CALL_BUILTIN, 44, "ACS_NamedExecuteWithResult", false, 4},
    {CALL_BUILTIN, 45, "ACS_NamedExecuteAlways", true, 3},
}};

// The arguments of a stack form's call (a line special or CALLFUNC) that
// the pushes before it show; PUSHBYTES' values are read through `values`.
// A script start's script and map go to `open` as well, for the value flow
// where the pushes do not show them.
void NoteCallConstants(Cursor& values, const Instruction& inst, const LookBack& back,
                       std::vector<CallCandidate>& candidates, std::vector<OpenArgument>& open) {
  if (!inst.known) return;
  int64_t count = 0;
  const ScriptStart* start = nullptr;
  if (inst.pcode == PCD_CALLFUNC) {
    count = inst.operands[0];
    start = FindScriptStart(CALL_BUILTIN, inst.operands[1]);
  } else if (inst.pcode >= PCD_LSPEC1 && inst.pcode <= PCD_LSPEC5) {
    count = inst.pcode - PCD_LSPEC1 + 1;
    start = FindScriptStart(CALL_SPECIAL, inst.operands[0]);
  } else if (inst.pcode == PCD_LSPEC5RESULT) {
    count = 5;
    start = FindScriptStart(CALL_SPECIAL, inst.operands[0]);
  }
  if (count <= 0 || count > MAX_CALL_ARGUMENTS) return;
  if (start != nullptr) {
    for (int32_t i = 0; i < (start->has_map ? 2 : 1) && i < count; ++i) open.push_back({inst.offset, i, count - 1 - i});
  }
  for (int64_t i = 0; i < count; ++i) {
    int64_t position = 0;
    const Recent* push = PushAt(back, count - 1 - i, &position);
    if (push == nullptr) continue;
    int32_t value = 0;
    if (push->value_width == 0) {
      value = push->values[static_cast<size_t>(position)];
    } else {
      Instruction pushed;
      pushed.value_width = push->value_width;
      Seek(values, push->value_offset + position * push->value_width);
      value = ReadPushedValue(values, pushed);
    }
    candidates.push_back({{inst.offset, static_cast<int32_t>(i), value}, push->offset});
  }
}

// The stack places of an instruction's arguments that are strings by the
// pcode or the built-in it calls: each(depth below the top).
template <typename Each> void ForEachStringDepth(const Instruction& inst, Each&& each) {
  const StringTaker taker = string_takers[static_cast<size_t>(inst.pcode)];
  for (int i = 0; i < 8; ++i) {
    if (taker.depths & (1 << i)) each(int64_t{i});
  }
  if (inst.pcode == PCD_CALLFUNC) {
    const int64_t arg_count = inst.operands[0];
    const uint8_t arguments = StringArgumentsOf(inst.operands[1]);
    for (int k = 0; k < 8 && k < arg_count; ++k) {
      if (arguments & (1 << k)) each(arg_count - 1 - k);
    }
  }
}

// The module's function a CALL or CALLDISCARD calls and its parameter
// count; false for any other instruction, and for a number no function has
// or a function whose count is no real one.
bool CalledFunction(const Module& module, const Instruction& inst, size_t* function, int32_t* param_count) {
  if (!inst.known || MeaningOfPcode(inst.pcode).call != CALL_FUNCTION) return false;
  const auto f = static_cast<uint32_t>(inst.operands[0]);
  if (f >= module.functions.size() || !IsParameterCount(module.functions[f].param_count)) return false;
  *function = f;
  *param_count = module.functions[f].param_count;
  return true;
}

void NoteStringTakers(const ModuleReader& reader, const Instruction& inst, const LookBack& back,
                      std::vector<Candidate>& candidates, std::vector<OpenTaker>& open,
                      std::vector<StringUse>& strings) {
  if (!inst.known) return;
  const StringTaker taker = string_takers[static_cast<size_t>(inst.pcode)];
  for (int i = 0; i < 8; ++i) {
    if (taker.operands & (1 << i)) strings.push_back({inst.offset, i});
  }
  ForEachStringDepth(inst, [&](int64_t depth) { FindPush(back, depth, inst.offset, candidates, open); });
  // A call's arguments at the function's string parameters.
  size_t f = 0;
  int32_t param_count = 0;
  const std::vector<uint64_t>& parameters = reader.across.parameters;
  if (parameters.empty() || !CalledFunction(reader.module, inst, &f, &param_count)) return;
  auto it = std::lower_bound(parameters.begin(), parameters.end(), StringParameterKey(f, 0));
  for (; it != parameters.end() && (*it >> 8) == f; ++it) {
    const int32_t k = static_cast<int32_t>(*it & 0xff);
    if (k < param_count) FindPush(back, param_count - 1 - k, inst.offset, candidates, open);
  }
}

void Remember(LookBack& back, const Instruction& inst) {
  back.newest = (back.newest + 1) % LOOKBACK;
  Recent& r = back.ring[static_cast<size_t>(back.newest)];
  r.offset = inst.offset;
  r.role = RoleOf(inst);
  r.count = PushedValueCount(inst);
  r.pcode = inst.pcode;
  r.operand = inst.operand_count > 0 ? inst.operands[0] : 0;
  if (r.role == ROLE_CONSTANTS) {
    for (int i = 0; i < inst.operand_count && i < 5; ++i) r.values[static_cast<size_t>(i)] = inst.operands[i];
    r.value_offset = inst.value_offset;
    r.value_width = inst.shape == SHAPE_PUSHBYTES ? inst.value_width : 0;
  }
  if (back.size < LOOKBACK) back.size++;
}

// Keeps a growing list of targets small when many are the same (a case
// table whose cases share a few targets): sorted and made unique whenever it
// has doubled.
void AddTarget(std::vector<int64_t>& targets, size_t& sorted_size, int64_t target) {
  targets.push_back(target);
  if (targets.size() >= 2 * sorted_size + 1024) {
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    sorted_size = targets.size();
  }
}

struct CaseTableRef {
  int64_t position = 0;  // of its count
  int32_t count = 0;
};

}  // namespace

const ScriptStart* FindScriptStart(CallKind kind, int32_t number) {
  for (const ScriptStart& start : script_starts) {
    if (start.kind == kind && start.number == number) return &start;
  }
  return nullptr;
}

ModuleReader OpenModuleReader(const Module& module, Cursor& code, Cursor& text, bool map_values) {
  return ModuleReader{module, code, text, OpenCursor(text.source), OpenCursor(text.source), {},
                      FindModuleStrings(module, text.source, map_values)};
}

int64_t PushedValueCount(const Instruction& instruction) {
  if (!instruction.known || !PushesConstants(instruction.pcode)) return 0;
  if (instruction.pcode == PCD_PUSHBYTES) return instruction.value_count > 0 ? instruction.value_count : 0;
  return instruction.operand_count;
}

namespace {

// The jump target of GOTO, IFGOTO, IFNOTGOTO and CASEGOTO.
bool JumpTarget(const Instruction& instruction, int64_t* target) {
  if (instruction.shape == SHAPE_JUMP) {
    *target = instruction.operands[0];
    return true;
  }
  if (instruction.shape == SHAPE_CASEJUMP) {
    *target = instruction.operands[1];
    return true;
  }
  return false;
}

// The first walk: the jumps, the case tables, the string takers; the end.
bool WalkForTargets(ModuleReader& reader, const BodyRef& body, BodyFacts* facts, std::vector<int64_t>& targets,
                    std::vector<Candidate>& candidates, std::vector<OpenTaker>& open,
                    std::vector<CallCandidate>& calls, std::vector<OpenArgument>& open_calls) {
  size_t sorted_size = 0;
  std::vector<CaseTableRef> case_tables;
  LookBack back;
  BodyWalk walk = StartBodyWalk(reader.code, body, reader.text, &reader.reach);
  Instruction inst;
  while (NextBodyInstruction(reader.code, reader.module.encoding, walk, &inst)) {
    int64_t target = 0;
    if (JumpTarget(inst, &target)) AddTarget(targets, sorted_size, target);
    if (inst.shape == SHAPE_CASETABLE && inst.case_count > 0) case_tables.push_back({inst.case_table, inst.case_count});
    const ControlKind control = MeaningOfPcode(inst.known ? inst.pcode : -1).control;
    if (control != CONTROL_NEXT) {
      facts->transfers.push_back({inst.offset, inst.end, control, target, inst.case_table, inst.case_count});
    }
    NoteStringTakers(reader, inst, back, candidates, open, facts->strings);
    NoteCallConstants(reader.slots, inst, back, calls, open_calls);
    Remember(back, inst);
  }
  if (Failed(reader.code)) return false;
  BodyLabels& labels = facts->labels;
  labels.end = Position(reader.code);
  // The case tables' targets, of those that lie in the body.
  for (const CaseTableRef& table : case_tables) {
    Seek(reader.text, table.position + 4);
    for (int32_t i = 0; i < table.count; ++i) {
      const CaseEntry entry = ReadCaseEntry(reader.text);
      if (Failed(reader.text)) return false;
      if (entry.target >= labels.start && entry.target < labels.end) AddTarget(targets, sorted_size, entry.target);
    }
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return true;
}

// A string use found by the look-back stands when no label lies between the
// push and its consumer (another path could bring another value there).
void KeepStringCandidates(const std::vector<Candidate>& candidates, BodyFacts* facts, std::vector<OpenTaker>& open) {
  const std::vector<int64_t>& labels = facts->labels.labels;
  for (const Candidate& c : candidates) {
    const auto label = std::upper_bound(labels.begin(), labels.end(), c.use.offset);
    if (label != labels.end() && *label <= c.consumer) {
      open.push_back({c.consumer, c.depth});
      continue;
    }
    facts->strings.push_back(c.use);
  }
}

void SortStrings(BodyFacts* facts) {
  std::sort(facts->strings.begin(), facts->strings.end(), [](const StringUse& a, const StringUse& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.value < b.value;
  });
  facts->strings.erase(std::unique(facts->strings.begin(), facts->strings.end(),
                                   [](const StringUse& a, const StringUse& b) {
                                     return a.offset == b.offset && a.value == b.value;
                                   }),
                       facts->strings.end());
}

// The same for the constants of calls (found in order, so kept in order).
void KeepCallCandidates(const std::vector<CallCandidate>& candidates, BodyFacts* facts) {
  const std::vector<int64_t>& labels = facts->labels.labels;
  for (const CallCandidate& c : candidates) {
    const auto label = std::upper_bound(labels.begin(), labels.end(), c.push);
    if (label != labels.end() && *label <= c.constant.offset) continue;
    facts->calls.push_back(c.constant);
  }
}

// The block that begins exactly at `target`, or -1.
int64_t BlockAt(const BodyBlocks& blocks, int64_t target) {
  const auto at = std::lower_bound(blocks.starts.begin(), blocks.starts.end(), target);
  return at != blocks.starts.end() && *at == target ? at - blocks.starts.begin() : -1;
}

// The transfer that ends block i, or nullptr when the block runs on into
// the next one (it ends at a label).
const Transfer* TransferOf(const BodyFacts& facts, size_t i) {
  const BodyBlocks& blocks = facts.blocks;
  const int64_t end = i + 1 < blocks.starts.size() ? blocks.starts[i + 1] : facts.labels.end;
  const auto at = std::lower_bound(facts.transfers.begin(), facts.transfers.end(), blocks.starts[i],
                                   [](const Transfer& t, int64_t o) { return t.offset < o; });
  return at != facts.transfers.end() && at->offset < end ? &*at : nullptr;
}

// The blocks that block i leads to, each handed to go(block). False for
// GOTOSTACK, whose targets the code does not show.
template <typename Go> bool Successors(ModuleReader& reader, const BodyFacts& facts, size_t i, Go&& go) {
  const BodyBlocks& blocks = facts.blocks;
  const Transfer* transfer = TransferOf(facts, i);
  const ControlKind control = transfer == nullptr ? CONTROL_NEXT : transfer->control;
  if (control == CONTROL_GOTO_STACK) return false;
  if ((control == CONTROL_NEXT || control == CONTROL_BRANCH || control == CONTROL_CASE_TABLE) &&
      i + 1 < blocks.starts.size()) {
    go(static_cast<int64_t>(i + 1));
  }
  if (control == CONTROL_GOTO || control == CONTROL_BRANCH) go(BlockAt(blocks, transfer->target));
  if (control == CONTROL_CASE_TABLE) {
    Seek(reader.text, transfer->case_table + 4);
    for (int32_t k = 0; k < transfer->case_count && !Failed(reader.text); ++k) {
      go(BlockAt(blocks, ReadCaseEntry(reader.text).target));
    }
  }
  return true;
}

// Which blocks a path from the entry reaches: each block is visited once,
// so each case table is read once more.
void FindReachableBlocks(ModuleReader& reader, BodyFacts* facts) {
  BodyBlocks& blocks = facts->blocks;
  blocks.starts = facts->labels.labels;
  blocks.starts.push_back(facts->labels.start);
  for (const Transfer& t : facts->transfers) {
    if (t.end < facts->labels.end) blocks.starts.push_back(t.end);
  }
  std::sort(blocks.starts.begin(), blocks.starts.end());
  blocks.starts.erase(std::unique(blocks.starts.begin(), blocks.starts.end()), blocks.starts.end());
  blocks.reachable.assign(blocks.starts.size(), 0);
  std::vector<size_t> pending = {0};
  blocks.reachable[0] = 1;
  while (!pending.empty()) {
    const size_t i = pending.back();
    pending.pop_back();
    const bool known = Successors(reader, *facts, i, [&](int64_t next) {
      if (next < 0 || blocks.reachable[static_cast<size_t>(next)] != 0) return;
      blocks.reachable[static_cast<size_t>(next)] = 1;
      pending.push_back(static_cast<size_t>(next));
    });
    if (!known) {
      // A jump to where the stack says: any block may be its target.
      blocks.reachable.assign(blocks.starts.size(), 1);
      return;
    }
  }
}

// The body as the value flow sees it, walked once more: only for a body
// with a string's place, or a script start's script or map, that the
// look-back left open.
bool ReadFlowBody(ModuleReader& reader, const BodyRef& body, FlowBody* flow) {
  flow->param_count = body.param_count;
  BodyWalk walk = StartBodyWalk(reader.code, body, reader.text, &reader.reach);
  Instruction inst;
  while (NextBodyInstruction(reader.code, reader.module.encoding, walk, &inst)) {
    FlowStep step;
    step.offset = inst.offset;
    step.pcode = inst.known ? inst.pcode : -1;
    step.operand = inst.operand_count > 0 ? inst.operands[0] : 0;
    int64_t target = 0;
    if (JumpTarget(inst, &target)) step.target = target;
    const uint32_t index = static_cast<uint32_t>(flow->steps.size());
    if (inst.shape == SHAPE_CASETABLE && inst.case_count > 0) {
      Seek(reader.text, inst.case_table + 4);
      for (int32_t i = 0; i < inst.case_count && !Failed(reader.text); ++i) {
        flow->table_targets.emplace_back(index, ReadCaseEntry(reader.text).target);
      }
    }
    const int64_t pushed = PushedValueCount(inst);
    step.values_begin = static_cast<uint32_t>(flow->values.size());
    if (inst.shape == SHAPE_PUSHBYTES && pushed > 0) {
      Seek(reader.text, inst.value_offset);
      for (int64_t k = 0; k < pushed && !Failed(reader.text); ++k) flow->values.push_back(ReadPushedValue(reader.text, inst));
    } else {
      for (int64_t k = 0; k < pushed; ++k) flow->values.push_back(inst.operands[k]);
    }
    step.values_count = static_cast<uint32_t>(flow->values.size()) - step.values_begin;
    const bool calls = inst.known && MeaningOfPcode(inst.pcode).call == CALL_FUNCTION;
    const uint32_t f = static_cast<uint32_t>(inst.operands[0]);
    const int32_t called = calls && f < reader.module.functions.size() ? reader.module.functions[f].param_count : -1;
    step.effect_known = inst.known && FlowStackEffect(inst.pcode, step.operand, pushed, called, &step.pops, &step.pushes);
    flow->steps.push_back(step);
    if (Failed(reader.text)) return false;
  }
  return !Failed(reader.code);
}

// The one constant of the body that reaches a place on every path: no
// path brings another value, one from outside, or a local variable it never
// stored, and the search saw every path.
bool OneConstant(const FlowValues& values, int32_t* value) {
  if (values.unknown || values.initial || values.underflow || values.gave_up || values.constants.empty()) {
    return false;
  }
  for (const FlowSite& site : values.constants) {
    if (site.value != values.constants.front().value) return false;
  }
  *value = values.constants.front().value;
  return true;
}

// The step at `offset`, or nullptr.
const FlowStep* StepAt(const FlowBody& flow, int64_t offset) {
  const auto at = std::lower_bound(flow.steps.begin(), flow.steps.end(), offset,
                                   [](const FlowStep& s, int64_t o) { return s.offset < o; });
  return at == flow.steps.end() || at->offset != offset ? nullptr : &*at;
}

// What the look-back left open, asked of the value flow, the string places
// first. The constants that reach a string's place are strings too, also
// where another path brings a value from outside (a parameter); not where
// a path takes a value the stack does not hold, nor where the search could
// not see every path. A script start's script or map is known where one
// constant reaches it on every path.
bool FollowValues(ModuleReader& reader, const BodyRef& body, const std::vector<OpenTaker>& open,
                  const std::vector<OpenArgument>& open_calls, BodyFacts* facts) {
  FlowBody flow;
  if (!ReadFlowBody(reader, body, &flow)) return false;
  FlowGraph graph = BuildFlowGraph(flow);
  for (const OpenTaker& taker : open) {
    const FlowStep* step = StepAt(flow, taker.consumer);
    if (step == nullptr || taker.depth > INT32_MAX) continue;
    const FlowValues values =
        ValuesBefore(graph, static_cast<uint32_t>(step - flow.steps.data()), static_cast<int32_t>(taker.depth));
    if (values.underflow || values.gave_up) continue;
    for (const FlowSite& site : values.constants) facts->strings.push_back({flow.steps[site.step].offset, site.position});
  }
  const size_t found = facts->calls.size();
  for (const OpenArgument& argument : open_calls) {
    const FlowStep* step = StepAt(flow, argument.offset);
    if (step == nullptr) continue;
    int32_t value = 0;
    const auto index = static_cast<uint32_t>(step - flow.steps.data());
    if (OneConstant(ValuesBefore(graph, index, static_cast<int32_t>(argument.depth)), &value)) {
      facts->calls.push_back({argument.offset, argument.argument, value});
    }
  }
  if (facts->calls.size() != found) {
    std::sort(facts->calls.begin(), facts->calls.end(), [](const CallConstant& a, const CallConstant& b) {
      return a.offset != b.offset ? a.offset < b.offset : a.argument < b.argument;
    });
  }
  return true;
}

// The open arguments of script starts that the look-back's constants did
// not answer.
void DropAnswered(const BodyFacts& facts, std::vector<OpenArgument>& open) {
  std::erase_if(open, [&](const OpenArgument& a) {
    return std::binary_search(facts.calls.begin(), facts.calls.end(), CallConstant{a.offset, a.argument, 0},
                              [](const CallConstant& x, const CallConstant& y) {
                                return x.offset != y.offset ? x.offset < y.offset : x.argument < y.argument;
                              });
  });
}

}  // namespace

bool CollectBodyFacts(ModuleReader& reader, const BodyRef& body, BodyFacts* facts) {
  // Emptied, not replaced: a caller that walks body after body keeps the
  // arrays' room.
  facts->labels.start = 0;
  facts->labels.end = 0;
  facts->labels.labels.clear();
  facts->strings.clear();
  facts->calls.clear();
  facts->transfers.clear();
  facts->blocks.starts.clear();
  facts->blocks.reachable.clear();
  BodyLabels& labels = facts->labels;
  labels.start = body.extent.start;
  std::vector<int64_t> targets;
  std::vector<Candidate> candidates;
  std::vector<OpenTaker> open;
  std::vector<CallCandidate> calls;
  std::vector<OpenArgument> open_calls;
  if (!WalkForTargets(reader, body, facts, targets, candidates, open, calls, open_calls)) return false;
  // Second walk, only when there are targets: which of them are instructions.
  if (!targets.empty()) {
    BodyWalk walk = StartBodyWalk(reader.code, body, reader.text, &reader.reach);
    Instruction inst;
    auto next = std::lower_bound(targets.begin(), targets.end(), labels.start);
    while (next != targets.end() && NextBodyInstruction(reader.code, reader.module.encoding, walk, &inst)) {
      while (next != targets.end() && *next < inst.offset) ++next;
      if (next != targets.end() && *next == inst.offset) labels.labels.push_back(*next++);
    }
    if (Failed(reader.code)) return false;
  }
  KeepStringCandidates(candidates, facts, open);
  KeepCallCandidates(calls, facts);
  DropAnswered(*facts, open_calls);
  if ((!open.empty() || !open_calls.empty()) && !FollowValues(reader, body, open, open_calls, facts)) return false;
  SortStrings(facts);
  FindReachableBlocks(reader, facts);
  return !Failed(reader.text);
}

namespace {

// A read the look-back shows, kept when it reads one of the body's
// parameters or a map variable or array.
void KeepRead(const BodyRef& body, const Recent& r, int64_t callee, int32_t argument, std::vector<StringRead>& reads) {
  const PcodeMeaning meaning = MeaningOfPcode(r.pcode);
  const bool parameter =
      meaning.scope == SCOPE_SCRIPT && !meaning.array && r.operand >= 0 && r.operand < body.param_count;
  if (!parameter && meaning.scope != SCOPE_MAP) return;
  reads.push_back({r.offset, meaning.scope, meaning.array, r.operand, callee, argument});
}

// The reads at the string places of `inst`, and at every argument of a call
// of one of the module's functions (which of its parameters are strings is
// worked out once every body has been walked). A call's arguments are found
// in one pass over the look-back, so a call of 255 arguments costs no more
// than the look-back's length.
void NoteStringReads(const Module& module, const BodyRef& body, const Instruction& inst, const LookBack& back,
                     std::vector<StringRead>& reads) {
  if (!inst.known) return;
  ForEachStringDepth(inst, [&](int64_t depth) {
    if (const Recent* r = ReadAt(back, depth)) KeepRead(body, *r, -1, 0, reads);
  });
  size_t f = 0;
  int32_t param_count = 0;
  if (!CalledFunction(module, inst, &f, &param_count)) return;
  int64_t depth = 0;
  int at = back.newest;
  for (int seen = 0; seen < back.size && depth < param_count; ++seen, at = (at + LOOKBACK - 1) % LOOKBACK) {
    const Recent& r = back.ring[static_cast<size_t>(at)];
    if (r.role == ROLE_OTHER) return;
    if (r.role == ROLE_CONSTANTS) depth += r.count;
    if (r.role != ROLE_VARIABLE && r.role != ROLE_ELEMENT) continue;
    KeepRead(body, r, static_cast<int64_t>(f), static_cast<int32_t>(param_count - 1 - depth), reads);
    if (r.role == ROLE_ELEMENT) return;
    depth += 1;
  }
}

}  // namespace

bool CollectStringReads(ModuleReader& reader, const BodyRef& body, BodyStringReads* found) {
  found->reads.clear();
  found->parameters.clear();
  found->map.clear();
  LookBack back;
  BodyWalk walk = StartBodyWalk(reader.code, body, reader.text, &reader.reach);
  Instruction inst;
  while (NextBodyInstruction(reader.code, reader.module.encoding, walk, &inst)) {
    const PcodeMeaning meaning = MeaningOfPcode(inst.known ? inst.pcode : -1);
    if (meaning.scope == SCOPE_SCRIPT && !meaning.array && inst.operands[0] >= 0 &&
        inst.operands[0] < body.param_count) {
      found->parameters.push_back({inst.operands[0], inst.offset, inst.pcode == PCD_PUSHSCRIPTVAR});
    }
    if (meaning.scope == SCOPE_MAP) {
      const bool read = inst.pcode == PCD_PUSHMAPVAR || inst.pcode == PCD_PUSHMAPARRAY;
      const bool store = inst.pcode == PCD_ASSIGNMAPVAR || inst.pcode == PCD_ASSIGNMAPARRAY;
      found->map.push_back({meaning.array, inst.operands[0], inst.offset, read ? MAP_READ : store ? MAP_STORE : MAP_OTHER});
    }
    NoteStringReads(reader.module, body, inst, back, found->reads);
    Remember(back, inst);
  }
  return !Failed(reader.code) && !Failed(reader.text);
}

ModuleStrings FindModuleStrings(const Module& module, const ByteSource& source, bool map_values) {
  const bool initial_values = map_values && (!module.mini.empty() || !module.array_values.empty());
  Cursor code = OpenCursor(source);
  Cursor text = OpenCursor(source);
  ModuleReader reader{module, code, text, OpenCursor(source), OpenCursor(source), {}, {}};
  ModuleStringsWalk walk;
  walk.map_values = initial_values;
  BodyStringReads found;
  auto visit = [&](const BodyRef& body) {
    if (body.imported) return;
    // A failed read leaves the next body fresh cursors.
    if (Failed(code)) code = OpenCursor(source);
    if (Failed(text)) text = OpenCursor(source);
    if (CollectStringReads(reader, body, &found)) {
      KeepBodyReads(body, found, walk);
    } else {
      walk.map_lost = true;
    }
  };
  for (size_t i = 0; i < module.functions.size(); ++i) {
    const BodyRef body = FunctionBody(module, i);
    if (body.param_count > 0 || initial_values) visit(body);
  }
  if (initial_values) {
    for (size_t i = 0; i < module.scripts.size(); ++i) visit(ScriptBody(module, i));
  }
  return SolveModuleStrings(std::move(walk));
}

int LabelNumber(const BodyLabels& labels, int64_t target) {
  const auto at = std::lower_bound(labels.labels.begin(), labels.labels.end(), target);
  if (at == labels.labels.end() || *at != target) return 0;
  return static_cast<int>(at - labels.labels.begin()) + 1;
}

CaseRecord ReadCase(ModuleReader& reader, const BodyLabels& labels, const InstructionRecord& record, int32_t i) {
  Seek(reader.text, record.instruction.case_table + 4 + 8 * static_cast<int64_t>(i));
  const CaseEntry entry = ReadCaseEntry(reader.text);
  return CaseRecord{entry.value, entry.target, LabelNumber(labels, entry.target)};
}

namespace {

// A map variable's or map array's name: an imported array by AIMP, else an
// imported variable by MIMP, else the exported name of MEXP.
void NameMapVariable(const Module& module, Cursor& text, VariableRef& variable) {
  const ArrayInfo* array = variable.array ? FindArray(module, variable.index) : nullptr;
  if (array != nullptr) {
    variable.has_array_size = true;
    variable.array_size = array->size;
  }
  if (array != nullptr && array->imported) {
    variable.name = array->name;
    variable.named = variable.imported = true;
  } else if (const NumberedName* import = FindImportedVariable(module, variable.index)) {
    variable.name = import->name;
    variable.named = variable.imported = true;
  } else {
    variable.named = FindExportName(module, text, variable.index, &variable.name);
  }
}

void ResolveCall(const Module& module, const Instruction& inst, CallRef& call) {
  switch (call.kind) {
    case CALL_FUNCTION:
      call.number = inst.operands[0];
      call.function_known = static_cast<uint32_t>(call.number) < module.functions.size();
      break;
    case CALL_SPECIAL:
      call.number = inst.operands[0];
      call.name = FindLineSpecial(call.number);
      if (inst.shape == SHAPE_LSPECDIRECT || inst.shape == SHAPE_LSPECDIRECTB) {
        call.direct_arguments = inst.operand_count - 1;
      }
      break;
    case CALL_BUILTIN:
      call.number = inst.operands[1];
      call.name = FindBuiltinFunction(call.number);
      break;
    case CALL_NONE: break;
  }
}

// The arguments of a special or built-in: in a direct form's operands, or
// as the first walk found them before a stack form.
void ResolveArguments(const Instruction& inst, const BodyFacts& facts, CallRoom& calls, CallRef& call) {
  const bool direct = inst.shape == SHAPE_LSPECDIRECT || inst.shape == SHAPE_LSPECDIRECTB;
  int64_t count = 0;
  if (call.kind == CALL_BUILTIN) {
    count = inst.operands[0];
  } else if (direct) {
    count = inst.operand_count - 1;
  } else if (inst.pcode >= PCD_LSPEC1 && inst.pcode <= PCD_LSPEC5) {
    count = inst.pcode - PCD_LSPEC1 + 1;
  } else if (inst.pcode == PCD_LSPEC5RESULT) {
    count = 5;
  }
  if (count <= 0 || count > MAX_CALL_ARGUMENTS) return;
  call.arguments = std::span<const CallArgument>(calls.arguments.data(), static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    calls.arguments[static_cast<size_t>(i)] = direct ? CallArgument{true, inst.operands[1 + i]} : CallArgument{};
  }
  const std::vector<CallConstant>& found = facts.calls;
  while (calls.next < found.size() && found[calls.next].offset < inst.offset) ++calls.next;
  for (; calls.next < found.size() && found[calls.next].offset == inst.offset; ++calls.next) {
    calls.arguments[static_cast<size_t>(found[calls.next].argument)] = {true, found[calls.next].value};
  }
}

// The string operands of the instruction at `uses` on.
void ResolveStrings(ModuleReader& reader, const BodyFacts& facts, const Instruction& inst, size_t* uses,
                    std::vector<StringOperand>& operands) {
  operands.clear();
  size_t i = *uses;
  while (i < facts.strings.size() && facts.strings[i].offset < inst.offset) ++i;
  for (; i < facts.strings.size() && facts.strings[i].offset == inst.offset; ++i) {
    StringOperand operand;
    operand.value = facts.strings[i].value;
    if (inst.shape == SHAPE_PUSHBYTES) {
      Seek(reader.text, inst.value_offset + static_cast<int64_t>(operand.value) * inst.value_width);
      operand.index = ReadPushedValue(reader.text, inst);
    } else {
      operand.index = inst.operands[operand.value];
    }
    operand.found = FindTableString(reader.module, reader.slots, reader.strings, operand.index, &operand.text);
    operands.push_back(operand);
  }
  *uses = i;
}

}  // namespace

VariableRef ResolveVariable(const Module& module, Cursor& text, VariableScope scope, bool array, int32_t index,
                            int32_t param_count) {
  VariableRef variable;
  variable.scope = scope;
  variable.array = array;
  variable.index = index;
  variable.parameter = scope == SCOPE_SCRIPT && !array && index >= 0 && index < param_count;
  if (scope == SCOPE_MAP) NameMapVariable(module, text, variable);
  return variable;
}

void ResolveInstruction(ModuleReader& reader, const BodyRef& body, const BodyFacts& facts,
                        const Instruction& instruction, size_t* uses, std::vector<StringOperand>& operands,
                        CallRoom& calls, InstructionRecord* record) {
  InstructionRecord& r = *record;
  r = InstructionRecord{};
  r.instruction = instruction;
  r.label = LabelNumber(facts.labels, instruction.offset);
  const BodyBlocks& blocks = facts.blocks;
  const auto block = std::upper_bound(blocks.starts.begin(), blocks.starts.end(), instruction.offset);
  if (block != blocks.starts.begin()) r.reachable = blocks.reachable[static_cast<size_t>(block - blocks.starts.begin() - 1)] != 0;
  if (!instruction.known) return;
  r.meaning = MeaningOfPcode(instruction.pcode);
  int64_t target = 0;
  if (JumpTarget(instruction, &target)) {
    r.has_target = true;
    r.target = target;
    r.target_label = LabelNumber(facts.labels, target);
  }
  if (r.meaning.scope != SCOPE_NONE) {
    r.variable = ResolveVariable(reader.module, reader.text, r.meaning.scope, r.meaning.array,
                                 instruction.operands[0], body.param_count);
  }
  r.call.kind = r.meaning.call;
  ResolveCall(reader.module, instruction, r.call);
  if (r.call.kind == CALL_SPECIAL || r.call.kind == CALL_BUILTIN) ResolveArguments(instruction, facts, calls, r.call);
  ResolveStrings(reader, facts, instruction, uses, operands);
  r.strings = operands;
}

}  // namespace acs
