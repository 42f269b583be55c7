#include "platform/data_location.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace {

namespace fs = std::filesystem;

bool isDirectory(const fs::path& path)
{
  std::error_code error;
  return fs::is_directory(path, error);
}

fs::path executableDirectory()
{
#ifdef _WIN32
  char name[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
  if (length == 0 || length == MAX_PATH) {
    return {};
  }
  return fs::path(name).parent_path();
#else
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
#endif
}

}  // namespace

void locateDataDirectory()
{
  if (isDirectory("data")) {
    setDataDirectory("");
    return;
  }
  const fs::path program = executableDirectory();
  // Beside the program (the build tree), then where an install put it: found from the
  // program (bin/../share/kvex2000/data, wherever the tree was moved) or at the configured prefix.
  const fs::path candidates[] = {
      program / "data",
      program / ".." / KVEX_INSTALL_DATA_DIR,
      KVEX_INSTALLED_DATA,
  };
  for (const fs::path& candidate : candidates) {
    if (candidate.is_absolute() && isDirectory(candidate)) {  // not when the program is unknown
      setDataDirectory(candidate.lexically_normal().string());
      return;
    }
  }
}
