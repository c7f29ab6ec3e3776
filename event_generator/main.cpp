/*
 * Hands the command line to runVentrix, whose result becomes the exit status.
 */
#include "driver.h"

int main(int argc, char** argv) {
  return runVentrix(argc, argv);
}
