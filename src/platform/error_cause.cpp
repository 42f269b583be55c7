/*
 * Keeps one pending error cause until a report takes it, and builds the text of such reports.
 * reportLine appends the cause unescaped, so names must pass through inQuotes first to keep the
 * line whole.
 */
#include "platform/error_cause.h"

#include <cstdio>
#include <utility>

namespace {

constexpr size_t QUOTED_BYTES = 200;

std::string& noted()
{
  static std::string cause;
  return cause;
}

}  // namespace

void noteErrorCause(std::string cause) { noted() = std::move(cause); }

// Leaves the slot empty, so a cause is reported once and a second take yields no cause.
std::string takeErrorCause() { return std::exchange(noted(), std::string()); }

std::string inQuotes(std::string_view value)
{
  std::string text = "'";
  // The limit counts input bytes, before escaping. With a three-byte character at 199 to 201, byte
  // 200 is a continuation, so the cut moves back to 199.
  size_t shown = value.size() > QUOTED_BYTES ? QUOTED_BYTES : value.size();
  // Not inside a UTF-8 sequence.
  while (shown < value.size() && shown > 0 && (static_cast<unsigned char>(value[shown]) & 0xc0) == 0x80) --shown;
  for (size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c == '\n') text += "\\n";
    else if (c == '\t') text += "\\t";
    else if (c == '\'' || c == '\\') (text += '\\') += static_cast<char>(c);
    else if (c < 0x20 || c == 0x7f) {
      // Four characters such as \x1b, plus the terminator.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    } else text += static_cast<char>(c);
  }
  if (shown < value.size()) text += "\xe2\x80\xa6";  // …
  return text + "'";
}

std::string reportLine(std::string_view message, std::string_view cause)
{
  const size_t end = message.find('\n');
  std::string line(message.substr(0, end));
  if (!cause.empty()) (line += ": ") += cause;
  if (end != std::string_view::npos) {
    std::string_view rest = message.substr(end);
    // The further lines, blank ones dropped, each a sentence of its own.
    while (!rest.empty()) {
      // Here rest starts with a line break: "A\n\nB" with cause "c" becomes "A: c. B".
      rest.remove_prefix(1);
      const size_t next = rest.find('\n');
      const std::string_view part = rest.substr(0, next);
      if (!part.empty()) (line += ". ") += part;
      if (next == std::string_view::npos) break;
      rest = rest.substr(next);
    }
  }
  return line;
}
