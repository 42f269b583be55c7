// Names that are no regular file, standing where a reader expects one, and a
// call run under a deadline: a reader that blocks on a FIFO fails its test
// instead of holding the test program for good.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace not_a_file {

// How long a program may take from its start to refusing a file that is no
// file: a second, as a missing file takes; the sanitized tree's programs
// take most of a second to start on a loaded machine, and get five.
#ifdef KVEX_SANITIZED
inline constexpr double REFUSAL_SECONDS = 5.0;
#else
inline constexpr double REFUSAL_SECONDS = 1.0;
#endif

// The kinds, each made under a given name: a FIFO without a writer, a
// folder, a link to /dev/zero (endless bytes) and a link to itself.
struct Kind {
  const char* what;
  const char* tag;
  void (*make)(const std::string& path);
};
inline const Kind KINDS[] = {
    {"a FIFO", "fifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
    {"a folder", "folder", [](const std::string& path) { std::filesystem::create_directories(path); }},
    {"/dev/zero", "dev_zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    {"a link loop", "link_loop",
     [](const std::string& path) { std::filesystem::create_symlink(std::filesystem::path(path).filename(), path); }},
};

struct Case {
  const char* what;
  std::string path;
};

// One of each kind in `folder`, under names made from `name`.
inline std::vector<Case> make(const std::filesystem::path& folder, const std::string& name)
{
  std::vector<Case> cases;
  for (const Kind& kind : KINDS) {
    cases.push_back({kind.what, (folder / (std::string(kind.tag) + "-" + name)).string()});
    kind.make(cases.back().path);
  }
  return cases;
}

// call() in a child process: its result, or nothing when it had not returned
// after `limit` (the child is then killed) or did not end normally.
inline std::optional<bool> within(std::chrono::milliseconds limit, const std::function<bool()>& call)
{
  const pid_t child = ::fork();
  if (child == 0) ::_exit(call() ? 0 : 1);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

}  // namespace not_a_file
