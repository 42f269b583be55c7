#include "support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace support {

bool SmallDisk::mount(const std::string& folder, std::size_t bytes, std::string* why)
{
  // Once per process: the namespace stays this process's own, mounts made in it go with it.
  static bool own = false;
  if (!own) {
    if (unshare(CLONE_NEWNS) != 0) {
      *why = std::string("no mount namespace of its own: ") + std::strerror(errno) + " (the case runs as root)";
      return false;
    }
    // Nothing mounted here reaches the namespace it came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      *why = std::string("mounts not private: ") + std::strerror(errno);
      return false;
    }
    own = true;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("kvex-small-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    *why = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
    return false;
  }
  folder_ = folder;
  return true;
}

void SmallDisk::unmount()
{
  if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
  folder_.clear();
}

std::size_t fillDisk(const std::string& path)
{
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  std::size_t taken = 0;
  const std::vector<char> block(4096, 'x');
  // Down to single bytes, so that not even the end of a page is left.
  for (std::size_t size = block.size(); size > 0;) {
    const ssize_t n = write(fd, block.data(), size);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      size /= 2;
    }
  }
  close(fd);
  return taken;
}

}  // namespace support
