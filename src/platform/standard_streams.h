// The standard descriptors of a command-line program: 0, 1 and 2 open from
// the start, so that no file the program opens takes one of their numbers
// (a service started with stderr closed would otherwise see its first
// output file get the progress lines), and standard output checked at the
// end, so that a --help into a full disk or a closed pipe is an error and
// not a silent exit 0.
//
//   keepStandardDescriptors  the first call of main: a closed 0, 1 or 2 opened onto /dev/null
//                            (1 read-only, so that writing to a closed stdout still fails)
//   checkStandardOutputAtExit  at exit, stdout flushed and closed; a failure is
//                            "PROGRAM: cannot write the standard output: REASON"
//                            on stderr and exit status 1
#pragma once

void keepStandardDescriptors();

// `program` must live to the end of the process (a literal).
void checkStandardOutputAtExit(const char* program);
