// File names as the demo spells them ("data\amg1.tga") turned into names the
// platform opens, and where the data folder is found.
#pragma once

#include <string>

// Backslashes become the platform's separator; a name under "data\" is looked
// up in the data folder set with setDataDirectory, when one is set.
std::string nativePath(const char* name);

// Where "data\..." names resolve from now on; empty restores the current directory.
void setDataDirectory(const std::string& directory);
