// A small disk of a test's own, for the cases that need a full one: a tmpfs
// of a given size mounted on a folder, in a mount namespace of this process's
// own (unshare), so that only this process and the programs it starts see it
// and it goes when the process ends. It takes root (CI runs as root).
//
//   SmallDisk::mount  the tmpfs on the folder; false with the reason when this process may not
//   fillDisk          a file that takes the rest of the disk's space
#pragma once

#include <cstddef>
#include <string>

namespace support {

class SmallDisk {
public:
  SmallDisk() = default;
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() { unmount(); }

  bool mount(const std::string& folder, std::size_t bytes, std::string* why);
  void unmount();

private:
  std::string folder_;
};

// Writes `path` until the disk is full; the bytes it took.
std::size_t fillDisk(const std::string& path);

}  // namespace support
