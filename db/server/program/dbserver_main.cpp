// dbserver <settings.ini>: runs the database server until SIGTERM or SIGINT (server_program.h).
#include <pthread.h>
#include <signal.h>

#include <iostream>

#include "db/server/program/server_program.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dbserver <settings.ini>\n";
    return 2;
  }
  // The stop signals are taken by sigwait only: blocked here, before any thread starts, so every thread inherits
  // the mask and none is interrupted by them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A peer that goes away while a reply is sent must not end the process.
  signal(SIGPIPE, SIG_IGN);
  return orvelle::db::RunServerProgram(argv[1], std::cout, std::cerr, [&stop_signals] {
    int signal_number = 0;
    while (sigwait(&stop_signals, &signal_number) != 0) {
    }
  });
}
