#include "format/chunks.h"

namespace acs {

const ChunkKindRow chunk_kinds[NUM_CHUNK_KINDS] = {
    {"ARAY", CHUNK_ARAY}, {"AINI", CHUNK_AINI}, {"AIMP", CHUNK_AIMP}, {"ASTR", CHUNK_ASTR},
    {"MSTR", CHUNK_MSTR}, {"LOAD", CHUNK_LOAD}, {"FUNC", CHUNK_FUNC}, {"FNAM", CHUNK_FNAM},
    {"MINI", CHUNK_MINI}, {"MIMP", CHUNK_MIMP}, {"MEXP", CHUNK_MEXP}, {"SPTR", CHUNK_SPTR},
    {"SFLG", CHUNK_SFLG}, {"SVCT", CHUNK_SVCT}, {"STRL", CHUNK_STRL}, {"STRE", CHUNK_STRE},
    {"SNAM", CHUNK_SNAM}, {nullptr, CHUNK_UNSUPPORTED},
};

const char* const script_type_names[NUM_SCRIPT_TYPES] = {
    "closed",      "open",      "respawn",    "death",     "enter",   "pickup",
    "bluereturn",  "redreturn", "whitereturn", nullptr,    nullptr,   nullptr,
    "lightning",   "unloading", "disconnect", "return",    "event",
};

}  // namespace acs
