// The object container: an 8-byte header, then either the Hexen script
// directory or a code area followed by a sequence of chunks.
//
//   direct form:    "ACSE"/"ACSe", int32 first-chunk offset
//   indirect form:  "ACS\0", int32 D; at D-8 the int32 first-chunk offset,
//                   at D-4 the marker "ACSE"/"ACSe"
//   Hexen form:     "ACS\0", int32 D; no marker at D-4
//
// The code area runs from the end of the header to the first chunk. Each
// chunk is a 4-byte id, an int32 size and that many data bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace acs {

// The three container forms (the object writer makes each of them).
enum ObjectForm {
  FORM_HEXEN,     // "ACS\0", a directory offset, no marker
  FORM_DIRECT,    // "ACSE"/"ACSe" and the first-chunk offset
  FORM_INDIRECT,  // "ACS\0" wrapping a chunked body
};

// The two encodings of code in the chunked forms.
enum CodeEncoding {
  ENCODING_BIG,    // "ACSE": 4-byte pcodes and operands
  ENCODING_SMALL,  // "ACSe": compact pcodes and byte operands
};

constexpr int HEADER_SIZE = 8;
constexpr int CHUNK_HEADER_SIZE = 8;
constexpr int MAGIC_SIZE = 4;
// The indirect form's wrapper before the directory at D: the first-chunk
// offset at D - INDIRECT_WRAPPER_SIZE, the marker at D - INDIRECT_MARKER_BACK.
// The chunk section ends where the wrapper begins.
constexpr int INDIRECT_WRAPPER_SIZE = 8;
constexpr int INDIRECT_MARKER_BACK = 4;

constexpr char MAGIC_HEXEN[MAGIC_SIZE] = {'A', 'C', 'S', '\0'};
constexpr char MAGIC_BIG[MAGIC_SIZE] = {'A', 'C', 'S', 'E'};
constexpr char MAGIC_SMALL[MAGIC_SIZE] = {'A', 'C', 'S', 'e'};

// In the small encoding a pcode below 240 is one byte; 240 and above are
// written as the byte 240 followed by (pcode - 240).
constexpr int COMPACT_PCODE_ESCAPE = 240;

// The case table of CASEGOTOSORTED starts at the next multiple of 4.
constexpr int CASE_TABLE_ALIGNMENT = 4;

inline bool MagicEquals(const void* bytes, const char (&magic)[MAGIC_SIZE]) {
  return std::memcmp(bytes, magic, MAGIC_SIZE) == 0;
}

// Whether the first `size` bytes at `bytes` begin as an object module does:
// "ACS" and a zero byte (the Hexen and indirect forms), "ACSE" or "ACSe"
// (the direct form), whatever follows. The archive readers pick the members
// and lumps to read by this.
inline bool IsObjectModule(const unsigned char* bytes, size_t size) {
  return size >= MAGIC_SIZE &&
         (MagicEquals(bytes, MAGIC_HEXEN) || MagicEquals(bytes, MAGIC_BIG) || MagicEquals(bytes, MAGIC_SMALL));
}

// Little-endian loads from memory: the one place the byte order is spelt out
// (the cursor's reads and the checked reads at a position use these).
inline int32_t LoadInt32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

inline int16_t LoadInt16(const unsigned char* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

inline uint16_t LoadUint16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace acs
