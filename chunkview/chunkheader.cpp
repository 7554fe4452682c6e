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
  uint32_t word;
  std::memcpy(&word, upper, 4);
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
  for (int i = 0; i < table.count; i++) {
    if (table.word[i] == word) return table.kind[i];
  }
  return CHUNK_UNSUPPORTED;
}

}  // namespace acs
