#include "platform/sdl/message_box.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/win32_core.h"

namespace sdlbox {

namespace {

// How long a wait for the answer may miss a signal that another thread took.
constexpr int POLL_MILLISECONDS = 50;

// What the box's process sends back: under PIPE_BUF, so it comes in one piece.
struct Answer {
  int status;  // SDL_ShowMessageBox's result
  int button;
  char error[240];
};

End showHere(const SDL_MessageBoxData& box, int* button, std::string* error)
{
  if (SDL_ShowMessageBox(&box, button) != 0) {
    *error = SDL_GetError();
    return End::notShown;
  }
  return win32::closeSignalPending() ? End::closeRequested : End::answered;
}

[[noreturn]] void answerFromChild(int pipe, const SDL_MessageBoxData& box)
{
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  Answer answer{};
  answer.button = -1;
  answer.status = SDL_ShowMessageBox(&box, &answer.button);
  if (answer.status != 0) std::snprintf(answer.error, sizeof answer.error, "%s", SDL_GetError());
  ssize_t written = 0;
  do {
    written = ::write(pipe, &answer, sizeof answer);
  } while (written < 0 && errno == EINTR);
  _exit(0);  // nothing of the program's runs on in this process: no atexit, no destructors
}

bool readAnswer(int pipe, Answer* answer)
{
  ssize_t got = 0;
  do {
    got = ::read(pipe, answer, sizeof *answer);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof *answer);
}

}  // namespace

End show(const SDL_MessageBoxData& box, int* button, std::string* error)
{
  if (win32::closeSignalPending()) return End::closeRequested;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return showHere(box, button, error);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return showHere(box, button, error);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return showHere(box, button, error);
  }
  if (child == 0) {
    ::close(fds[0]);
    ::setpgid(0, 0);
    answerFromChild(fds[1], box);
  }
  // A group of its own, made on both sides so that it exists before any kill:
  // SDL's drawing child joins it, and Ctrl+C on a terminal does not reach it.
  ::setpgid(child, child);
  ::close(fds[1]);

  Answer answer{};
  bool answered = false;
  bool closing = false;
  for (;;) {
    closing = win32::closeSignalPending();
    if (closing) break;
    pollfd ready{fds[0], POLLIN, 0};
    const int n = ::poll(&ready, 1, POLL_MILLISECONDS);  // a signal to this thread ends the wait at once
    if (n > 0) {
      answered = readAnswer(fds[0], &answer);
      break;
    }
    if (n < 0 && errno != EINTR) break;
  }
  if (closing && ::kill(-child, SIGKILL) != 0) ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);

  if (closing) return End::closeRequested;
  if (!answered) {
    *error = "the box's process ended without an answer";
    return End::notShown;
  }
  if (answer.status != 0) {
    *error = answer.error;
    return End::notShown;
  }
  *button = answer.button;
  return win32::closeSignalPending() ? End::closeRequested : End::answered;
}

}  // namespace sdlbox
