// The recorded world that a body runs in, shared by the two interpreters
// of the equivalence tests (the bytecode one and the statement tree one):
// every variable and array element starts from a value drawn from the run's
// seed, every call of a line special, a built-in or a module function, every
// print and Delay is an event in the trace, and a call returns a value drawn
// from the seed and its place in the trace. Two runs of the same body on
// the same seed that do the same things see the same values, so their
// traces, final variables and return values can be compared exactly.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace acs {

// Where a value lives; the element is 0 for a plain variable.
enum VarScope : uint8_t {
  VAR_SCRIPT,
  VAR_MAP,
  VAR_WORLD,
  VAR_GLOBAL,
  VAR_SCRIPTARRAY,
  VAR_MAPARRAY,
  VAR_WORLDARRAY,
  VAR_GLOBALARRAY,
};

struct VarKey {
  VarScope scope = VAR_SCRIPT;
  int32_t number = 0;
  int32_t element = 0;
  friend auto operator<=>(const VarKey&, const VarKey&) = default;
};

struct World {
  uint64_t seed = 0;
  std::map<VarKey, int32_t> written;  // the values stored so far; the others are still seeded
};

// A value drawn from the seed and three keys: a quarter of them 0 and a
// quarter small (-3 to 12), so that conditions, case values and loop tests
// go both ways; the rest up to 100000 or anywhere in 32 bits.
int32_t SeededValue(uint64_t seed, uint64_t a, uint64_t b, uint64_t c);

int32_t ReadVar(const World& world, VarKey key);
void WriteVar(World& world, VarKey key, int32_t value);

// The variables whose value differs from where they started.
std::map<VarKey, int32_t> ChangedVariables(const World& world);

// One thing the body did to the world. `what` names it the same way
// whichever form of the code did it: "special 11", "call 2", "callfunc 15",
// a built-in by its ACS name ("Random"), a print group by its closing pcode
// and the pcodes of its items ("ENDPRINT 87 88"). `values` are the
// arguments in source order (a print group's item values, then a
// hudmessage's arguments); `result` is what the call returned.
struct Event {
  std::string what;
  std::vector<int32_t> values;
  int32_t result = 0;
  friend bool operator==(const Event&, const Event&) = default;
};

std::string Describe(const Event& event);

// The string StrParam makes: a value drawn from the seed and what the
// string is made of (the items' pcodes and values), not an event. The
// engines keep one string per text, and making it changes nothing else, so
// a StrParam may move past a call that does not feed it, as a decompiler
// may move it; the string it makes still shows wherever it goes.
int32_t StrParamResult(const World& world, const std::string& items, const std::vector<int32_t>& values);

// The value event number `ordinal` of a run returns.
int32_t EventResult(const World& world, size_t ordinal);

// How a run ended.
enum Ending : uint8_t {
  ENDING_NONE,        // still running
  ENDING_TERMINATE,   // TERMINATE, or a script's end
  ENDING_RETURN,      // RETURNVOID or RETURNVAL
  ENDING_RESTART,     // restart: the run ends here (starting over is another run)
  ENDING_STEP_BOUND,  // the step bound was reached
  ENDING_EVENT_BOUND, // the trace reached its bound: the run stops right after that event
  ENDING_DIVIDE_BY_ZERO,
  ENDING_STACK_UNDERFLOW,
  ENDING_BAD_JUMP,      // a jump to a place that is not an instruction of the body
  ENDING_FELL_OFF,      // the code ran past the body's last instruction
  ENDING_UNSUPPORTED,   // a pcode with no meaning here (unknown, or one no engine runs)
};

const char* EndingName(Ending ending);

// How far a run may go. The event bound ends the runs of scripts that loop
// forever with a Delay in the loop at the same place in both interpreters
// (right after the same event); the step bound ends a loop without events,
// where the two can only be compared up to the shorter trace.
struct RunLimits {
  int64_t steps = 200000;
  size_t events = 300;
};

// What a run leaves, for comparison.
struct RunOutcome {
  std::vector<Event> trace;
  std::map<VarKey, int32_t> variables;  // ChangedVariables at the end
  Ending ending = ENDING_NONE;
  int32_t result = 0;  // RETURNVAL's value
  std::string note;    // why the tree's run stopped where it had no meaning to give
};

// The arithmetic of the operator pcodes (ADD ... RSHIFT, ANDLOGICAL,
// ORLOGICAL) and of the compound assignments, in wrapping 32-bit
// arithmetic: a shift takes its count modulo 32, INT_MIN / -1 is INT_MIN and
// INT_MIN % -1 is 0. Returns false for a division or remainder by zero.
bool ApplyBinary(int32_t pcode, int32_t left, int32_t right, int32_t* out);
// UNARYMINUS, NEGATELOGICAL, NEGATEBINARY.
int32_t ApplyUnary(int32_t pcode, int32_t value);

}  // namespace acs
