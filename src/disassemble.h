// Decoding and printing of code bodies. The decoder turns the code of one
// function or script into `code`, deciding on its own where the body ends
// (the file stores only where it begins); the printer writes one listing
// line per decoded instruction.
#pragma once

#include <vector>

// A PUSHBYTES of more values than this keeps only where they are: the
// printer reads them again from the file as it writes them, so that one
// huge push costs no memory for its values.
constexpr int MAX_KEPT_VALUES = 256;

struct Instruction {
  int type = 0;       // the pcode as decoded, also outside 0 to 380
  int numargs = 0;    // operands read; for PUSHBYTES the number of values pushed
  int args[5] = {};   // the first five operand values
  std::vector<int> data;  // the values pushed by PUSHBYTES, up to MAX_KEPT_VALUES
  int dataoffset = 0;     // PUSHBYTES: file position of the first pushed value
  int size = 0;       // operand bytes in the small encoding
  int addr = 0;       // file position of the pcode
};

extern Instruction inst;
extern std::vector<Instruction> code;

// Decoding steps, in the encoding of `acsformat`.
int NextWord();
int NextShort();
int NextByte();
int NextPCD();
int ReadPCD();
int ByteArg();
int ShortArg();
int IntArg();
void FinishInstruction();
// Decodes one body from the current input position into `code`, which must
// be empty: at most 101 instructions, ending after the first terminator or
// jump that leaves the input beyond every jump target met in the body.
void ReadCode();

// Writes the instruction lines of the body at `offset` whose parameter
// count is `numargs`, and empties `code`.
void Disassemble(int offset, int numargs);

// Forgets the decoded body.
void ResetDisassembly();
