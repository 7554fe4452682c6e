// Stand-in for the operand-shape column of pcodes.def until it lands in
// format/pcodes.h: the same names and meaning. Goes when format has them.
#pragma once

#include <array>
#include <cstdint>

#include "pcodes.h"

enum OperandShapeKind : uint8_t {
  SHAPE_NONE,         // no operands
  SHAPE_END,          // no operands; may end a body (TERMINATE, RESTART, RETURNVOID, RETURNVAL)
  SHAPE_WORDS,        // `count` 4-byte operands in both encodings
  SHAPE_JUMP,         // one 4-byte jump target; may end a body
  SHAPE_CASEJUMP,     // 4-byte case value, 4-byte jump target; may end a body
  SHAPE_INDEX,        // one byte-class index
  SHAPE_LSPECDIRECT,  // byte-class line special number, then `count` 4-byte arguments
  SHAPE_BYTES,        // `count` byte-class values
  SHAPE_LSPECDIRECTB, // a special number byte, then `count` argument bytes
  SHAPE_CALLFUNC,     // byte-class argument count, 16-bit-class function index
  SHAPE_PUSHBYTES,    // byte-class count, then that many byte-class values
  SHAPE_CASETABLE,    // aligned to 4: int32 count, then `count` pairs of int32
};

struct OperandShape {
  OperandShapeKind kind;
  uint8_t count;
};

constexpr std::array<OperandShape, NUM_PCODES> MakeLocalShapes() {
  std::array<OperandShape, NUM_PCODES> t{};
  auto set = [&](int p, OperandShapeKind k, int c) { t[p] = {k, static_cast<uint8_t>(c)}; };
  auto index = [&](int from, int to) {
    for (int p = from; p <= to; p++) set(p, SHAPE_INDEX, 1);
  };
  for (int p : {PCD_TERMINATE, PCD_RESTART, PCD_RETURNVOID, PCD_RETURNVAL}) set(p, SHAPE_END, 0);
  for (int p : {PCD_GOTO, PCD_IFGOTO, PCD_IFNOTGOTO}) set(p, SHAPE_JUMP, 1);
  set(PCD_CASEGOTO, SHAPE_CASEJUMP, 2);
  for (int p : {PCD_PUSHNUMBER, PCD_DELAYDIRECT, PCD_TAGWAITDIRECT, PCD_POLYWAITDIRECT,
                PCD_SCRIPTWAITDIRECT, PCD_SETGRAVITYDIRECT, PCD_SETAIRCONTROLDIRECT,
                PCD_CHECKINVENTORYDIRECT, PCD_SETFONTDIRECT}) {
    set(p, SHAPE_WORDS, 1);
  }
  for (int p : {PCD_RANDOMDIRECT, PCD_THINGCOUNTDIRECT, PCD_CHANGEFLOORDIRECT,
                PCD_CHANGECEILINGDIRECT, PCD_GIVEINVENTORYDIRECT, PCD_TAKEINVENTORYDIRECT}) {
    set(p, SHAPE_WORDS, 2);
  }
  for (int p : {PCD_CONSOLECOMMANDDIRECT, PCD_SETMUSICDIRECT, PCD_LOCALSETMUSICDIRECT}) {
    set(p, SHAPE_WORDS, 3);
  }
  set(PCD_SPAWNSPOTDIRECT, SHAPE_WORDS, 4);
  set(PCD_SPAWNDIRECT, SHAPE_WORDS, 6);
  for (int p = PCD_LSPEC1DIRECT; p <= PCD_LSPEC5DIRECT; p++) {
    set(p, SHAPE_LSPECDIRECT, p - PCD_LSPEC1DIRECT + 1);
  }
  index(PCD_LSPEC1, PCD_LSPEC5);
  index(PCD_ASSIGNSCRIPTVAR, PCD_DECWORLDVAR);
  index(PCD_ASSIGNGLOBALVAR, PCD_DECGLOBALVAR);
  index(PCD_CALL, PCD_CALLDISCARD);
  index(PCD_PUSHMAPARRAY, PCD_DECMAPARRAY);
  index(PCD_PUSHWORLDARRAY, PCD_DECGLOBALARRAY);
  index(PCD_LSPEC5RESULT, PCD_LSPEC5RESULT);
  index(PCD_ANDSCRIPTVAR, PCD_RSGLOBALARRAY);
  index(PCD_PUSHFUNCTION, PCD_PUSHFUNCTION);
  index(PCD_ASSIGNSCRIPTARRAY, PCD_RSSCRIPTARRAY);
  set(PCD_PUSHBYTE, SHAPE_BYTES, 1);
  set(PCD_DELAYDIRECTB, SHAPE_BYTES, 1);
  set(PCD_RANDOMDIRECTB, SHAPE_BYTES, 2);
  for (int p = PCD_PUSH2BYTES; p <= PCD_PUSH5BYTES; p++) set(p, SHAPE_BYTES, p - 174);
  for (int p = PCD_LSPEC1DIRECTB; p <= PCD_LSPEC5DIRECTB; p++) {
    set(p, SHAPE_LSPECDIRECTB, p - PCD_LSPEC1DIRECTB + 1);
  }
  set(PCD_CALLFUNC, SHAPE_CALLFUNC, 2);
  set(PCD_PUSHBYTES, SHAPE_PUSHBYTES, 0);
  set(PCD_CASEGOTOSORTED, SHAPE_CASETABLE, 0);
  return t;
}

constexpr std::array<OperandShape, NUM_PCODES> pcode_shapes = MakeLocalShapes();
