// The demo's file names ("data\amg1.tga") into names the platform opens, and
// the platform's own calls for opening, creating, flushing and renaming files.
// This is the one place that knows the platform's path separator.
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/error_cause.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr char SEPARATOR = '\\';
bool isSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr char SEPARATOR = '/';
bool isSeparator(char c) { return c == '/'; }
#endif

// The folder that "data\..." names resolve into; empty: the current directory.
std::string& dataDirectory()
{
  static std::string directory;
  return directory;
}

// Which folder that is and why, for messages.
std::string& dataDirectoryChoice()
{
  static std::string choice;
  return choice;
}

constexpr const char DATA_PREFIX[] = "data\\";
constexpr size_t DATA_PREFIX_LENGTH = sizeof DATA_PREFIX - 1;

// Working names beyond target.99.part are not tried: so many taken means
// something else is wrong.
constexpr int WORKING_NAMES = 100;

std::string workingName(const std::string& target, int n)
{
  return n == 0 ? target + ".part" : target + "." + std::to_string(n) + ".part";
}

// The errno of the first of several calls that failed, kept for the caller.
class FirstFailure {
public:
  void check(bool succeeded)
  {
    if (!succeeded && error_ == 0) error_ = errno != 0 ? errno : EIO;
  }
  bool ok() const
  {
    if (error_ != 0) errno = error_;
    return error_ == 0;
  }

private:
  int error_ = 0;
};

#ifndef _WIN32
// The folder a name is in, as a name the platform opens.
std::string folderOf(const std::string& name)
{
  size_t end = name.size();
  while (end > 0 && !isSeparator(name[end - 1])) --end;
  if (end == 0) return ".";
  while (end > 1 && isSeparator(name[end - 1])) --end;
  return name.substr(0, end);
}
#endif

}  // namespace

std::string nativePath(const char* name)
{
  if (!name) return {};
  std::string path;
  const std::string& directory = dataDirectory();
  if (!directory.empty() && std::strncmp(name, DATA_PREFIX, DATA_PREFIX_LENGTH) == 0) {
    path = directory;
    path += SEPARATOR;
    path += name + DATA_PREFIX_LENGTH;
  } else {
    path = name;
  }
#ifndef _WIN32
  for (char& c : path)
    if (c == '\\') c = SEPARATOR;
#endif
  return path;
}

void setDataDirectory(const std::string& directory, std::string choice)
{
  std::string d = directory;
  while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
  dataDirectory() = d;
  dataDirectoryChoice() = std::move(choice);
}

const std::string& dataDirectoryName() { return dataDirectory(); }

std::string dataFileCause(const std::string& path, const std::string& why)
{
  std::string cause = inQuotes(path) + ": " + why;
  if (!dataDirectoryChoice().empty()) (cause += "; ") += dataDirectoryChoice();
  return cause;
}

std::string outputName(const std::string& path)
{
  std::string name = path;
  while (name.size() > 1 && isSeparator(name.back())) name.pop_back();
  size_t start = name.size();
  while (start > 0 && !isSeparator(name[start - 1])) --start;
  const std::string last = name.substr(start);
  if (last != "." && last != "..") return name;
    // The folder itself: its full name, whose last part is its own.
#ifdef _WIN32
  char full[MAX_PATH];
  return _fullpath(full, name.c_str(), sizeof full) != nullptr ? std::string(full) : name;
#else
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return name;
  std::string resolved = real;
  std::free(real);
  return resolved;
#endif
}

std::FILE* createWorkingFile(const std::string& target, bool text, std::string* name)
{
  for (int n = 0; n < WORKING_NAMES; ++n) {
    const std::string candidate = workingName(target, n);
    std::FILE* file = createNewFile(candidate, text);
    if (file != nullptr) {
      *name = candidate;
      return file;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

bool writeWholeFile(const std::string& path, bool text, const std::function<bool(std::FILE*)>& write, std::string* why)
{
  // A working file of its own beside the target: a file or link already under
  // such a name is not ours, and is never written through or removed.
  const std::string target = outputName(path);
  std::string working;
  std::FILE* file = createWorkingFile(target, text, &working);
  if (file == nullptr) {
    if (why != nullptr) *why = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  FirstFailure first;
  errno = 0;
  first.check(write(file));
  first.check(closeToDisk(file));
  if (first.ok() && renameIntoPlace(working, target)) return true;
  const int error = errno != 0 ? errno : EIO;
  std::remove(working.c_str());
  if (why != nullptr) *why = std::strerror(error);
  return false;
}

#ifdef _WIN32

// Why CreateFileA failed, in the words of the POSIX build where they mean the same.
std::string openError(DWORD error)
{
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME: return "No such file or directory";
  case ERROR_ACCESS_DENIED: return "Permission denied (or a folder, not a file)";
  case ERROR_SHARING_VIOLATION: return "in use by another program";
  default: return "Windows error " + std::to_string(error);
  }
}

std::FILE* openRegularFile(const std::string& path, std::string* why)
{
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; devices (CON,
  // NUL, COM1) and pipes open but are no disk file.
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    reason = openError(GetLastError());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = GetFileType(handle) != FILE_TYPE_DISK ? "a device or pipe, not a file" : "a folder, not a file";
    CloseHandle(handle);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    reason = std::strerror(errno);
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) {
    reason = std::strerror(errno);
    _close(fd);
  }
  return file;
}

std::FILE* createNewFile(const std::string& name, bool text)
{
  // CREATE_NEW fails on any existing name; with FILE_FLAG_OPEN_REPARSE_POINT a
  // symbolic link counts as one, rather than its target being created.
  const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | (text ? _O_TEXT : _O_BINARY));
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileA(name.c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, text ? "wt" : "wb");
  if (file == nullptr) {
    _close(fd);
    DeleteFileA(name.c_str());
  }
  return file;
}

bool createWorkingFolder(const std::string& target, std::string* name)
{
  for (int n = 0; n < WORKING_NAMES; ++n) {
    const std::string candidate = workingName(target, n);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      *name = candidate;
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool closeToDisk(std::FILE* file)
{
  FirstFailure first;
  errno = 0;
  first.check(std::fflush(file) == 0);
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) == 0) {
    errno = EIO;
    first.check(false);
  }
  first.check(std::fclose(file) == 0);
  return first.ok();
}

bool renameIntoPlace(const std::string& working, const std::string& target)
{
  // Through to the disk before it returns, the folder's entry included.
  return MoveFileExA(working.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

#else

// What a name that is no regular file is instead.
const char* notAFile(mode_t mode)
{
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a FIFO, not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file";
  return "a device, not a file";
}

std::FILE* openRegularFile(const std::string& path, std::string* why)
{
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  // Looked at before it is opened, so that no device is opened at all; then
  // opened without waiting and looked at again, in case the name changed.
  struct stat named;
  if (::stat(path.c_str(), &named) != 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(named.st_mode)) {
    reason = notAFile(named.st_mode);
    return nullptr;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    reason = "replaced while it was opened";
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    reason = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

std::FILE* createNewFile(const std::string& name, bool text)
{
  (void)text;  // one line end on this system
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = error;
  }
  return file;
}

bool createWorkingFolder(const std::string& target, std::string* name)
{
  for (int n = 0; n < WORKING_NAMES; ++n) {
    const std::string candidate = workingName(target, n);
    if (::mkdir(candidate.c_str(), 0777) == 0) {
      *name = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool closeToDisk(std::FILE* file)
{
  FirstFailure first;
  errno = 0;
  first.check(std::fflush(file) == 0);
  first.check(::fsync(::fileno(file)) == 0);
  first.check(std::fclose(file) == 0);
  return first.ok();
}

bool renameIntoPlace(const std::string& working, const std::string& target)
{
  if (::rename(working.c_str(), target.c_str()) != 0) return false;
  // The new entry on the disk. The rename is done and cannot be taken back,
  // so a folder that cannot be flushed leaves the result as it is.
  const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

#endif
