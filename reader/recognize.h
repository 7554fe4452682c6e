// Container recognition: which of the three forms a file is in, its code
// encoding, and where its chunks start. The two tools recognise by different
// rules: RecognizeByMarker is skarvel's, RecognizeInsideFile chunkview's.
#pragma once

#include <cstdint>

#include "reader/bytecursor.h"
#include "format/container.h"

namespace acs {

struct Container {
  bool recognised = false;      // false: not an object file (or, for chunkview, none it reads)
  ObjectForm form = FORM_HEXEN;  // valid when recognised
  CodeEncoding encoding = ENCODING_BIG;  // valid for the two chunked forms
  int64_t header_offset = 0;     // the header's int32 at offset 4
  uint8_t magic[MAGIC_SIZE] = {};  // the first four bytes, as far as they were read
  int64_t chunk_start = 0;       // chunked forms: the first-chunk offset
};

// The two recognisers. Both read the header from position 0 and take a file
// whose magic is "ACSE" or "ACSe" (all four bytes) for the direct form, its
// header offset the first-chunk offset; they differ in the rest.
//
// skarvel's: only the first three bytes "ACS" are compared, and such a file
// is indirect when a marker lies before its header offset, else the Hexen
// form. It reads in this order, each read failing through the cursor: the
// magic (4 bytes); the header offset D; then, unless the magic is
// "ACSE"/"ACSe", a seek to D - 4 and the marker; for a marker, a seek to
// D - 8 and the first-chunk offset. A header, marker or first-chunk offset
// outside the file is the cursor's read (or seek) failure. When the cursor
// fails after the marker was read, the result already holds the form and the
// encoding (skarvel reports the format before the failure).
Container RecognizeByMarker(Cursor& cursor);

// chunkview's: the Hexen and indirect forms need all four bytes "ACS\0", and
// only the indirect form is recognised; only bytes inside the file are
// compared, so a header, marker or first-chunk offset outside the file means
// "not recognised" and is no failure.
Container RecognizeInsideFile(Cursor& cursor);

}  // namespace acs
