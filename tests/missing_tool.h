// A test case that needs a tool this machine may lack (ImageMagick, ...), or
// a right it may not have (a mount namespace of its own, for a small disk).
// Without it the case fails under CI (CI=true, where every tool must be
// there) and is skipped elsewhere, with a line "SKIP: CASE: REASON" also
// appended to the file $KVEX_SKIP_LOG names, which ./test repeats at its end:
// the rule of scripts/skip.sh.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

// Fails the running case under CI, else skips it, for the reason given; call
// it where the case may end (a skip returns from this function only).
inline void skipOrFailUnderCi(const std::string& reason)
{
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::strcmp(ci, "true") == 0) {
    ADD_FAILURE() << name << " could not run under CI: " << reason;
    return;
  }
  const char* log = std::getenv("KVEX_SKIP_LOG");
  if (log != nullptr && *log != '\0') std::ofstream(log, std::ios::app) << "SKIP: " << name << ": " << reason << "\n";
  GTEST_SKIP() << reason;
}

// Fails or skips the running case when `tool` is not there, as above.
inline void skipWithoutTool(const std::filesystem::path& tool, const std::string& installedBy)
{
  if (std::filesystem::exists(tool)) return;
  skipOrFailUnderCi(tool.string() + " is not installed (" + installedBy + ")");
}
