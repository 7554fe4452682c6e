// Bodies written by hand for the decompiler's tests: a list of pcodes and
// operands becomes a BodyCode with made-up offsets (each instruction takes
// 1 byte and 4 per operand, from offset 100), so a test states the code and
// not the encoding. Jump targets are given as instruction numbers (Target)
// and turned into offsets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "decompile/code.h"
#include "format/pcodes.h"

namespace acs {

struct Hand {
  Hand(int32_t p, std::vector<int64_t> ops, std::vector<int32_t> vals = {})
      : pcode(p), operands(std::move(ops)), values(std::move(vals)) {}
  int32_t pcode = 0;
  std::vector<int64_t> operands;  // jump operands: instruction numbers when `jumps`
  std::vector<int32_t> values;    // PUSHBYTES' values, or a case table's value/target pairs
                                  // (targets as instruction numbers)
};

// The pcode's operand that is a jump target, or -1.
inline int JumpOperand(int32_t pcode) {
  if (pcode == PCD_GOTO || pcode == PCD_IFGOTO || pcode == PCD_IFNOTGOTO) return 0;
  if (pcode == PCD_CASEGOTO) return 1;
  return -1;
}

constexpr int64_t HAND_START = 100;

inline int64_t HandSize(const Hand& h) {
  return 1 + 4 * static_cast<int64_t>(h.operands.size()) + 4 * static_cast<int64_t>(h.values.size());
}

// A target past the last instruction is the body's end; a negative one stays
// as it is (a jump outside the body).
inline BodyCode HandBody(const std::vector<Hand>& code) {
  std::vector<int64_t> offsets;
  int64_t at = HAND_START;
  for (const Hand& h : code) {
    offsets.push_back(at);
    at += HandSize(h);
  }
  offsets.push_back(at);
  auto target = [&](int64_t k) {
    return k < 0 ? k : offsets[static_cast<size_t>(k < static_cast<int64_t>(offsets.size()) ? k : offsets.size() - 1)];
  };
  BodyCode body;
  body.start = HAND_START;
  for (size_t i = 0; i < code.size(); ++i) {
    const Hand& h = code[i];
    CodeInstruction inst;
    inst.offset = offsets[i];
    inst.end = offsets[i + 1];
    inst.pcode = h.pcode;
    inst.known = h.pcode >= 0 && h.pcode < NUM_PCODES;
    inst.operand_count = static_cast<uint8_t>(h.operands.size());
    for (size_t k = 0; k < h.operands.size() && k < 6; ++k) {
      int64_t v = h.operands[k];
      if (static_cast<int>(k) == JumpOperand(h.pcode)) v = target(v);
      inst.operands[k] = static_cast<int32_t>(v);
    }
    inst.values_begin = static_cast<uint32_t>(body.values.size());
    for (size_t k = 0; k < h.values.size(); ++k) {
      int64_t v = h.values[k];
      if (h.pcode == PCD_CASEGOTOSORTED && k % 2 == 1) v = target(v);
      body.values.push_back(static_cast<int32_t>(v));
    }
    inst.values_count = static_cast<uint32_t>(h.values.size());
    body.instructions.push_back(inst);
  }
  body.end = at;
  return body;
}

// The offset of instruction k of a hand body.
inline int64_t HandOffset(const BodyCode& body, size_t k) { return body.instructions[k].offset; }

}  // namespace acs
