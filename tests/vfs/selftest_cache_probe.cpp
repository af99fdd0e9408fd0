// Runs the cache self-test as the program's --selftest-cache does, without the window's
// libraries, so its tests can give it a temporary folder of their own.
#include "src/app/selftest.hpp"

int main() { lumen::selftest_cache(); }
