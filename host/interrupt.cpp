// interrupt.cpp: removing partial files when the run is interrupted.
#include "host/interrupt.h"

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

namespace {

constexpr int kChildren = 4;
std::atomic<pid_t> children[kChildren];

extern "C" void on_interrupt(int signal) {
    bool rendering = false;
    for (std::atomic<pid_t>& child : children) // all async-signal-safe
        if (const pid_t pid = child.load(); pid > 0 && kill(pid, SIGKILL) == 0) {
            waitpid(pid, nullptr, 0);
            rendering = true;
        }
    if (rendering) // the render's progress line ends here, not under the next prompt
        (void)!write(STDERR_FILENO, "\n", 1);
    kit::remove_registered_files();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void remove_files_on_interrupt() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal); // one handler at a time
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

StoppedOnInterrupt::StoppedOnInterrupt(pid_t pid) {
    for (int i = 0; i < kChildren && pid > 0; i++) {
        pid_t free = 0;
        if (children[i].compare_exchange_strong(free, pid)) {
            slot_ = i;
            return;
        }
    }
}

StoppedOnInterrupt::~StoppedOnInterrupt() {
    if (slot_ >= 0)
        children[slot_].store(0);
}

} // namespace host
