/*
 * Hands the command line to runQuillon and exits with its result.
 */
#include "quillon.h"

int main(int argc, char** argv) {
  return runQuillon(argc, argv);
}
