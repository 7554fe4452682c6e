// The module model: what one object module holds, read once from its tables
// and worked out once, for every view of it (the listing, the annotated
// listing, JSON, the decompiler, the checker). Names and strings stay in the
// file as references (TextRef): a view reads their bytes when it writes
// them, so the model's memory grows with the scripts and functions, never
// with the text or the code.
//
// Two steps, so that the plain listing reads no more than it needs:
//  - LoadModule: the container, the chunks, the scripts and functions with
//    their names, and where each body's code ends (its extent);
//  - ReadModuleDetails: the string table, the script flags and variable
//    counts, the map variables' names (MEXP, MIMP), the arrays (ARAY, AIMP)
//    and their initial values (AINI), and the libraries (LOAD), for the
//    views that show them.
//
// Nothing here prints or exits: a failure is the cursor's sticky error, and
// the loader reports what it meets (the form, each chunk) to its caller as
// it meets it, so a listing that prints them keeps its order.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/chunks.h"
#include "format/container.h"
#include "reader/bytecursor.h"
#include "reader/chunkwalk.h"
#include "reader/stringsearch.h"
#include "reader/tables.h"

namespace acs {

// A chunk the model is made from: where its data begins and its size field.
// For each id the last chunk of that id in the file (a later chunk replaces
// an earlier one).
struct KeptChunk {
  bool present = false;
  int32_t size = 0;
  int64_t offset = 0;  // file position of the first data byte
};

// Where a body's code ends. The file stores where a body begins, not where it
// ends: a body is its code up to the next body's start or the end of the
// region of code that holds it. `end` is -1 where no region holds the start
// (a code offset outside the code): the body then ends by the end-of-body
// rule (bodywalk.h).
struct BodyExtent {
  int64_t start = 0;
  int64_t end = -1;  // exclusive; -1: not known
};

// Sized for the largest modules: the plain listing keeps one per script and
// function and nothing per instruction.
struct Script {
  TextRef name;               // from SNAM; length 0 when it has none
  int32_t number = 0;         // negative for a script known by name: -(k + 1) is name k of SNAM
  int32_t type = 0;           // OPEN, ENTER, ... (Hexen: the stored number / 1000)
  int32_t param_count = 0;    // any int32 (the 12-byte entries and the Hexen directory hold one)
  int32_t code_offset = 0;
  int64_t code_end = -1;      // where its code ends (BodyExtent)
  // ReadModuleDetails:
  uint16_t flags = 0;         // SFLG: SCRIPT_FLAG_NET, SCRIPT_FLAG_CLIENTSIDE, others as stored
  int16_t var_count = 0;      // SVCT
  bool has_flags = false;     // SFLG has an entry for the script's number
  bool has_var_count = false; // SVCT has an entry
  bool chosen = true;         // the views walk it (a selection may leave it out: SelectBodies)
};

struct Function {
  TextRef name;               // from FNAM; length 0 when it has none
  int32_t code_offset = 0;    // 0: imported (see imported)
  int32_t param_count = 0;
  int32_t local_count = 0;
  bool returns = false;       // has a return value
  // Code offset 0 is the file's header: a function stored so has its code in
  // another module (the one that exports it), and has no body here.
  bool imported = false;
  int64_t code_end = -1;      // where its code ends (BodyExtent); -1 also for an imported one
  bool chosen = true;         // the views walk it (a selection may leave it out: SelectBodies)
};

// The bytes of the file from `offset` on that hold a list's used names, read
// once when they span little enough (most files: the names lie together in
// one chunk), so that naming a call costs no read. Empty otherwise: the
// names are then read from the file as they are written.
struct NameSpan {
  int64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// The Hexen form's string table: `count` int32 file offsets from `slots` on,
// each the start of a zero-terminated string (checked by the loader).
struct HexenStrings {
  int64_t slots = 0;
  int32_t count = 0;
};

// The module's string table, as strings are looked up by number. STRL and
// STRE: the slots follow the count at the chunk's data offset 12, and each
// offset counts from the chunk's first data byte (the origin). The Hexen
// form's table holds file offsets (origin 0).
struct StringTable {
  bool present = false;
  bool hexen = false;        // the Hexen form's table
  bool scrambled = false;    // STRE
  int64_t slots = 0;         // position of the offset of string 0
  int64_t origin = 0;        // what the offsets count from
  int64_t count = 0;         // strings whose offset slot lies inside the table's chunk and the file
  int32_t stored_count = 0;  // the count as stored
};

// An imported map variable (MIMP): its index and its name.
struct NumberedName {
  int32_t index = 0;
  TextRef name;
};

// A map array: declared here (ARAY) or imported (AIMP, with its name).
struct ArrayInfo {
  int32_t index = 0;
  int32_t size = 0;
  bool imported = false;
  TextRef name;  // AIMP's name; length 0 for ARAY
};

// AINI: the initial values of one map array, its int32 index and then its
// int32 values, from the first element on. The model keeps where they lie,
// not a copy (an array may hold millions); ReadArrayValue reads one.
struct ArrayValues {
  int32_t index = 0;
  int64_t values = 0;  // file position of the first value
  int64_t count = 0;   // the values the chunk holds: (its size - 4) / 4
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

struct Module {
  bool is_object_file = false;     // the file begins with "ACS"
  ObjectForm form = FORM_HEXEN;    // the form it was read as
  CodeEncoding encoding = ENCODING_BIG;  // the Hexen form's code is in the big encoding
  int64_t header_offset = 0;       // the header's int32 at offset 4 (Hexen: the directory)
  int64_t chunk_start = 0;         // chunked forms: the first-chunk offset
  KeptChunk sptr, snam, func, fnam;
  KeptChunk strl, stre, sflg, svct, mexp, mimp, aray, aimp, load;
  std::vector<KeptChunk> aini;      // every AINI chunk of 4 bytes or more (one per array), file order
  std::vector<KeptChunk> mini;      // every MINI chunk of 4 bytes or more, file order
  bool library = false;  // an ALIB chunk: the module was compiled as a library (#library)
  std::vector<Script> scripts;      // SPTR order (Hexen: directory order)
  std::vector<Function> functions;  // FUNC order: a function's number is its position
  HexenStrings hexen_strings;       // the Hexen form only
  NameSpan script_names;
  NameSpan function_names;
  CutPart cut;  // present: the loader stopped there
  // ReadModuleDetails:
  StringTable strings;
  int64_t export_count = 0;                      // MEXP names whose slot lies inside MEXP
  std::vector<NumberedName> imported_variables;  // MIMP, ascending by index
  std::vector<ArrayInfo> arrays;                 // ARAY and AIMP, ascending by index
  std::vector<ArrayValues> array_values;         // AINI, ascending by index, file order within one
};

// What the loader meets, told as it meets it: the form once recognised
// (before any chunk), then each chunk the listing shows (the chunks of the
// walk whose ids are letters and digits), in file order.
struct LoadEvents {
  std::function<void(ObjectForm, CodeEncoding)> form;
  std::function<void(const ChunkHeader&)> chunk;
};

// Loads the module at the cursor (position 0). A failure is the cursor's
// error when this returns; the events told until then stand. A file that is
// not an object file gives is_object_file false and no failure. The form
// event comes for every recognised file, also a Hexen file whose fourth
// magic byte is no zero (nothing more is read of it).
Module LoadModule(Cursor& cursor, const LoadEvents& events);

// Reads the details (see above) through `text`. A table entry beyond the end
// of the file is the cursor's failure, as for the loader's tables.
void ReadModuleDetails(Module& module, Cursor& text);

// "chunk ID" with the id's bytes as printable text (`\xHH` for the others),
// for the message about a chunk that runs past the end of the file.
std::string ChunkPartName(const char id[4]);

// Whether the bytes from `position` to the end of the file, fewer than a
// chunk header, are a header cut short: any of them not zero. Zero bytes
// there are padding, as zero ids elsewhere in a direct file are passed over;
// a position below 0 is the walk's own end, no cut.
bool IsCutHeader(Cursor& cursor, int64_t position);

// The chunks the listing shows, in file order, each handed to each(header):
// the direct form's walk runs to the end of the file and passes over ids
// that are not four letters or digits; the indirect form's ends at such an
// id. Either ends after a chunk of negative size, and after a chunk (listed
// or not) whose data runs past the end of the file, or at a header that does
// not fit in it (IsCutHeader): that cut is returned, as is a direct file
// whose chunks begin past its end. A failure is the cursor's.
template <typename Each>
CutPart ForEachListedChunk(Cursor& cursor, ObjectForm form, int64_t chunk_start, Each&& each) {
  const bool direct = form == FORM_DIRECT;
  const int64_t file_size = cursor.source.size;
  // A direct file cut before its chunks begin has lost all of them.
  if (direct && file_size >= 0 && chunk_start > file_size) {
    return {true, "the chunks", chunk_start, "they begin", file_size};
  }
  ChunkWalk walk = StartChunkWalk(chunk_start, direct ? WALK_TO_END_OF_FILE : WALK_UNTIL_NONALNUM);
  walk.pass_zero_runs = true;
  ChunkHeader header;
  while (NextChunk(cursor, &walk, &header)) {
    if (IsAlphanumericId(header.id)) each(header);
    if (header.size < 0) break;
    // A size of known file is checked by subtraction: no sum can overflow.
    if (file_size >= 0 && !Fits(cursor, header.data_offset, header.size)) {
      return {true, ChunkPartName(header.id), header.position,
              "its " + std::to_string(header.size) + " bytes of data run", file_size};
    }
  }
  if (walk.end == WALK_CUT && IsCutHeader(cursor, walk.end_position)) {
    return {true, "a chunk header", walk.end_position, "its 8 bytes run", file_size};
  }
  return {};
}

// ---------------------------------------------------------------------------
// Bodies.

enum BodyKind : uint8_t { BODY_FUNCTION, BODY_SCRIPT };

// One body as every view walks them: the functions in FUNC order, then the
// scripts in SPTR order. An imported function is passed too (a view lists
// its heading), with no code.
struct BodyRef {
  BodyKind kind = BODY_FUNCTION;
  size_t index = 0;           // into module.functions or module.scripts
  bool imported = false;      // a function whose code is in another module: no body
  BodyExtent extent;
  // The parameters, as the body names its variables: a count outside 0 to
  // 255 is no real one (the header shows it as invalid), and the body then
  // names every variable as a local one.
  int32_t param_count = 0;
  int32_t stored_param_count = 0;  // as stored
  // A script numbered -1 without a name is known as "_LostScriptNameK": K,
  // counted from 1 over the module's scripts in order (ForEachBody), also
  // those a selection leaves out; 0 for every other body.
  int32_t lost_name = 0;
};

// A parameter count outside 0 to 255 is no real one.
inline bool IsParameterCount(int32_t param_count) { return param_count >= 0 && param_count <= 255; }

BodyRef FunctionBody(const Module& module, size_t index);
BodyRef ScriptBody(const Module& module, size_t index);

// Whether a script is known by the name "_LostScriptNameK" (see BodyRef).
inline bool IsLostName(const Script& script) { return script.number == -1 && script.name.length == 0; }

// Calls each(const BodyRef&) for every chosen body in listing order while it
// returns true; returns false when a call returned false. Every view walks
// the bodies through here, so a selection (--script, --function) holds for
// each of them.
template <typename Each> bool ForEachBody(const Module& module, Each&& each) {
  for (size_t i = 0; i < module.functions.size(); ++i) {
    if (module.functions[i].chosen && !each(FunctionBody(module, i))) return false;
  }
  int32_t lost = 0;
  for (size_t i = 0; i < module.scripts.size(); ++i) {
    const Script& script = module.scripts[i];
    if (IsLostName(script)) lost++;
    if (!script.chosen) continue;
    BodyRef body = ScriptBody(module, i);
    if (IsLostName(script)) body.lost_name = lost;
    if (!each(body)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Lookups by number, for the views (after ReadModuleDetails).

// A zero-terminated run of bytes in the file: ForEachPiece calls
// piece(bytes, n) for each piece up to the zero byte (not included) or the
// end of the file, whichever comes first; never fails. For STRE the bytes
// are unscrambled with the key of the string's stored offset.
struct TextPieces {
  Cursor* cursor = nullptr;
  int64_t position = 0;
  bool scrambled = false;
  int32_t stored_offset = 0;  // STRE: the offset the key is made from
};
template <typename Piece> void ForEachPiece(const TextPieces& text, Piece&& piece);

// The file position of string i's offset slot.
inline int64_t StringSlotPosition(const StringTable& table, int64_t i) { return table.slots + 4 * i; }

// The string with number `index`: false when there is none (no table, an
// index outside it, an offset outside the file). Its offset is read through
// `slots`, its bytes will be through `texts` (two cursors, as the two lie
// apart in the file). Never fails a cursor.
bool FindTableString(const Module& module, Cursor& slots, Cursor& texts, int64_t index,
                     TextPieces* found);
// Name i of MEXP: map variable i's name. False when there is none.
bool FindExportName(const Module& module, Cursor& text, int64_t index, TextRef* name);
const NumberedName* FindImportedVariable(const Module& module, int32_t index);
const ArrayInfo* FindArray(const Module& module, int32_t index);
// The initial values of map array `index`: those of its last AINI chunk in
// the file, as a later chunk replaces an earlier one; nullptr when it has
// none.
const ArrayValues* FindArrayValues(const Module& module, int32_t index);
// Value i (0 to values.count - 1) of the array's initial values, read
// through `text`; 0 with the cursor failed where it lies outside the file.
int32_t ReadArrayValue(Cursor& text, const ArrayValues& values, int64_t i);
// MINI: the initial values of map variables 0 to count - 1, as the chunks
// give them (an int32 first-variable number, then the values of that
// variable and the ones after it in turn; a later chunk replaces what an
// earlier one gave). Unset where no chunk gives a value. Each chunk's values
// are read once, those of variables outside 0 to count - 1 passed over.
std::vector<std::optional<int32_t>> MapVariableValues(const Module& module, Cursor& text, int64_t count);

// The names of LOAD one after another: the next name at or after *at (zero
// bytes before it skipped) into *name, *at moved past it. False when there
// is none left. A name that runs to the end of the chunk ends there.
bool NextLibrary(const Module& module, Cursor& text, int64_t* at, TextRef* name);

// String `index` (0 to strings.count - 1) of a Hexen module's string table.
// A failure is the cursor's.
TextRef ReadHexenString(Cursor& cursor, const HexenStrings& strings, int32_t index);

// The format line's text: "Hexen", "ZDoom Big" or "ZDoom Small".
const char* FormatName(const Module& module);

// ---------------------------------------------------------------------------

template <typename Piece> void ForEachPiece(const TextPieces& text, Piece&& piece) {
  Cursor& cursor = *text.cursor;
  Seek(cursor, text.position);
  uint8_t unscrambled[4096];
  uint32_t k = 0;
  for (;;) {
    const int64_t left = BytesLeft(cursor, Position(cursor));
    if (left <= 0 || Failed(cursor)) return;
    const int64_t most = left < 4096 ? left : 4096;
    const uint8_t* bytes = unscrambled;
    bool ended = false;
    const size_t n = text.scrambled
                         ? ReadScrambledPiece(cursor, most, text.stored_offset, &k, unscrambled, &ended)
                         : ReadStringPiece(cursor, most, &bytes, &ended);
    if (n == 0 && !ended) return;
    piece(bytes, n);
    if (ended) return;
  }
}

}  // namespace acs
