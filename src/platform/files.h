// File names as the demo spells them ("data\amg1.tga") turned into names the
// platform opens, where the data folder is found, and the two ways files are
// touched: reading a regular file, and writing a whole file under a working
// name of its own that is renamed into place.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// Backslashes become the platform's separator; a name under "data\" is looked
// up in the data folder set with setDataDirectory, when one is set.
std::string nativePath(const char* name);

// Where "data\..." names resolve from now on; empty restores the current
// directory. `choice` says which folder that is and why it was taken, for
// the causes of errors about data files (dataFileCause).
void setDataDirectory(const std::string& directory, std::string choice = {});
// The folder set last; empty for the current directory.
const std::string& dataDirectoryName();

// The cause of an error about the data file opened as `path`: the name,
// quoted, what went wrong, and the data folder's choice ("'data/logo.tga':
// No such file or directory; the data folder is ...").
std::string dataFileCause(const std::string& path, const std::string& why);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileObject = std::unique_ptr<std::FILE, FileCloser>;

// ---- reading

// The file opened for binary reading; null when it does not open or is no
// regular file: a folder, a FIFO, a socket, a device such as /dev/zero, CON
// or NUL. Opening never waits: a FIFO without a writer is refused at once.
// On failure *why, when given, says why ("No such file or directory", "a
// folder, not a file").
std::FILE* openRegularFile(const std::string& path, std::string* why = nullptr);

// ---- writing

// The name that an output given as `path` is made under: separators at the
// end dropped, and a last part "." or ".." resolved to the folder's own
// name, so that working names beside it land in the same folder ("shots/"
// is "shots"; "out/.." is the full name of the folder above out).
std::string outputName(const std::string& path);

// A new file under exactly this name for writing, binary or text (the
// system's line ends): created exclusively and never through a symbolic
// link, so that nothing of anyone else's is written over. Null when the
// name is taken or cannot be made.
std::FILE* createNewFile(const std::string& name, bool text = false);

// A working file or folder for the output `target` (as outputName gives
// it), in the target's folder so that renaming it into place is atomic:
// made exclusively under the first free name of target.part,
// target.1.part, ... target.99.part, which goes to *name. Null or false
// when none can be made.
std::FILE* createWorkingFile(const std::string& target, bool text, std::string* name);
bool createWorkingFolder(const std::string& target, std::string* name);

// Flushes the stream's data to the disk and closes it; false when a write
// or the flush failed, errno then the first failure's. The stream is closed
// either way.
bool closeToDisk(std::FILE* file);

// Renames the working file or folder over `target`, then flushes the
// target's folder: with the working file on the disk first (closeToDisk),
// a power cut leaves the old target or the new one, whole. False when the
// rename failed; the working name is then still there.
bool renameIntoPlace(const std::string& working, const std::string& target);

// A whole file written the one way, with the four calls above: a working
// file beside `path` (as outputName gives it), filled by `write` (false when
// a write failed, errno set), flushed to the disk, renamed over `path`. On
// any failure the working file is removed, `path` is as it was (missing, or
// the old file whole), and *why, when given, holds the system's reason.
bool writeWholeFile(const std::string& path, bool text, const std::function<bool(std::FILE*)>& write,
                    std::string* why = nullptr);
