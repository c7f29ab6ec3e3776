// How Quillon ends a run that cannot go on.
#pragma once

// Seen as 255 by the parent process.
constexpr int kRunFailed = -1;

// Storage could not be obtained: says so on standard error and ends the run.
[[noreturn]] void exitOutOfMemory();
