// The whole Quillon run, from command line to EDP file.
#pragma once

// Returns the exit status; some failures end the process from where they are found.
int runQuillon(int argc, char** argv);
