// The working folder of an output, and the one way every output gives up.
// Everything a capture writes goes into a folder made for it beside the
// final name (FINAL.part, FINAL.1.part, ... when that name is taken), under
// names of our own: a file or folder of the user's is never written over or
// removed, whatever it is called, and nothing carries the final name before
// the output is whole. The folder knows the names put in it; giving up
// removes those and then the folder, and nothing else. A working folder that
// goes before it was made final gives up.
#pragma once

#include <string>
#include <vector>

// Throws "cannot WHAT 'NAME': " and the system's reason (errno).
[[noreturn]] void failedOn(const std::string& what, const std::string& name);
// The text as a new file under the name (none may be there), or failedOn("write", ...).
void writeNewFile(const std::string& name, const std::string& text);

class WorkingFolder {
public:
  enum class Kind {
    file,    // the final name may be missing or a file, never a folder
    folder,  // missing or an empty folder, which the rename replaces
  };
  // For the output the words name `given`; throws with the reason when the
  // final name is not free for this kind, the folder it goes into is not
  // there (for every kind: none is made), or no folder can be made.
  WorkingFolder(const std::string& given, Kind kind);
  ~WorkingFolder() { abandon(); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  // The full name of `name` in the folder, ours from now on: giving up removes it.
  std::string add(const std::string& name);
  // The full name of `name` in the folder.
  std::string in(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  // Made final, on the disk first so that a power cut leaves the whole
  // output or none: the folder itself renamed to the final name, or its
  // file `name` (the rest then removed). Throws when it cannot be.
  void renameToFinal();
  void renameFileToFinal(const std::string& name);

  // Gives up: what was added, then the folder, removed; nothing when it has been made final.
  void abandon() noexcept;

private:
  std::string final_, path_;
  std::vector<std::string> names_;
};
