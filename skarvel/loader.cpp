#include "skarvel/loader.h"

#include "format/chunks.h"

namespace acs {

namespace {

// Chunks whose id the chunk list shows without the "*" mark: the ones the
// listing is made from (STRL included, though the plain listing reads none).
bool IsListingChunk(const char id[4]) {
  const ChunkKind kind = ChunkKindOfId(id);
  return kind == CHUNK_STRL || kind == CHUNK_FNAM || kind == CHUNK_FUNC || kind == CHUNK_SPTR ||
         kind == CHUNK_SNAM;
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
    if (IsListingChunk(header.id)) {
      WriteLine(standard, FixedBytes<4>{header.id}, '\n');
    } else {
      WriteLine(standard, '*', FixedBytes<4>{header.id}, '\n');
    }
  };
  return acs::LoadModule(cursor, events);
}

}  // namespace acs
