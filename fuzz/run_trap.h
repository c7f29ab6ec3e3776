// Runs a program's whole entry point in-process, input after input. The
// programs end fatal runs with exit(); in a harness those calls jump back
// here instead, and every block the run had obtained from malloc and not
// released is freed, as the end of the process would have done.
#pragma once

// Returns the status the process would have ended with.
int runTrapped(int (*entry)(int, char**), int argc, char** argv);
