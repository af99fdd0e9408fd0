// Runs the cloud-drive self-test as the program's --selftest-vfs does, without the window's
// libraries, so its tests can give it a home and a temporary folder of their own.
#include "src/app/selftest.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  lumen::selftest_vfs(argv[1]);
}
