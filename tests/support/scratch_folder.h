// A fresh folder of a test's own in the temporary folder ($TMPDIR, else /tmp;
// mkdtemp: no other process or case gets the same), removed with all it holds
// when the test is done.
#pragma once

#include <string>

namespace support {

class ScratchFolder {
public:
  ScratchFolder() = default;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() { remove(); }

  // Makes TMPDIR/PREFIX-XXXXXX; false when it cannot be made.
  bool make(const std::string& prefix);
  // Removes it and everything in it, its owner's permissions on it given back
  // first (a test may take them away); nothing when it was never made.
  void remove();
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

}  // namespace support
