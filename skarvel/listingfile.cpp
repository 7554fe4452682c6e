#include "skarvel/listingfile.h"

namespace acs {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Line `index` (from 0) of `head`, without its newline; `complete` says
// whether the newline was there. An empty view past the last line.
std::string_view LineOf(std::string_view head, int index, bool* complete) {
  size_t start = 0;
  for (int i = 0; i < index; i++) {
    const size_t end = head.find('\n', start);
    if (end == std::string_view::npos) {
      *complete = false;
      return {};
    }
    start = end + 1;
  }
  const size_t end = head.find('\n', start);
  *complete = end != std::string_view::npos;
  return head.substr(start, *complete ? end - start : std::string_view::npos);
}

bool IsHeadingStart(std::string_view line) {
  return StartsWith(line, "int ") || StartsWith(line, "void ") || StartsWith(line, "script ");
}

// "}" (an empty body: an imported function) or "N:\t\t..." (an instruction).
bool IsFirstBodyLine(std::string_view line, bool complete) {
  if (line == "}") return true;
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') digits++;
  const std::string_view rest = line.substr(digits);
  if (!complete && digits == line.size()) return true;  // the probe ends inside the number
  return digits > 0 && (StartsWith(rest, ":\t\t") || (!complete && StartsWith(":\t\t", rest)));
}

bool BeginsWithHeading(std::string_view head, bool whole) {
  bool complete = false;
  const std::string_view heading = LineOf(head, 0, &complete);
  if (!IsHeadingStart(heading)) return false;
  // A heading longer than the probe: no more can be told.
  if (!complete) return !whole;
  if (heading.find('(') == std::string_view::npos) return false;
  const std::string_view brace = LineOf(head, 1, &complete);
  if (brace != "{" || !complete) return !complete && !whole && StartsWith("{", brace);
  const size_t third = heading.size() + 3;  // the heading, its newline, "{" and its newline
  if (third == head.size()) return true;    // the file ends after the brace (or the probe does)
  const std::string_view line = LineOf(head, 2, &complete);
  return IsFirstBodyLine(line, complete || whole);
}

// How the outputs of skarvel begin, one row per kind. A mode whose output
// begins otherwise adds its row here.
constexpr std::string_view OUTPUT_BEGINNINGS[] = {
    "ACS Format: ",     // standard output saved: the format line
    "// ACS Format: ",  // --annotate, --source: the module's summary comment
    "{\"version\":",    // --json: a document
    "{\"path\":",       // --json on an archive: a module's failure record
    "digraph \"",       // --cfg: a body's graph
};

}  // namespace

bool BeginsAsListing(std::string_view head, bool whole) {
  if (head.empty()) return whole;
  for (const std::string_view beginning : OUTPUT_BEGINNINGS) {
    if (StartsWith(head, beginning)) return true;
  }
  if (StartsWith(head, "==> ")) {
    bool complete = false;
    const std::string_view line = LineOf(head, 0, &complete);
    return complete ? line.size() >= 8 && line.substr(line.size() - 4) == " <==" : !whole;
  }
  return BeginsWithHeading(head, whole);
}

}  // namespace acs
