// What a reported failure was about: the file with the reason it failed, the
// sound device, the display. The message box shows the demo's own fixed text;
// the line on stderr adds the cause. A layer notes the cause where it finds
// the failure, errorReport takes it; a later note replaces an earlier one.
#pragma once

#include <string>
#include <string_view>

void noteErrorCause(std::string cause);
std::string takeErrorCause();

// A value for a message, kept to one line of printable text: in single
// quotes, control bytes and quotes escaped (\n, \t, \x1b, \'), and cut with
// "…" past 200 bytes, so that no name can break the line or reach a terminal raw.
std::string inQuotes(std::string_view value);

// The message, then ": cause" when there is one, as one line: the lines of a
// message after its first are joined to it with ". ".
std::string reportLine(std::string_view message, std::string_view cause);
