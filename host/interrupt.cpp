// interrupt.cpp: removing partial files when the run is interrupted.
#include "host/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace host {

namespace {

constexpr int kSlots = 8;
constexpr std::size_t kPathBytes = 4096;

// Written before `used` is set and read by the handler only when set.
char paths[kSlots][kPathBytes];
std::atomic<bool> used[kSlots];
std::atomic<bool> claimed[kSlots];

extern "C" void on_interrupt(int signal) {
    for (int i = 0; i < kSlots; i++)
        if (used[i].load())
            unlink(paths[i]); // async-signal-safe
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void remove_files_on_interrupt() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

RemovedOnInterrupt::RemovedOnInterrupt(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (text.size() >= kPathBytes)
        return;
    for (int i = 0; i < kSlots; i++) {
        if (claimed[i].exchange(true))
            continue;
        std::memcpy(paths[i], text.c_str(), text.size() + 1);
        used[i].store(true);
        slot_ = i;
        return;
    }
}

RemovedOnInterrupt::~RemovedOnInterrupt() {
    if (slot_ < 0)
        return;
    used[slot_].store(false);
    claimed[slot_].store(false);
}

} // namespace host
