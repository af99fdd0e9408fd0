/*
 * Hands the command line to lumen::run, then exits with code 0.
 */
#include "src/app/run.hpp"

int main(int argc, char** argv) {
  lumen::run(argc, argv);
  return 0;
}
