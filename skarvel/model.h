// skarvel's program model: what the loader finds in the object file and the
// printer lists. One value, returned by LoadProgram and passed down; names
// are references into the file, read again when they are printed.
#pragma once

#include <cstdint>
#include <vector>

#include "container.h"
#include "tables.h"

// A chunk the listing is made from: where its data begins and its size field.
struct KeptChunk {
  bool present = false;
  int32_t size = 0;
  int64_t offset = 0;  // file position of the first data byte
};

struct Script {
  TextRef name;  // from SNAM; length 0 when it has none
  int32_t number = 0;  // -1 marks a script known by name
  int32_t type = 0;    // the entry's type (OPEN, ENTER, ...); the annotated listing shows it
  int32_t paramcount = 0;
  int32_t codeoffset = 0;
};

struct Function {
  TextRef name;  // from FNAM; length 0 when it has none
  int32_t codeoffset = 0;  // 0: imported, its code is in another module
  int32_t paramcount = 0;
  bool hasreturnvalue = false;
};

// The bytes of the file from `offset` on that hold a list's used names, read
// once when they span little enough (most files: the names lie together in
// one chunk), so that naming a call costs no read. Empty otherwise: the
// names are then read from the file as they are printed.
struct NameSpan {
  int64_t offset = 0;
  std::vector<uint8_t> bytes;
};

struct Program {
  bool isobjectfile = false;  // the file begins with "ACS"
  bool chunked = false;       // a marker was found: the chunks were walked
  CodeEncoding encoding = ENCODING_BIG;
  ObjectForm form = FORM_HEXEN;  // valid for an object file
  int64_t chunkstart = 0;        // chunked: the first-chunk offset
  // The chunks read, each the last one of its id in the file (a later chunk
  // replaces an earlier one of the same id).
  KeptChunk sptr, snam, func, fnam;
  // Read only by the annotated listing and the JSON output (moduleinfo.h).
  KeptChunk strl, stre, sflg, svct, mexp, mimp, aray, aimp, load;
  std::vector<Script> scripts;      // SPTR order
  std::vector<Function> functions;  // FUNC order: a function's number is its position
  NameSpan scriptnames;
  NameSpan functionnames;
};
