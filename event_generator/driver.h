// The command line of Ventrix and the walk over the BIM file's events.
#pragma once

// The whole run; returns the exit status (0, or -1 on a fatal error). The
// builder ends the process itself on invalid values.
int runVentrix(int argc, char** argv);
