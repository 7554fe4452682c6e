// The bytecode interpreter on hand-made bodies whose runs are known, and on
// the random programs of writer/randomprogram: every body of those runs to
// its end on every seed (the generator's loops are bounded, its jumps land
// on instructions, its stack stays balanced).
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "format/pcodes.h"
#include "tests/equivalence/bytecoderun.h"
#include "tests/equivalence/modulebodies.h"
#include "writer/encoder.h"
#include "writer/objwriter.h"
#include "writer/randomprogram.h"
#include "tests/support/testbytes.h"

namespace acs {
namespace {

constexpr RunLimits LIMITS{100000, 1000};

// The returned position of the instruction is what SlotOf needs later to find one of its operands,
// so both calls must use the same reading.
size_t Emit(CodeWriter& code, int pcode, const std::vector<int64_t>& operands = {}) {
  return EmitInstruction(code, pcode, operands, READING_SKARVEL);
}

// A module of one closed script (no parameters) with this code and one
// function of two parameters that returns a value.
std::string OneScript(const CodeWriter& code) {
  // The code is expected to begin at file offset 8, which is why the script entry points there and
  // why jump operands in the cases below count from 8. The function entry has offset 0 and serves
  // only as a call target: RunOnly expects the script to be the one body loaded.
  return Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8)),
                   Chunk("FUNC", FuncEntry(2, 2, 1, 0)),
                   Chunk("STRL", StringTableBytes({"a"}, false))}, code.bytes, code.compact);
}

// The checks are EXPECT because an ASSERT cannot return from a function with a value. The run
// therefore goes on after a failed load, and the early return keeps bodies[0] from being read when
// there is none.
RunOutcome RunOnly(const std::string& object, uint64_t seed) {
  const LoadedModule module = LoadModuleBodies(object);
  EXPECT_TRUE(module.loaded);
  EXPECT_EQ(module.bodies.size(), 1U);
  if (module.bodies.empty()) return {};
  return RunBytecode(module.bodies[0].code, *module.facts, seed, LIMITS);
}

// One body chains the cases, so a wrong jump or a value left behind shows in the later events. It
// runs in both encodings and must give the same trace and variables in each.
TEST(BytecodeRun, ArithmeticWrapsAndCaseTablesHudMessagesAndCallsAreEvents) {
  for (const bool compact : {false, true}) {
    CodeWriter code;
    code.compact = compact;
    // INT_MIN / -1 does not fit in 32 bits; the quotient wraps back to INT_MIN, which map variable
    // 0 must hold at the end.
    Emit(code, PCD_PUSHNUMBER, {INT_MIN});
    Emit(code, PCD_PUSHNUMBER, {-1});
    Emit(code, PCD_DIVIDE);
    Emit(code, PCD_ASSIGNMAPVAR, {0});
    Emit(code, PCD_PUSHNUMBER, {-8});
    Emit(code, PCD_PUSHNUMBER, {33});
    Emit(code, PCD_RSHIFT);  // the count modulo 32: -8 >> 1
    Emit(code, PCD_ASSIGNWORLDVAR, {2});
    Emit(code, PCD_PUSHNUMBER, {INT_MAX});
    Emit(code, PCD_ADDGLOBALVAR, {1});
    Emit(code, PCD_PUSHNUMBER, {5});
    // The operands are a count of 2, then the pairs (1, target) and (5, target). Operand 4 is the
    // target of case 5, unknown until the code after TERMINATE begins, so it is filled in below.
    // The pushed 5 must take that jump; a missed match would drop it and end the run with an empty
    // trace.
    const size_t table = Emit(code, PCD_CASEGOTOSORTED, {2, 1, 0, 5, 0});
    Emit(code, PCD_DROP);
    Emit(code, PCD_TERMINATE);
    FillSlot(code, SlotOf(code, PCD_CASEGOTOSORTED, table, 4, READING_SKARVEL), Here(code));
    // The direct form carries its arguments in the code, so 1 and 16 reach the event without
    // touching the stack.
    Emit(code, PCD_LSPEC2DIRECT, {11, 1, 16});
    // The arguments are recorded in push order, 3 then 4. The drawn result stays on the stack for
    // PRINTNUMBER.
    Emit(code, PCD_PUSHNUMBER, {3});
    Emit(code, PCD_PUSHNUMBER, {4});
    Emit(code, PCD_CALL, {0});
    Emit(code, PCD_BEGINPRINT);
    Emit(code, PCD_PRINTNUMBER);
    // From here the stack depth is marked, and the closing pcode collects what was pushed since: 1
    // to 6 before OPTHUDMESSAGE and 7 after it. They follow the printed number in one event.
    Emit(code, PCD_MOREHUDMESSAGE);
    for (int v = 1; v <= 6; v++) Emit(code, PCD_PUSHNUMBER, {v});
    Emit(code, PCD_OPTHUDMESSAGE);
    Emit(code, PCD_PUSHNUMBER, {7});
    Emit(code, PCD_ENDHUDMESSAGE);
    Emit(code, PCD_TERMINATE);
    const RunOutcome run = RunOnly(OneScript(code), 99);
    EXPECT_EQ(run.ending, ENDING_TERMINATE);
    // ASSERT, because the lines below index the three events.
    ASSERT_EQ(run.trace.size(), 3U);
    EXPECT_EQ(run.trace[0].what, "special 11");
    EXPECT_EQ(run.trace[0].values, (std::vector<int32_t>{1, 16}));
    EXPECT_EQ(run.trace[1].what, "call 0");
    EXPECT_EQ(run.trace[1].values, (std::vector<int32_t>{3, 4}));
    // The function's result is the printed number.
    EXPECT_EQ(run.trace[2].what, "ENDHUDMESSAGE 88");
    EXPECT_EQ(run.trace[2].values, (std::vector<int32_t>{run.trace[1].result, 1, 2, 3, 4, 5, 6, 7}));
    // The starting value of global variable 1 comes from the seed, so a second world with the same
    // seed 99 is asked for it. The addition is done unsigned because signed overflow is undefined
    // in C++: a start of 1 gives INT_MIN.
    World start;
    start.seed = 99;
    const int32_t global = ReadVar(start, {VAR_GLOBAL, 1, 0});
    const auto sum = static_cast<int32_t>(static_cast<uint32_t>(global) + static_cast<uint32_t>(INT_MAX));
    std::map<VarKey, int32_t> expected = {{{VAR_MAP, 0, 0}, INT_MIN}, {{VAR_WORLD, 2, 0}, -4}};
    if (sum != global) expected[{VAR_GLOBAL, 1, 0}] = sum;
    // The whole map is compared, so a stray write to another variable fails too.
    EXPECT_EQ(run.variables, expected);
  }
}

// Runs that stop where the code goes wrong, each with its reason.
TEST(BytecodeRun, StopsWithAReasonWhereTheCodeGoesWrong) {
  struct Case {
    const char* name;
    std::vector<std::vector<int64_t>> code;  // pcode, operands
    Ending ending;
  };
  // With code starting at 8, a jump to 9 lands inside the GOTO itself, and a jump to 8 repeats it
  // until the step bound. LSPEC2 wants two arguments and finds one. The remainder case reads a
  // seeded map variable, but its divisor is 0 whatever the seed.
  const Case cases[] = {
      {"division by zero", {{PCD_PUSHNUMBER, 1}, {PCD_PUSHNUMBER, 0}, {PCD_DIVIDE}}, ENDING_DIVIDE_BY_ZERO},
      {"remainder by zero", {{PCD_PUSHNUMBER, 0}, {PCD_MODMAPVAR, 0}}, ENDING_DIVIDE_BY_ZERO},
      {"drop on an empty stack", {{PCD_DROP}, {PCD_TERMINATE}}, ENDING_STACK_UNDERFLOW},
      {"line special short of arguments", {{PCD_PUSHNUMBER, 1}, {PCD_LSPEC2, 11}}, ENDING_STACK_UNDERFLOW},
      {"jump into an instruction", {{PCD_GOTO, 9}, {PCD_TERMINATE}}, ENDING_BAD_JUMP},
      {"jump past the body", {{PCD_GOTO, 1000}, {PCD_TERMINATE}}, ENDING_BAD_JUMP},
      {"a loop forever", {{PCD_GOTO, 8}}, ENDING_STEP_BOUND},
      {"no terminator", {{PCD_PUSHNUMBER, 1}, {PCD_DROP}}, ENDING_FELL_OFF},
      {"a restart", {{PCD_RESTART}}, ENDING_RESTART},
  };
  for (const Case& c : cases) {
    CodeWriter code;
    // The first number of a row is the pcode and the rest are its operands; a row of one number
    // gives an empty operand list.
    for (const std::vector<int64_t>& inst : c.code) {
      Emit(code, static_cast<int>(inst[0]), std::vector<int64_t>(inst.begin() + 1, inst.end()));
    }
    const RunOutcome run = RunOnly(OneScript(code), 1);
    EXPECT_EQ(run.ending, c.ending) << c.name << ": " << EndingName(run.ending);
  }
}

// What the generator writes: the seed decides everything, and the shapes it
// is there for turn up across a few hundred seeds.
TEST(RandomProgram, IsDeterministicAndWritesEveryShape) {
  EXPECT_EQ(GenerateRandomProgram(7).object, GenerateRandomProgram(7).object);
  // Equality alone would also hold for a generator that ignores its seed, so two different seeds
  // must differ.
  EXPECT_NE(GenerateRandomProgram(7).object, GenerateRandomProgram(8).object);
  std::set<int32_t> pcodes;
  std::set<std::pair<int, bool>> forms;
  for (uint64_t seed = 1; seed <= 300; seed++) {
    const RandomProgram program = GenerateRandomProgram(seed);
    forms.insert({program.form, program.compact});
    const LoadedModule module = LoadModuleBodies(program.object);
    ASSERT_TRUE(module.loaded) << seed;
    EXPECT_EQ(module.bodies.size(), static_cast<size_t>(program.function_count + program.script_count));
    for (const ModuleBody& body : module.bodies) {
      for (const CodeInstruction& inst : body.code.instructions) pcodes.insert(inst.pcode);
    }
  }
  // Four distinct pairs of file form and compact flag must have turned up.
  EXPECT_EQ(forms.size(), 4U);
  const int wanted[] = {
      PCD_CASEGOTO,       PCD_CASEGOTOSORTED, PCD_IFGOTO,          PCD_IFNOTGOTO,     PCD_ANDLOGICAL,
      PCD_ORLOGICAL,      PCD_PUSHBYTE,       PCD_PUSH3BYTES,      PCD_PUSHBYTES,     PCD_LSPEC3,
      PCD_LSPEC3DIRECT,   PCD_LSPEC2DIRECTB,  PCD_DELAYDIRECTB,    PCD_DELAY,         PCD_RANDOMDIRECTB,
      PCD_TAGSTRING,      PCD_ENDHUDMESSAGE,  PCD_OPTHUDMESSAGE,   PCD_ENDLOG,        PCD_SAVESTRING,
      PCD_CALLFUNC,       PCD_CALL,           PCD_CALLDISCARD,     PCD_ASSIGNSCRIPTARRAY,
      PCD_ADDGLOBALARRAY, PCD_INCMAPVAR,      PCD_RSWORLDVAR,      PCD_DECSCRIPTVAR,  PCD_RESTART,
      PCD_RETURNVAL,      PCD_RETURNVOID,     PCD_UNARYMINUS,      PCD_SUSPEND,       PCD_GOTOSTACK,
      PCD_PRINTMAPCHARARRAY,
  };
  // Each pcode has to occur somewhere in the 300 programs, not in each of them. EXPECT lets one
  // run name all that are absent.
  for (const int pcode : wanted) EXPECT_TRUE(pcodes.count(pcode) != 0) << pcode_names[pcode];
}

TEST(RandomProgram, EveryBodyRunsToItsEndOnEverySeed) {
  for (uint64_t seed = 1; seed <= 150; seed++) {
    const RandomProgram program = GenerateRandomProgram(seed);
    const LoadedModule module = LoadModuleBodies(program.object);
    ASSERT_TRUE(module.loaded) << seed;
    for (const ModuleBody& body : module.bodies) {
      for (uint64_t world = 0; world < 20; world++) {
        const RunOutcome run = RunBytecode(body.code, *module.facts, world, LIMITS);
        // A function may end only by returning, a script only by terminating or restarting.
        // Hitting a bound, underflowing the stack or falling off the end counts as a failure.
        const bool ended = body.is_function ? run.ending == ENDING_RETURN
                                           : run.ending == ENDING_TERMINATE || run.ending == ENDING_RESTART;
        ASSERT_TRUE(ended) << "program " << seed << ", " << body.title << ", world " << world << ": "
                           << EndingName(run.ending) << "\n"
                           << program.source;
      }
    }
  }
}

}  // namespace
}  // namespace acs
