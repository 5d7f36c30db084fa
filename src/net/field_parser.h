#pragma once
// Reads "name<separator>value<terminator>" pairs out of a text: the entries of an
// in-stream metadata block ("StreamTitle='Artist - Song';StreamUrl='';"), or lines of
// headers. Pure: any thread, no locks; only std::bad_alloc escapes. Linear in the text.

#include <string_view>
#include <vector>

#include "net/header_field.h"

namespace sonavire::engine {

// How a value that starts with an apostrophe is read.
enum class QuotedValues {
  // It runs to the first later apostrophe that is followed by the terminator, and loses
  // both apostrophes: terminators inside it belong to it ("A;B" in StreamTitle='A;B';).
  // When no such apostrophe comes, the value ends at the first terminator and loses its
  // lone opening apostrophe. For metadata, where titles hold ';' and apostrophes.
  MayHoldTerminators,
  // It ends at the first terminator like any other; when it is at least two bytes long
  // and also ends with an apostrophe, both go. For one-per-line texts such as headers,
  // where a value never runs into the next line.
  EndAtTerminator,
};

// The pairs of text, in order. Rules:
// - the name runs to the first separator of a segment; the value holds any later ones;
// - a segment with no separator before its terminator is skipped;
// - apostrophes as `quoted` says;
// - a pair whose name or value is blank (nothing above byte 32) is dropped; kept pairs
//   are stored untrimmed;
// - bytes after the last terminator are ignored.
std::vector<HeaderField> ParseFields(std::string_view text, char separator, char terminator,
                                     QuotedValues quoted);

// value without the apostrophes around it, when it is at least two bytes long and
// starts and ends with one; otherwise value as it is (the rule of EndAtTerminator).
std::string_view WithoutEnclosingQuotes(std::string_view value) noexcept;

// The entries of one metadata block as the server sent it (without a final ';'
// needed): ParseFields of block + ";" with '=', ';' and MayHoldTerminators.
std::vector<HeaderField> MetadataFields(std::string_view block);

}  // namespace sonavire::engine
