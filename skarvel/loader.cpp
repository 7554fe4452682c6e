#include "skarvel/loader.h"

#include <cstring>

namespace acs {

namespace {

// Chunks whose id the chunk list shows without the "*" mark: the ones the
// listing is made from (STRL included, though the plain listing reads none).
bool IsListingChunk(const char id[4]) {
  return std::memcmp(id, "STRL", 4) == 0 || std::memcmp(id, "FNAM", 4) == 0 ||
         std::memcmp(id, "FUNC", 4) == 0 || std::memcmp(id, "SPTR", 4) == 0 ||
         std::memcmp(id, "SNAM", 4) == 0;
}

}  // namespace

acs::Module LoadListedModule(Cursor& cursor, TextOut& standard) {
  acs::LoadEvents events;
  events.form = [&](ObjectForm form, CodeEncoding encoding) {
    if (form == FORM_HEXEN) {
      WriteLiteral(standard, "ACS Format: Hexen\n");
    } else if (encoding == ENCODING_BIG) {
      WriteLiteral(standard, "ACS Format: ZDoom Big\n");
    } else {
      WriteLiteral(standard, "ACS Format: ZDoom Small\n");
    }
  };
  events.chunk = [&](const ChunkHeader& header) {
    char* p = Reserve(standard, LineRoom(1 + 4 + 1));
    if (!IsListingChunk(header.id)) *p++ = '*';
    p = FormatText(p, header.id, 4);
    *p++ = '\n';
    Commit(standard, p);
  };
  return acs::LoadModule(cursor, events);
}

}  // namespace acs
