#include "signal_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace morvel::tools {

namespace {

// Raised by the instruction that faults, which runs again when the handler returns.
constexpr int faultSignals[] = {SIGILL, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// Sent by the system or another process; with the faults, these are every
// signal whose default action ends the process, besides the real-time ones.
constexpr int asynchronousSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTRAP, SIGABRT,   SIGUSR1,
                                       SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                       SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};

sigset_t asynchronousSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : asynchronousSignals) {
        sigaddset(&set, signalNumber);
    }
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

bool isFault(int signalNumber) {
    for (int fault : faultSignals) {
        if (fault == signalNumber) {
            return true;
        }
    }
    return false;
}

// What the handler reads: written before the file exists and never freed, so
// that a signal on any thread at any moment finds either nothing or the name.
char removalPath[PATH_MAX];
std::atomic<bool> removalPending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
struct sigaction previousActions[NSIG];

extern "C" void removeThenResignal(int signalNumber, siginfo_t* info, void*) {
    if (removalPending.exchange(false)) {
        ::unlink(removalPath);
    }
    ::sigaction(signalNumber, &previousActions[signalNumber], nullptr);
    // A fault comes back when the handler returns and meets the previous
    // action (the default, or a sanitizer's report) with its true context.
    // Any other signal is raised again: blocked while the handler runs, it is
    // delivered as it returns, and the process ends as the signal says.
    if (!(isFault(signalNumber) && info->si_code > 0)) {
        ::raise(signalNumber);
    }
}

void catchSignal(int signalNumber, const sigset_t& heldDuringHandler) {
    struct sigaction current = {};
    if (::sigaction(signalNumber, nullptr, &current) != 0) {
        return;
    }
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) {
        return;  // ignored by whoever started us (nohup, a background job), or by the tool
    }
    previousActions[signalNumber] = current;
    struct sigaction action = {};
    action.sa_sigaction = removeThenResignal;
    action.sa_mask = heldDuringHandler;
    action.sa_flags = SA_SIGINFO;
    ::sigaction(signalNumber, &action, nullptr);
}

void catchTerminatingSignals() {
    static bool caught = false;
    if (caught) {
        return;
    }
    caught = true;
    const sigset_t held = asynchronousSet();
    for (int signalNumber : faultSignals) {
        catchSignal(signalNumber, held);
    }
    for (int signalNumber : asynchronousSignals) {
        catchSignal(signalNumber, held);
    }
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        catchSignal(signalNumber, held);
    }
}

}  // namespace

SignalsHeld::SignalsHeld() {
    const sigset_t held = asynchronousSet();
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void removeOnSignal(const char* path) {
    catchTerminatingSignals();
    const std::size_t length = std::strlen(path);
    if (length >= sizeof removalPath) {
        return;
    }
    std::memcpy(removalPath, path, length + 1);
    removalPending.store(true);
}

void stopRemovingOnSignal() {
    removalPending.store(false);
}

}  // namespace morvel::tools
