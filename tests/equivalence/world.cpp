/*
 * Starting values and call results are computed from the seed by hashing, so a run stores only
 * what it writes. ReadVar looks among the written values first and falls back to SeededValue, and
 * ChangedVariables compares the written values with those same starts. The two Apply functions
 * give both interpreters one arithmetic, so a difference between runs cannot come from there.
 */
#include "tests/equivalence/world.h"

#include <cstdio>

#include "format/pcodes.h"

namespace acs {
namespace {

// The SplitMix64 step. Without the added constant, 0 would map to 0.
uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Arithmetic goes through unsigned values because signed overflow is undefined in C++, while
// unsigned wraps.
uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }
int32_t S(uint32_t value) { return static_cast<int32_t>(value); }

// Stands where a variable's scope would; scopes run from 0 to 7, so neither this key nor the next
// one up is a scope.
constexpr uint64_t EVENT_KEY = 0xE7E7;

}  // namespace

int32_t SeededValue(uint64_t seed, uint64_t a, uint64_t b, uint64_t c) {
  // Mixing between the keys makes their order count: number 1, element 2 draws separately from
  // number 2, element 1.
  const uint64_t z = Mix(Mix(Mix(Mix(seed) ^ a) ^ b) ^ c);
  const auto low = static_cast<uint32_t>(z);
  // The high half picks the range and the low half the value. The cast comes before the
  // subtraction, so a low half of 16 gives 0 - 3 = -3.
  switch ((z >> 32) % 4) {
    case 0: return 0;
    case 1: return static_cast<int32_t>(low % 16) - 3;
    case 2: return static_cast<int32_t>(low % 100001);
    default: return S(low);
  }
}

int32_t ReadVar(const World& world, VarKey key) {
  const auto it = world.written.find(key);
  if (it != world.written.end()) return it->second;
  return SeededValue(world.seed, key.scope, U(key.number), U(key.element));
}

void WriteVar(World& world, VarKey key, int32_t value) { world.written[key] = value; }

std::map<VarKey, int32_t> ChangedVariables(const World& world) {
  std::map<VarKey, int32_t> changed;
  for (const auto& [key, value] : world.written) {
    // A variable written back to its start is left out, so storing the same value equals not
    // storing at all.
    if (value != SeededValue(world.seed, key.scope, U(key.number), U(key.element))) changed[key] = value;
  }
  return changed;
}

std::string Describe(const Event& event) {
  std::string text = event.what + "(";
  for (size_t i = 0; i < event.values.size(); i++) {
    if (i > 0) text += ", ";
    text += std::to_string(event.values[i]);
  }
  return text + ") -> " + std::to_string(event.result);
}

int32_t StrParamResult(const World& world, const std::string& items, const std::vector<int32_t>& values) {
  uint64_t h = Mix(0x5757);
  // Folding one character at a time makes order count; the unsigned cast gives the same hash
  // whether char is signed or not.
  for (const char c : items) h = Mix(h ^ static_cast<unsigned char>(c));
  for (const int32_t v : values) h = Mix(h ^ U(v));
  return SeededValue(world.seed, EVENT_KEY + 1, h, 0);
}

// The arguments play no part: a wrong argument shows in the trace, not in the result.
int32_t EventResult(const World& world, size_t ordinal) {
  return SeededValue(world.seed, EVENT_KEY, ordinal, 0);
}

const char* EndingName(Ending ending) {
  switch (ending) {
    case ENDING_NONE: return "running";
    case ENDING_TERMINATE: return "terminate";
    case ENDING_RETURN: return "return";
    case ENDING_RESTART: return "restart";
    case ENDING_STEP_BOUND: return "step bound";
    case ENDING_EVENT_BOUND: return "event bound";
    case ENDING_DIVIDE_BY_ZERO: return "division by zero";
    case ENDING_STACK_UNDERFLOW: return "stack underflow";
    case ENDING_BAD_JUMP: return "jump outside the body";
    case ENDING_FELL_OFF: return "ran past the body's end";
    case ENDING_UNSUPPORTED: return "unsupported pcode";
  }
  return "?";
}

bool ApplyBinary(int32_t pcode, int32_t left, int32_t right, int32_t* out) {
  const uint32_t a = U(left);
  const uint32_t b = U(right);
  switch (pcode) {
    case PCD_ADD: *out = S(a + b); return true;
    case PCD_SUBTRACT: *out = S(a - b); return true;
    case PCD_MULTIPLY: *out = S(a * b); return true;
    case PCD_DIVIDE:
    case PCD_MODULUS:
      // False leaves *out untouched.
      if (right == 0) return false;
      // This quotient does not fit in 32 bits, and C++ leaves both operators undefined for it.
      if (left == INT32_MIN && right == -1) {
        *out = pcode == PCD_DIVIDE ? INT32_MIN : 0;
      } else {
        *out = pcode == PCD_DIVIDE ? left / right : left % right;
      }
      return true;
    case PCD_EQ: *out = left == right; return true;
    case PCD_NE: *out = left != right; return true;
    case PCD_LT: *out = left < right; return true;
    case PCD_GT: *out = left > right; return true;
    case PCD_LE: *out = left <= right; return true;
    case PCD_GE: *out = left >= right; return true;
    case PCD_ANDLOGICAL: *out = left != 0 && right != 0; return true;
    case PCD_ORLOGICAL: *out = left != 0 || right != 0; return true;
    case PCD_ANDBITWISE: *out = S(a & b); return true;
    case PCD_ORBITWISE: *out = S(a | b); return true;
    case PCD_EORBITWISE: *out = S(a ^ b); return true;
    // C++ leaves shifts by 32 or more undefined; the mask turns 33 into 1 and -1 into 31.
    case PCD_LSHIFT: *out = S(a << (b & 31)); return true;
    case PCD_RSHIFT: {
      // Arithmetic: the sign bit is copied in.
      const uint32_t shifted = a >> (b & 31);
      // For -8 >> 1, shifted is 0x7FFFFFFC and fill 0x80000000, which join to 0xFFFFFFFC, or -4.
      const uint32_t fill = left < 0 && (b & 31) != 0 ? ~(UINT32_MAX >> (b & 31)) : 0;
      *out = S(shifted | fill);
      return true;
    }
    default: *out = 0; return true;
  }
}

int32_t ApplyUnary(int32_t pcode, int32_t value) {
  switch (pcode) {
    // INT32_MIN negates to itself.
    case PCD_UNARYMINUS: return S(0U - U(value));
    case PCD_NEGATELOGICAL: return value == 0;
    case PCD_NEGATEBINARY: return S(~U(value));
    default: return value;
  }
}

}  // namespace acs
