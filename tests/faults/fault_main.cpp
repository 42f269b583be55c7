// The demo program for the fault table: the same WinMain on the same backends
// as kvex2000 (build/kvex2000 on Linux, build-win32/kvex2000.exe on Windows),
// with one switch that the shipped program does not have. KVEX_FAIL_ALLOC=N
// makes the Nth allocation of the demo data's heap blocks fail (1
// invDistTable, 2 textureMap, 3 bigLogoMap).
#include <cstdlib>

#include "shell/demo_data.h"
#ifndef _WIN32
#include <string>
#include <vector>

#include "platform/win32_core.h"
#endif

namespace {

long failingAllocation = 0;
long allocations = 0;

void* allocate(std::size_t bytes)
{
  return ++allocations == failingAllocation ? nullptr : std::malloc(bytes);
}

void installFailingAllocator()
{
  if (const char* n = std::getenv("KVEX_FAIL_ALLOC")) {
    failingAllocation = std::strtol(n, nullptr, 10);
    setDemoBlockAllocator(allocate);
  }
}

}  // namespace

#ifdef _WIN32
// The C runtime calls the shell's WinMain with the command line, as for
// kvex2000.exe; the allocator is in place before it runs.
namespace {
[[maybe_unused]] const bool allocatorInstalled = (installFailingAllocator(), true);
}  // namespace
#else
int main(int argc, char** argv)
{
  installFailingAllocator();
  win32::installSignalHandlers();
  const std::string joined = win32::joinCommandLine(argc, argv);
  std::vector<char> commandLine(joined.begin(), joined.end());
  commandLine.push_back('\0');
  static char instance;
  return WinMain(reinterpret_cast<HINSTANCE>(&instance), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
#endif
