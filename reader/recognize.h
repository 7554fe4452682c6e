// Container recognition: which of the three forms a file is in, its code
// encoding, and where its chunks start. The two tools recognise by different
// rules (RecognitionRules); both go through RecognizeContainer.
#pragma once

#include <cstdint>

#include "bytecursor.h"
#include "container.h"

struct RecognitionRules {
  // true (the viewer): the direct form is recognised by its four-byte magic
  // "ACSE"/"ACSe", and the indirect form needs all four bytes "ACS\0"; a
  // header, marker or first-chunk offset outside the file means "not
  // recognised" and is no failure.
  // false (skarvel): only the first three bytes "ACS" are compared, and every
  // such file is looked at for a marker before its header offset, so a
  // direct file is reported as Hexen; a header, marker or first-chunk offset
  // outside the file is the cursor's read (or seek) failure.
  bool directform;
};

constexpr RecognitionRules skarvelrecognition{false};
constexpr RecognitionRules viewerrecognition{true};

struct Container {
  bool recognised = false;      // false: not an object file (or, for the viewer, none it reads)
  ObjectForm form = FORM_HEXEN;  // valid when recognised
  CodeEncoding encoding = ENCODING_BIG;  // valid for the two chunked forms
  int64_t headeroffset = 0;     // the header's int32 at offset 4
  int64_t chunkstart = 0;       // chunked forms: the first-chunk offset
};

// Reads the header from position 0. Skarvel's rules read in this order, each
// failing through the cursor: the magic (4 bytes); the header offset D; a
// seek to D - 4 and the marker; for a marker, a seek to D - 8 and the
// first-chunk offset. When the cursor fails after the marker was read, the
// result already holds the form and the encoding (skarvel reports the format
// before the failure).
Container RecognizeContainer(Cursor& cursor, const RecognitionRules& rules);
