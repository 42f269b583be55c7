#include "capture/working_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/error_cause.h"
#include "platform/files.h"

namespace fs = std::filesystem;

void failedOn(const std::string& what, const std::string& name)
{
  throw std::runtime_error("cannot " + what + " " + inQuotes(name) + ": " + std::strerror(errno));
}

void writeNewFile(const std::string& name, const std::string& text)
{
  FileObject file(createNewFile(name));
  if (!file || std::fputs(text.c_str(), file.get()) < 0 || std::fclose(file.release()) != 0) failedOn("write", name);
}

WorkingFolder::WorkingFolder(const std::string& given, Kind kind) : final_(outputName(given))
{
  std::error_code error;
  if (kind == Kind::file) {
    if (fs::is_directory(final_, error)) throw std::runtime_error(inQuotes(given) + " is a folder");
  } else {
    const fs::file_status status = fs::symlink_status(final_, error);
    if (fs::exists(status) && !(fs::is_directory(status) && fs::is_empty(final_, error))) {
      throw std::runtime_error(inQuotes(given) + " exists and is not an empty folder");
    }
  }
  // The folder it goes into must be there: no folder is made that a failure would have to remove.
  const fs::path parent = fs::path(final_).parent_path();
  if (!parent.empty() && !fs::is_directory(parent, error)) {
    throw std::runtime_error(inQuotes(parent.string()) + ", the folder of " + inQuotes(given) +
                             ", is not there (kvex-capture makes no folder but its output's own)");
  }
  if (!createWorkingFolder(final_, &path_)) failedOn("make a working folder beside", final_);
}

std::string WorkingFolder::add(const std::string& name)
{
  names_.push_back(name);
  return in(name);
}

void WorkingFolder::renameToFinal()
{
  // Its files on the disk before the folder takes its name: one flush of
  // their file system rather than one per file.
  const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
  // The rename replaces an empty folder of the final name, and fails on anything else.
  if (!renameIntoPlace(path_, final_)) failedOn("rename " + inQuotes(path_) + " to", final_);
  names_.clear();
  path_.clear();
}

void WorkingFolder::renameFileToFinal(const std::string& name)
{
  const std::string file = in(name);
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    if (fd >= 0) close(fd);
    failedOn("write", file);
  }
  close(fd);
  if (!renameIntoPlace(file, final_)) failedOn("rename " + inQuotes(file) + " to", final_);
  abandon();
}

void WorkingFolder::abandon() noexcept
{
  if (path_.empty()) return;
  for (const std::string& name : names_) unlink(in(name).c_str());
  rmdir(path_.c_str());
  names_.clear();
  path_.clear();
}
