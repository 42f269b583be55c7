// The causes beside reported errors: values quoted into one printable line,
// the line that joins a message and its cause, and the cause of a data file
// with the data folder's choice.
#include <gtest/gtest.h>

#include <string>

#include "platform/error_cause.h"
#include "platform/files.h"

namespace {

TEST(ErrorCause, QuotedValuesStayOnePrintableLine)
{
  const struct {
    std::string value, quoted;
  } cases[] = {
      {"data/amg1.tga", "'data/amg1.tga'"},
      {"", "''"},
      {"4:3\nsquare", "'4:3\\nsquare'"},
      {"\x1b[31mred", "'\\x1b[31mred'"},
      {"tab\there\x7f", "'tab\\there\\x7f'"},
      {"it's a \\ name", "'it\\'s a \\\\ name'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},  // UTF-8 as it is
      {std::string(250, 'x'), "'" + std::string(200, 'x') + "\xe2\x80\xa6'"},
      // The cut does not split a character: 199 bytes, then a two-byte one that would end past 200.
      {std::string(199, 'x') + "\xc3\xa9" + "tail", "'" + std::string(199, 'x') + "\xe2\x80\xa6'"},
  };
  for (const auto& c : cases) EXPECT_EQ(inQuotes(c.value), c.quoted) << c.value;
}

TEST(ErrorCause, TheReportLineIsTheMessageThenItsCause)
{
  const struct {
    const char *message, *cause, *line;
  } cases[] = {
      {"could not load image", "", "could not load image"},
      {"could not load image", "'data/amg1.tga': No such file or directory",
       "could not load image: 'data/amg1.tga': No such file or directory"},
      {"Tunra: could not init\n\nStart with s.", "the sound device would not open",
       "Tunra: could not init: the sound device would not open. Start with s."},
      {"two\nlines\n", "", "two. lines"},
  };
  for (const auto& c : cases) EXPECT_EQ(reportLine(c.message, c.cause), c.line) << c.message;
}

TEST(ErrorCause, ATakenCauseIsGoneAndALaterNoteReplacesAnEarlierOne)
{
  noteErrorCause("first");
  noteErrorCause("second");
  EXPECT_EQ(takeErrorCause(), "second");
  EXPECT_EQ(takeErrorCause(), "");
}

TEST(ErrorCause, ADataFileCauseNamesTheDataFolderAndWhyItWasTaken)
{
  setDataDirectory("/somewhere/data", "the data folder is '/somewhere/data', beside the program");
  EXPECT_EQ(dataFileCause(nativePath("data\\logo.tga"), "No such file or directory"),
            "'/somewhere/data/logo.tga': No such file or directory; "
            "the data folder is '/somewhere/data', beside the program");
  setDataDirectory("");
  EXPECT_EQ(dataFileCause("data/logo.tga", "a FIFO, not a file"), "'data/logo.tga': a FIFO, not a file");
}

}  // namespace
