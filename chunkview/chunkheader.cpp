#include "chunkview/chunkheader.h"

#include <cstring>

namespace acs {

ChunkView ViewChunk(const ChunkHeader& header) {
  ChunkView view;
  std::memcpy(view.id, header.id, 4);
  view.id[4] = '\0';
  view.data_offset = header.data_offset;
  view.chunk_size = header.size;
  view.kind = LookupChunkKind(view.id);
  return view;
}

ChunkKind LookupChunkKind(const char* name) {
  // The four characters, upper-cased, compared as one word with the four
  // letters of each kind. A name that ends early keeps zero bytes in its
  // word and so matches no kind, like a shorter string would.
  unsigned char upper[4] = {};
  for (int i = 0; i < 4 && name[i] != '\0'; i++) {
    const auto ch = static_cast<unsigned char>(name[i]);
    upper[i] = ch >= 'a' && ch <= 'z' ? static_cast<unsigned char>(ch - 'a' + 'A') : ch;
  }
  char word[4];
  std::memcpy(word, upper, 4);
  return ChunkKindOfId(word);
}

}  // namespace acs
