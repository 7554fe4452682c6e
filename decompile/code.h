// What the decompiler reads: the instructions of one body, decoded, and the
// facts of the module that the code refers to by number (functions, string
// table, variable names). The decompiler decodes nothing itself; a caller
// fills these records from the reading layer (DecodeBodyCode in
// decompile/readcode.h does it from a cursor) and keeps them for as long as
// the results are used.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace acs {

// One instruction. The values a PUSHBYTES pushes and the pairs of a
// CASEGOTOSORTED table are kept in the body's `values` (a push may hold
// millions of them): `values_begin` is the first, `values_count` how many
// int32 (two per case pair: value, target).
struct CodeInstruction {
  int64_t offset = 0;  // file position of the pcode
  int64_t end = 0;     // position after the instruction
  int32_t pcode = 0;
  bool known = false;  // a pcode of the table: its operands were read
  uint8_t operand_count = 0;
  int32_t operands[6] = {};
  uint32_t values_begin = 0;
  uint32_t values_count = 0;
};

struct BodyCode {
  int64_t start = 0;  // the first instruction
  int64_t end = 0;    // after the last one
  std::vector<CodeInstruction> instructions;  // in file order, each ending where the next begins
  std::vector<int32_t> values;
  // The values of instructions that are string-table indexes, as the
  // meaning layer finds them: (instruction offset, value position: the
  // operand, or for PUSHBYTES the pushed value), ascending.
  std::vector<std::pair<int64_t, int32_t>> strings;
  // The arguments of line specials and built-in functions that are
  // constants, as the meaning layer finds them, ascending by offset.
  struct CallConstant {
    int64_t offset = 0;    // of the call
    int32_t argument = 0;  // 0: the first
    int32_t value = 0;
  };
  std::vector<CallConstant> call_constants;
  // The body could not be decoded to its end (it runs into the end of the
  // file, or a table runs past it): the instructions before that are kept.
  bool truncated = false;
};

// A module function as calls see it.
struct FunctionFacts {
  std::string name;       // FNAM's name, or the listing's made-up one ("_func4")
  int32_t param_count = 0;
  bool returns_value = false;
  bool imported = false;  // its code is in another module
  int32_t local_count = 0;  // parameters and local variables, as the entry says
};

// The module around the bodies. Names the file does not carry are made as
// the listing makes them.
struct ModuleFacts {
  std::vector<FunctionFacts> functions;  // by function number
  // The text of string `index` of the module's string table; false when
  // there is none. May be empty (no string table).
  std::function<bool(int32_t index, std::string* text)> string_text;
  // The name of map variable `index` (MEXP, MIMP), and of map array `index`;
  // false when the file gives none.
  std::function<bool(int32_t index, std::string* name)> map_variable_name;
  std::function<bool(int32_t index, std::string* name)> map_array_name;
  // The plain listing's line of an instruction (for the commented blocks of
  // unreachable and fallback code and for graph pictures), in a body whose
  // first `param_count` variables are parameters.
  std::function<std::string(const CodeInstruction& instruction, int32_t param_count)> instruction_text;
};

// The body being decompiled: its code, whose first `param_count` script
// variables are parameters, and whether it is a function (RETURNVAL and
// RETURNVOID return) or a script.
struct BodyContext {
  const BodyCode* code = nullptr;
  const ModuleFacts* module = nullptr;
  int32_t param_count = 0;
  bool is_function = false;
  bool returns_value = false;
};

}  // namespace acs
