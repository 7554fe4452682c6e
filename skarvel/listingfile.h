// Which existing files a listing may replace. A listing path is typed by
// hand (`skarvel Acs/myscripts.o Acs/myscripts.acs` must not eat the
// modder's source), so an existing file is replaced only when it is empty
// or is itself a listing, and running the same command twice works.
#pragma once

#include <cstddef>
#include <string_view>

namespace acs {

// How many bytes of an existing file are looked at: more than any heading
// line a listing begins with, short of hostile names.
constexpr size_t LISTING_PROBE_SIZE = size_t{64} * 1024;

// Whether `head`, the first bytes of a file (all of it when `whole`), begins
// as skarvel writes its output, on standard output or into a listing file:
//   - nothing at all (an empty file);
//   - "ACS Format: " (standard output saved: the format line);
//   - "// ACS Format: " (an annotated listing);
//   - a line "==> PATH <==" (an archive's module heading);
//   - "{\"version\":" (a JSON document) or "{\"path\":" (the failure record
//     of an archive's module);
//   - "digraph \"" (--cfg: a body's graph);
//   - a function or script heading as the listing writes it ("int NAME(...)",
//     "void NAME(...)", "script ... (...)"), then a line "{", then the end of
//     the file, a line "}" or an instruction line ("N:" and two tabs): the
//     third line tells a listing from source written in the same layout.
// A mode that writes a listing of another beginning adds it here.
bool BeginsAsListing(std::string_view head, bool whole);

}  // namespace acs
