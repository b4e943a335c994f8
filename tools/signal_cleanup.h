#pragma once

#include <csignal>

namespace morvel::tools {

// Holds back, on the calling thread and while it lives, every asynchronous
// signal whose default action ends the process; one that arrives meanwhile is
// delivered when it ends. A thread started meanwhile keeps them blocked.
class SignalsHeld {
  public:
    SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    ~SignalsHeld();

  private:
    sigset_t previous_;
};

// Makes `path` the file that a terminating signal removes before it takes its
// course, so the process still ends as the signal says. The first call catches
// every signal that can be caught and whose default action ends the process,
// except those already ignored. One file at a time; `path` is shorter than
// PATH_MAX (the system refuses longer ones). Call with the signals held, so
// that no signal finds the file created but not yet named here.
void removeOnSignal(const char* path);

// From now on a signal removes no file. Call with the signals held, after the
// file has been removed or renamed.
void stopRemovingOnSignal();

}  // namespace morvel::tools
