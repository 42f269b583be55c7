// Where the demo finds its data folder when it is started from elsewhere.
#pragma once

// When the current directory has no data folder, points "data\..." names at
// the one next to the executable, or else at the installed one, through
// setDataDirectory. When none of them exists the names stay where they
// resolve now. The choice is kept for the causes of errors about data files
// (dataFileCause).
void locateDataDirectory();
