/*
 * Holds the console code that does not depend on the display: reading options, queueing keys and
 * answering for size and format. Calls that take a Console reach its state through consoleRecord,
 * which each backend supplies, and give false, 0 or null when there is no record. Keys enter by
 * takeKey or pushKey and leave by popKey, whose result the caller releases with keyDestroy.
 */
#include "platform/ptc_console.h"

#include <cstddef>
#include <cstring>

namespace ptc {

namespace {

constexpr std::size_t KEY_BUFFER = 64;

Presentation chosenPresentation;

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool readNumber(const char* text, int* value)
{
  int n = 0;
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    // Checked before the multiplication, so n is at most 100000 there and the result at most
    // 1000009, far from overflowing an int.
    if (*text < '0' || *text > '9' || n > 100000) return false;
    n = n * 10 + (*text - '0');
  }
  if (n <= 0) return false;
  *value = n;
  return true;
}

}  // namespace

void setPresentation(const Presentation& presentation) { chosenPresentation = presentation; }
const Presentation& presentation() { return chosenPresentation; }

bool readConsoleOption(ConsoleRecord& record, const char* option)
{
  if (option == nullptr || record.open) return false;
  ConsoleOptions& options = record.options;
  if (std::strcmp(option, "windowed output") == 0) return options.windowed = true;
  if (std::strcmp(option, "synchronized update") == 0) return options.synchronized = true;
  // 14 and 15 are the lengths of the two prefixes with their closing blank; they change with the
  // text.
  if (startsWith(option, "default width ")) return readNumber(option + 14, &options.defaultWidth);
  if (startsWith(option, "default height ")) return readNumber(option + 15, &options.defaultHeight);
  return std::strcmp(option, "DirectX") == 0 || std::strcmp(option, "fullscreen primary secondary") == 0;
}

bool consoleOption(Console* console, const char* option)
{
  ConsoleRecord* record = consoleRecord(console);
  return record != nullptr && readConsoleOption(*record, option);
}

void pushKey(std::deque<int>& keys, int code)
{
  if (keys.size() < KEY_BUFFER) keys.push_back(code);
}

// The cast is unchecked: the context must point to a std::deque<int> that outlives its use as a
// sink.
void takeKey(void* keys, int code) { pushKey(*static_cast<std::deque<int>*>(keys), code); }

Key* popKey(std::deque<int>& keys)
{
  if (keys.empty()) return nullptr;
  // Made before the pop, so a failed allocation leaves the key in the queue.
  auto* key = new Key{keys.front()};
  keys.pop_front();
  return key;
}

int consoleWidth(const Console* console)
{
  const ConsoleRecord* record = consoleRecord(console);
  return record != nullptr ? record->width : 0;
}

int consoleHeight(const Console* console)
{
  const ConsoleRecord* record = consoleRecord(console);
  return record != nullptr ? record->height : 0;
}

const Format* consoleFormat(const Console* console)
{
  const ConsoleRecord* record = consoleRecord(console);
  return record != nullptr ? record->format.get() : nullptr;
}

int keyCode(const Key* key) { return key != nullptr ? key->code : 0; }
void keyDestroy(Key* key) { delete key; }

}  // namespace ptc
