#pragma once

#include <pthread.h>
#include <signal.h>

// The drive benchmarks' drivers keep a drive mounted until SIGTERM or SIGINT. The signals are
// blocked before the drive's threads start, so they reach sigwait and nothing else.
inline sigset_t block_stop_signals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  return stop;
}

inline void wait_for_stop(const sigset_t& stop) {
  int signal_number = 0;
  sigwait(&stop, &signal_number);
}
