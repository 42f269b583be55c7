#include "platform/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const char* programName = "";

void checkStandardOutput()
{
  const bool failedBefore = std::ferror(stdout) != 0;  // a write that failed earlier: its errno is gone
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int error = errno;
  const bool closed = std::fclose(stdout) == 0;
  if (flushed && !closed) error = errno;
  if (flushed && closed && !failedBefore) return;
  std::fprintf(stderr, "%s: cannot write the standard output: %s\n", programName,
               error != 0 ? std::strerror(error) : "a write failed");
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

void keepStandardDescriptors()
{
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number: this one. A closed stdout stays
    // unwritable (read-only), so that output sent to it is still a failure.
    const int opened = ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    if (opened < 0) std::_Exit(127);  // not even /dev/null: nothing can be told
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
#endif
}

void checkStandardOutputAtExit(const char* program)
{
  programName = program;
  std::atexit(checkStandardOutput);
}
