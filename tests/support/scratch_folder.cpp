/*
 * Makes a uniquely named folder and deletes its tree again. A non-empty path_ marks a folder to
 * remove, and make calls remove first, so an object holds one at most.
 */
#include "support/scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace support {

bool ScratchFolder::make(const std::string& prefix)
{
  remove();
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return false;
  path_ = name.data();
  return true;
}

void ScratchFolder::remove()
{
  if (path_.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Not recursive: folders further down keep their modes.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace support
