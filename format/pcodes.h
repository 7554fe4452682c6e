// The pcode set of compiled ACS code: one number per operation, shared by
// both tools. Every row lives once in pcodes.def; the enumeration, the
// disassembler's mnemonics, the viewer's table and the operand counts are all
// generated from it.
#pragma once

#include <array>

enum pcode_t {
#define PCODE(number, enumname, mnemonic, viewername, numargs) PCD_##enumname = (number),
#include "pcodes.def"
#undef PCODE
  NUM_PCODES
};

// The viewer knows pcodes 0 to 363; everything above is unknown to it.
constexpr int NUM_VIEWER_PCODES = 364;

// Operand count of a pcode: the number of operands that follow it in the
// code; -1 where the operands carry their own length (PUSHBYTES and
// CASEGOTOSORTED).
struct PcodeInfo {
  const char* name;  // the viewer's lower-case name
  int numargs;
};

// Upper-case mnemonics of the disassembler, indexed by pcode 0 to 380.
extern const char* const pcode_names[NUM_PCODES];

// Operand counts of every pcode 0 to 380.
extern const int pcode_numargs[NUM_PCODES];

// The viewer's table, indexed by pcode 0 to 363.
extern const std::array<PcodeInfo, NUM_VIEWER_PCODES> viewerpcodes;
