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
  const fs::path besideProgram = executableDirectory() / "data";
  if (!executableDirectory().empty() && isDirectory(besideProgram)) {
    setDataDirectory(besideProgram.string());
    return;
  }
#ifdef KVEX_INSTALLED_DATA
  if (isDirectory(KVEX_INSTALLED_DATA)) {
    setDataDirectory(KVEX_INSTALLED_DATA);
  }
#endif
}
