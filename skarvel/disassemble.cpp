/*
 * Takes one module from a byte source to the chosen output format and sums up the result as an
 * Outcome. Disassemble loads the module, marks the selected bodies, reads further details for the
 * formats that need them and hands one ListingRun to a single printer. Read errors stay in the two
 * cursors and are looked at after each stage, while a failed allocation arrives as an exception.
 * The other functions build the messages that tell the user how the run ended.
 */
#include "skarvel/disassemble.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "skarvel/annotate.h"
#include "skarvel/cfgdot.h"
#include "skarvel/json.h"
#include "skarvel/listing.h"
#include "skarvel/loader.h"
#include "skarvel/source.h"
#include "skarvel/summary.h"
#include "textout/printablename.h"

namespace acs {

// Formats twice: the first pass only measures, the second writes into a string of that size. The
// first pass uses up its argument list, so the second needs the copy.
std::string Printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, format, args);
  // A negative length means a formatting error and yields an empty string.
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  va_end(args);
  return text;
}

// The values follow the member order of Outcome, so reordering that struct means changing this
// line too.
Outcome FailureOutcome(std::string message) { return {1, std::move(message), true, 0, {}}; }

std::string FailureMessage(const ReadError& error) {
  // A zero system code means that the data ran out, for which strerror would have no fitting text.
  const char* reason = error.system_error_code != 0 ? strerror(error.system_error_code) : "unexpected end of file";
  if (error.kind == READERROR_SEEK) {
    return Printed("Failed to seek to offset %" PRId64 ": %s\n", error.position, reason);
  }
  return Printed("Failed to read %" PRId64 " bytes: %s\n", error.size, reason);
}

std::string CutMessage(const CutPart& cut) {
  return Printed("Failed to read %s at offset %" PRId64 ": %s past the end of the file (%" PRId64 " bytes)\n",
                 cut.part.c_str(), cut.offset, cut.extent.c_str(), cut.file_size);
}

Outcome Disassemble(const ByteSource& source, const char* input_name, TextStreams& streams,
                    const SkarvelOptions& options, const char* origin, bool is_member) {
  try {
    Cursor code = OpenCursor(source);
    // JSON, source and a graph are the only text of their run: the format
    // line and the chunk list go nowhere.
    const bool alone = options.json || options.source || options.cfg || options.summary;
    TextOut nowhere;
    if (alone && !OpenText(&nowhere, NowhereSink(), MAX_RESERVE)) {
      return FailureOutcome(ALLOCATION_FAILURE);
    }
    Module module = LoadListedModule(code, alone ? nowhere : streams.standard);
    // A read error is reported ahead of a cut part, and both ahead of a wrong file type, since the
    // later answers rest on a completed load.
    if (Failed(code)) return FailureOutcome(FailureMessage(code.error));
    if (module.cut.present) return FailureOutcome(CutMessage(module.cut));
    if (!module.is_object_file) {
      // The listing stays empty; the run still ends as an error.
      return {1, Printed("ERROR: %s is not a compiled ACS file.\n", input_name), false, 0, {}};
    }
    // Names and strings get a cursor of their own, so that looking one up does not move the code
    // cursor in the middle of a body.
    Cursor text = OpenCursor(source);
    SelectionMatches matches;
    SelectBodies(module, text, BodySelection{options.scripts, options.functions}, &matches);
    if (Failed(text)) return FailureOutcome(FailureMessage(text.error));
    // The run's record holds a whole body (some 9 KiB): on the heap.
    if (options.json || options.annotate || options.source || options.cfg || options.summary) {
      // All of them show every body whole.
      ReadModuleDetails(module, text);
      if (Failed(text)) return FailureOutcome(FailureMessage(text.error));
    }
    auto run = std::make_unique<ListingRun>(ListingRun{module, code, text, ListingText(streams), {}, false, 0, {}});
    run->full = options.full;
    // The order settles which format wins when several options are set: with summary, source and
    // json together, the second branch prints the summary as JSON.
    if (options.cfg) {
      PrintCfgDocument(*run);
    } else if (options.summary && options.json) {
      PrintSummaryJson(*run, input_name);
    } else if (options.summary) {
      PrintModuleSummary(*run);
    } else if (options.source && !options.json) {
      PrintSourceDocument(*run, FormatName(module), LibraryOrigin{origin, is_member});
    } else if (options.json && options.source) {
      PrintSourceJson(*run, FormatName(module), input_name);
    } else if (options.json) {
      PrintJsonDocument(*run, input_name);
    } else if (options.annotate) {
      PrintAnnotatedListing(*run);
    } else {
      PrintListing(*run);
    }
    // The printers return no status. One that stops early leaves its failure in a cursor, and what
    // it wrote before that stays written.
    if (Failed(code)) return FailureOutcome(FailureMessage(code.error));
    if (Failed(text)) return FailureOutcome(FailureMessage(text.error));
    Outcome outcome;
    outcome.cut_bodies = run->cut_bodies;
    outcome.matches = std::move(matches);
    return outcome;
  } catch (const std::bad_alloc&) {
    return FailureOutcome(ALLOCATION_FAILURE);
  }
}

std::string UnmatchedSelections(const SkarvelOptions& options, const SelectionMatches& matches) {
  std::string lines;
  for (size_t i = 0; i < options.scripts.size(); ++i) {
    // A selector without an entry in matches counts as unmatched, so an Outcome with empty matches
    // reports each of them.
    if (i >= matches.scripts.size() || !matches.scripts[i]) {
      lines += Printed("skarvel: --script %s matches no script\n", PrintableName(options.scripts[i]).c_str());
    }
  }
  for (size_t i = 0; i < options.functions.size(); ++i) {
    if (i >= matches.functions.size() || !matches.functions[i]) {
      lines += Printed("skarvel: --function %s matches no function\n", PrintableName(options.functions[i]).c_str());
    }
  }
  return lines;
}

std::string CutNote(int64_t cut_bodies) {
  if (cut_bodies == 0) return "";
  if (cut_bodies == 1) {
    return Printed("note: 1 body was cut after %d instructions; --full lists them whole\n", MAX_BODY_INSTRUCTIONS);
  }
  return Printed("note: %" PRId64 " bodies were cut after %d instructions; --full lists them whole\n",
                 cut_bodies, MAX_BODY_INSTRUCTIONS);
}

}  // namespace acs
