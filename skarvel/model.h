// skarvel's program model: what the loader finds in the object file and the
// printer lists. One value, returned by LoadProgram and passed down; names
// are references into the file, read again when they are printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/container.h"
#include "reader/tables.h"

namespace acs {

// A chunk the listing is made from: where its data begins and its size field.
struct KeptChunk {
  bool present = false;
  int32_t size = 0;
  int64_t offset = 0;  // file position of the first data byte
};

struct Script {
  TextRef name;  // from SNAM; length 0 when it has none
  int32_t number = 0;  // negative for a script known by name: -(k + 1) is name k of SNAM
  int32_t type = 0;    // the entry's type (OPEN, ENTER, ...; Hexen: the stored number / 1000)
  int32_t param_count = 0;  // any int32 in the 12-byte entries and the Hexen directory
  int32_t code_offset = 0;
};

struct Function {
  TextRef name;  // from FNAM; length 0 when it has none
  int32_t code_offset = 0;  // 0: imported, its code is in another module
  int32_t param_count = 0;
  bool has_return_value = false;
};

// The bytes of the file from `offset` on that hold a list's used names, read
// once when they span little enough (most files: the names lie together in
// one chunk), so that naming a call costs no read. Empty otherwise: the
// names are then read from the file as they are printed.
struct NameSpan {
  int64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// The Hexen form's string table: `count` int32 file offsets from `slots`
// on, each the start of a zero-terminated string. The loader has checked
// that every offset lies in the file and every string ends in it; a string
// is found again when it is needed (ReadHexenString), so the table costs no
// memory of its own.
struct HexenStrings {
  int64_t slots = 0;
  int32_t count = 0;
};

// A part of the file that runs past the end of the file: a cut file. The
// loader stops there, after the chunk list, and skarvel ends with a message
// that names the part, where it begins and the file's size, in place of a
// listing that would quietly lack what the cut took away.
struct CutPart {
  bool present = false;
  std::string part;    // "chunk STRL", "a chunk header", "the script directory", ...
  int64_t offset = 0;  // the file position where the part begins
  std::string extent;  // what runs past the end: "its 41 bytes of data run", "its count runs"
  int64_t file_size = 0;
};

struct Program {
  bool is_object_file = false;     // the file begins with "ACS"
  ObjectForm form = FORM_HEXEN;  // the form it was read as
  CodeEncoding encoding = ENCODING_BIG;  // the Hexen form's code is in the big encoding
  int64_t chunk_start = 0;        // chunked forms: the first-chunk offset
  // The chunks read, each the last one of its id in the file (a later chunk
  // replaces an earlier one of the same id).
  KeptChunk sptr, snam, func, fnam;
  // Read only by the annotated listing and the JSON output (moduleinfo.h).
  KeptChunk strl, stre, sflg, svct, mexp, mimp, aray, aimp, load;
  std::vector<Script> scripts;      // SPTR order
  std::vector<Function> functions;  // FUNC order: a function's number is its position
  HexenStrings hexen_strings;        // the Hexen form only
  NameSpan script_names;
  NameSpan function_names;
  CutPart cut;  // present: the loader stopped there
};

}  // namespace acs
