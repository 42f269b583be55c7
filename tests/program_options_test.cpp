// The entry's own command line: the viewer's long options and --help and
// --version taken out, every other word left to the shell as it stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/program_options.h"

namespace {

using ptc::Aspect;
using ptc::Scaling;
using Action = ProgramOptions::Action;

// An option written apart from its value takes the next word with it: of w, --aspect, square, f
// the shell gets "w f", the remaining words joined by one blank. Rows that name no aspect or
// scaling expect fourThree and sharp, the defaults.
TEST(ProgramOptions, WordsAndActions)
{
  struct Case {
    std::vector<std::string> words;
    // Passed on as the second argument; the two /? rows differ in their input only by this.
    bool windows;
    Action action;
    std::string commandLine;
    Aspect aspect;
    Scaling scaling;
  };
  constexpr Aspect F = Aspect::fourThree, Q = Aspect::square;
  constexpr Scaling SHARP = Scaling::sharp, INT = Scaling::integer, SMOOTH = Scaling::smooth;
  // clang-format off
  const Case cases[] = {
      {{}, false, Action::run, "", F, SHARP},
      {{"w", "f"}, false, Action::run, "w f", F, SHARP},
      // The shell's words stand as they are: letters inside words, upper case, single dashes.
      {{"window", "LOOP", "-w", "x-ray"}, false, Action::run, "window LOOP -w x-ray", F, SHARP},
      {{"w", "--aspect", "square", "f"}, false, Action::run, "w f", Q, SHARP},
      {{"--scaling=integer", "t"}, false, Action::run, "t", F, INT},
      {{"--aspect=4:3", "--scaling", "smooth"}, false, Action::run, "", F, SMOOTH},
      {{"--aspect", "square", "--aspect", "4:3"}, false, Action::run, "", F, SHARP},  // the last one counts
      {{"--help"}, false, Action::help, "", F, SHARP},
      {{"w", "-h"}, false, Action::help, "w", F, SHARP},
      {{"--version", "w"}, false, Action::version, "w", F, SHARP},
      {{"--version", "--help"}, false, Action::help, "", F, SHARP},
      {{"/?"}, true, Action::help, "", F, SHARP},
      {{"/?"}, false, Action::run, "/?", F, SHARP},  // on Linux a word of the shell's
      {{"-H", "-help"}, false, Action::run, "-H -help", F, SHARP},
  };
  // clang-format on
  for (const Case& c : cases) {
    const ProgramOptions o = readProgramOptions(c.words, c.windows);
    // Brackets keep the word boundaries visible in a failure message: [--aspect][square] is not
    // [--aspect square].
    std::string joined;
    for (const auto& w : c.words) joined += "[" + w + "]";
    EXPECT_EQ(o.action, c.action) << joined;
    EXPECT_EQ(o.commandLine, c.commandLine) << joined;
    EXPECT_EQ(o.presentation.aspect, c.aspect) << joined;
    EXPECT_EQ(o.presentation.scaling, c.scaling) << joined;
    // Help and version are no errors, so the text must stay empty for them too.
    EXPECT_TRUE(o.error.empty()) << joined << ": " << o.error;
  }
}

// The full text is compared, so the order of the accepted values counts as well. In --aspect=
// followed by w the value is empty, not missing, and w is not taken in its place; --scaling as the
// last word has no value at all and gets the other message.
TEST(ProgramOptions, ErrorsNameWhatIsAccepted)
{
  struct Case {
    std::vector<std::string> words;
    // A doubled backslash in the table is one backslash in the text. Of 300 letters 200 remain,
    // followed by the three UTF-8 bytes of an ellipsis.
    std::string error;
  };
  // clang-format off
  const Case cases[] = {
      {{"--aspect", "wide"}, "kvex2000: unknown --aspect 'wide' (accepted: 4:3, square)"},
      {{"--aspect=", "w"}, "kvex2000: unknown --aspect '' (accepted: 4:3, square)"},
      {{"w", "--scaling"}, "kvex2000: --scaling needs a value (accepted: sharp, integer, smooth)"},
      {{"--scaling", "nearest"}, "kvex2000: unknown --scaling 'nearest' (accepted: sharp, integer, smooth)"},
      {{"--bogus"}, "kvex2000: unknown option '--bogus' (accepted: --aspect, --scaling, --help, --version)"},
      {{"--"}, "kvex2000: unknown option '--' (accepted: --aspect, --scaling, --help, --version)"},
      {{"--help=yes"}, "kvex2000: --help takes no value"},
      // A value stays one printable line: control bytes escaped, a long one cut.
      {{"--aspect", "4:3\nsquare"}, "kvex2000: unknown --aspect '4:3\\nsquare' (accepted: 4:3, square)"},
      {{"--aspect", "\x1b[31mred"}, "kvex2000: unknown --aspect '\\x1b[31mred' (accepted: 4:3, square)"},
      {{"--scaling=" + std::string(300, 'x')},
       "kvex2000: unknown --scaling '" + std::string(200, 'x') + "\xe2\x80\xa6' (accepted: sharp, integer, smooth)"},
      {{"--bad\toption"}, "kvex2000: unknown option '--bad\\toption' (accepted: --aspect, --scaling, --help, --version)"},
      // An error comes before help, and the first error is the one told.
      {{"--help", "--bogus", "--aspect", "wide"},
       "kvex2000: unknown option '--bogus' (accepted: --aspect, --scaling, --help, --version)"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const ProgramOptions o = readProgramOptions(c.words);
    EXPECT_EQ(o.action, Action::error) << c.error;
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(o.error.find('\n'), std::string::npos);
  }
}

// A null pointer and blanks alone both give an empty list. A tab separates like a space, and a run
// of blanks yields no empty word. Quotes do not group: "x y" becomes two words, each keeping its
// quote mark.
TEST(ProgramOptions, WindowsCommandLineSplitAtBlanks)
{
  EXPECT_EQ(splitCommandLine(nullptr), std::vector<std::string>{});
  EXPECT_EQ(splitCommandLine("  "), std::vector<std::string>{});
  EXPECT_EQ(splitCommandLine("w\t--aspect  square \"x y\""),
            (std::vector<std::string>{"w", "--aspect", "square", "\"x", "y\""}));
}

TEST(ProgramOptions, UsageAndVersion)
{
  const std::string usage = usageText({"DATA PLACE", "SETTINGS PLACE"});
  // The single letters are searched with two blanks on each side, since a bare letter would also
  // match inside a longer word. Both places must appear as passed in, each ending its line.
  for (const char* part : {"--aspect 4:3", "--aspect square", "--scaling sharp", "--scaling integer",
                           "--scaling smooth", "Alt+Enter", "Escape", "Space", "  w  ", "  t  ", "  s  ", "  l  ",
                           "  f  ", "Data: DATA PLACE\n", "Sound settings: SETTINGS PLACE\n"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  // rfind from position 0 can match only at the start, so this tests a prefix; the blank shows
  // that the name ends there. A name passed in replaces kvex2000.
  EXPECT_EQ(versionText().rfind("kvex2000 ", 0), 0u);
  EXPECT_EQ(versionText("kvex-render").rfind("kvex-render ", 0), 0u);
}

}  // namespace
