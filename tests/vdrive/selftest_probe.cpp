// Runs the mount self-test as the program's --selftest-mount does, without the window's
// libraries, so its tests can run it in a namespace of their own.
#include "src/app/selftest.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  lumen::selftest_mount(argv[1], argv[2]);
}
