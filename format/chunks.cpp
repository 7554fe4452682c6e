/*
 * Translates between the four id bytes of a chunk and its ChunkKind, and names script types. The
 * switch in ChunkKindOfId and the chunk_kinds table state the same pairs separately, so a new kind
 * needs an entry in both as well as in the enum.
 */
#include "format/chunks.h"


namespace acs {

// The enum starts at CHUNK_UNSUPPORTED = 0, so row i holds kind i + 1: row 0 is CHUNK_ARAY = 1.
const ChunkKindRow chunk_kinds[NUM_CHUNK_KINDS] = {
    {"ARAY", CHUNK_ARAY}, {"AINI", CHUNK_AINI}, {"AIMP", CHUNK_AIMP}, {"ASTR", CHUNK_ASTR},
    {"MSTR", CHUNK_MSTR}, {"LOAD", CHUNK_LOAD}, {"FUNC", CHUNK_FUNC}, {"FNAM", CHUNK_FNAM},
    {"MINI", CHUNK_MINI}, {"MIMP", CHUNK_MIMP}, {"MEXP", CHUNK_MEXP}, {"SPTR", CHUNK_SPTR},
    {"SFLG", CHUNK_SFLG}, {"SVCT", CHUNK_SVCT}, {"STRL", CHUNK_STRL}, {"STRE", CHUNK_STRE},
    {"SNAM", CHUNK_SNAM}, {nullptr, CHUNK_UNSUPPORTED},
};

namespace {

// The four id bytes as one little-endian word, so that an id is found by one
// switch on a word (a handful of compares) rather than by comparing it with
// every known id.
constexpr uint32_t IdWord(const char (&id)[5]) {
  // Widening before the shift keeps << 24 out of signed int; "ARAY" gives 0x59415241.
  return static_cast<uint32_t>(static_cast<unsigned char>(id[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(id[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(id[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(id[3])) << 24;
}

}  // namespace

ChunkKind ChunkKindOfId(const char id[4]) {
  // Read as unsigned, an id byte of 0x80 or more cannot sign-extend into the bytes above it.
  const auto* bytes = reinterpret_cast<const unsigned char*>(id);
  // Must build the word in the same byte order as IdWord; shifts make it independent of host order
  // and alignment.
  const uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                        static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  switch (word) {
    case IdWord("ARAY"): return CHUNK_ARAY;
    case IdWord("AINI"): return CHUNK_AINI;
    case IdWord("AIMP"): return CHUNK_AIMP;
    case IdWord("ASTR"): return CHUNK_ASTR;
    case IdWord("MSTR"): return CHUNK_MSTR;
    case IdWord("LOAD"): return CHUNK_LOAD;
    case IdWord("FUNC"): return CHUNK_FUNC;
    case IdWord("FNAM"): return CHUNK_FNAM;
    case IdWord("MINI"): return CHUNK_MINI;
    case IdWord("MIMP"): return CHUNK_MIMP;
    case IdWord("MEXP"): return CHUNK_MEXP;
    case IdWord("SPTR"): return CHUNK_SPTR;
    case IdWord("SFLG"): return CHUNK_SFLG;
    case IdWord("SVCT"): return CHUNK_SVCT;
    case IdWord("STRL"): return CHUNK_STRL;
    case IdWord("STRE"): return CHUNK_STRE;
    case IdWord("SNAM"): return CHUNK_SNAM;
    default: return CHUNK_UNSUPPORTED;
  }
}

// The nullptr entries hold places 9 to 11, which keeps "lightning" at 12.
const char* const script_type_names[NUM_SCRIPT_TYPES] = {
    "closed",      "open",      "respawn",    "death",     "enter",   "pickup",
    "bluereturn",  "redreturn", "whitereturn", nullptr,    nullptr,   nullptr,
    "lightning",   "unloading", "disconnect", "return",    "event",
};

}  // namespace acs
