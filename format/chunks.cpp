#include "format/chunks.h"

#include <cstring>

namespace acs {

const ChunkKindRow chunk_kinds[NUM_CHUNK_KINDS] = {
    {"ARAY", CHUNK_ARAY}, {"AINI", CHUNK_AINI}, {"AIMP", CHUNK_AIMP}, {"ASTR", CHUNK_ASTR},
    {"MSTR", CHUNK_MSTR}, {"LOAD", CHUNK_LOAD}, {"FUNC", CHUNK_FUNC}, {"FNAM", CHUNK_FNAM},
    {"MINI", CHUNK_MINI}, {"MIMP", CHUNK_MIMP}, {"MEXP", CHUNK_MEXP}, {"SPTR", CHUNK_SPTR},
    {"SFLG", CHUNK_SFLG}, {"SVCT", CHUNK_SVCT}, {"STRL", CHUNK_STRL}, {"STRE", CHUNK_STRE},
    {"SNAM", CHUNK_SNAM}, {nullptr, CHUNK_UNSUPPORTED},
};

ChunkKind ChunkKindOfId(const char id[4]) {
  // The four bytes compared as one word with the four letters of each kind.
  struct KindWords {
    uint32_t word[NUM_CHUNK_KINDS];
    ChunkKind kind[NUM_CHUNK_KINDS];
    int count;
  };
  static const KindWords table = [] {
    KindWords t{};
    for (const ChunkKindRow* row = chunk_kinds; row->name != nullptr; row++) {
      std::memcpy(&t.word[t.count], row->name, 4);
      t.kind[t.count++] = row->kind;
    }
    return t;
  }();
  uint32_t word;
  std::memcpy(&word, id, 4);
  for (int i = 0; i < table.count; i++) {
    if (table.word[i] == word) return table.kind[i];
  }
  return CHUNK_UNSUPPORTED;
}

const char* const script_type_names[NUM_SCRIPT_TYPES] = {
    "closed",      "open",      "respawn",    "death",     "enter",   "pickup",
    "bluereturn",  "redreturn", "whitereturn", nullptr,    nullptr,   nullptr,
    "lightning",   "unloading", "disconnect", "return",    "event",
};

}  // namespace acs
