// The demo program for the fault table: the same entry, WinMain and backends
// as kvex2000 (build/kvex2000 on Linux, build-win32/kvex2000.exe on Windows),
// with one switch that the shipped program does not have. KVEX_FAIL_ALLOC=N
// makes the Nth allocation of the demo data's heap blocks fail (1
// invDistTable, 2 textureMap, 3 bigLogoMap). The allocator is in place before
// the entry runs.
#include <cstdlib>

#include "shell/demo_data.h"

namespace {

long failingAllocation = 0;
long allocations = 0;

void* allocate(std::size_t bytes) { return ++allocations == failingAllocation ? nullptr : std::malloc(bytes); }

bool installFailingAllocator()
{
  if (const char* n = std::getenv("KVEX_FAIL_ALLOC")) {
    failingAllocation = std::strtol(n, nullptr, 10);
    setDemoBlockAllocator(allocate);
  }
  return true;
}

[[maybe_unused]] const bool allocatorInstalled = installFailingAllocator();

}  // namespace
