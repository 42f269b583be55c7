// Where the demo finds its data folder when it is started from elsewhere.
#pragma once

// When the current directory has no data folder, points "data\..." names at
// the one next to the executable, or else at the installed one, through
// setDataDirectory. Leaves everything as it is when none of them exists.
void locateDataDirectory();
