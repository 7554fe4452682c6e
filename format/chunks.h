// Chunk kinds, script types and the string scrambling of STRE chunks.
#pragma once

#include <cstdint>

namespace acs {

// The chunk kinds chunkview dumps, in table order; every other id is
// CHUNK_UNSUPPORTED.
enum ChunkKind {
  CHUNK_UNSUPPORTED = 0,
  CHUNK_ARAY,  // array declarations
  CHUNK_AINI,  // initial values of one array
  CHUNK_AIMP,  // imported arrays
  CHUNK_ASTR,  // tagged array indexes
  CHUNK_MSTR,  // tagged map variable indexes
  CHUNK_LOAD,  // names of imported modules
  CHUNK_FUNC,  // functions
  CHUNK_FNAM,  // function names
  CHUNK_MINI,  // initial values of map variables
  CHUNK_MIMP,  // imported map variables
  CHUNK_MEXP,  // exported names
  CHUNK_SPTR,  // scripts
  CHUNK_SFLG,  // script flags
  CHUNK_SVCT,  // script sizes
  CHUNK_STRL,  // plain strings
  CHUNK_STRE,  // scrambled strings
  CHUNK_SNAM,  // script names
  NUM_CHUNK_KINDS
};

struct ChunkKindRow {
  const char* name;
  ChunkKind kind;
};

// The 17 known kinds in order, ended by a row {nullptr, CHUNK_UNSUPPORTED}.
extern const ChunkKindRow chunk_kinds[NUM_CHUNK_KINDS];

// The kind of a chunk whose four id bytes are exactly one of the known ids
// (case counts); CHUNK_UNSUPPORTED for every other id.
ChunkKind ChunkKindOfId(const char id[4]);

// Script type names by type number; nullptr where a number has no name.
constexpr int NUM_SCRIPT_TYPES = 17;
extern const char* const script_type_names[NUM_SCRIPT_TYPES];

// The name of script type `type`, or nullptr for a number without one (also
// a negative one or one past the table).
inline const char* ScriptTypeName(int64_t type) {
  return type >= 0 && type < NUM_SCRIPT_TYPES ? script_type_names[type] : nullptr;
}

// The bits of a script's flags (SFLG entries): the script runs on the
// network, the script runs on the client only.
constexpr int32_t SCRIPT_FLAG_NET = 1;
constexpr int32_t SCRIPT_FLAG_CLIENTSIDE = 2;

// STRE strings are scrambled byte by byte: byte k of the string stored at
// offset o (from the chunk's first data byte) is XORed with
// (o * 207 + k / 2) mod 256, the terminating zero included.
constexpr uint32_t STRE_MULTIPLIER = 207;

inline unsigned char StreMask(int32_t offset, uint32_t k) {
  return static_cast<unsigned char>(static_cast<uint32_t>(offset) * STRE_MULTIPLIER + k / 2);
}

}  // namespace acs
