#include "platform/data_location.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/error_cause.h"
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
  std::error_code error;
  const fs::path here = fs::current_path(error);
  if (isDirectory("data")) {
    setDataDirectory(
        "", "the data folder is " + inQuotes((here / "data").string()) + ", the current folder's, which comes first");
    return;
  }
  const fs::path program = executableDirectory();
  // Beside the program (the build tree), then where an install put it: found from the
  // program (bin/../share/kvex2000/data, wherever the tree was moved) or at the configured prefix.
  const struct {
    fs::path folder;
    const char* which;
  } candidates[] = {
      {program / "data", "beside the program"},
      {program / ".." / KVEX_INSTALL_DATA_DIR, "the installed one"},
      {KVEX_INSTALLED_DATA, "the installed one"},
  };
  std::string looked;  // the folders beside and above the program
  for (const auto& [folder, which] : candidates) {
    if (!folder.is_absolute()) continue;  // not when the program is unknown
    const std::string name = folder.lexically_normal().string();
    if (isDirectory(folder)) {
      setDataDirectory(
          name, "the data folder is " + inQuotes(name) + ", " + which + " (there is none in the current folder)");
      return;
    }
    if (looked.find(inQuotes(name)) == std::string::npos) (looked += looked.empty() ? "" : ", ") += inQuotes(name);
  }
  // A folder set before (by a test, or a tool's option) stays.
  if (dataDirectoryName().empty())
    setDataDirectory("", "no data folder: none in the current folder " + inQuotes(here.string()) +
                             (looked.empty() ? "" : ", nor at " + looked));
}
