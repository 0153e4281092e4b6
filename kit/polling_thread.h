// polling_thread.h: a thread that runs one step about every millisecond
// until it is destroyed (the kit's real-time work: the silent device's
// pacing, the timer calls and sync delivery).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace kit {

class PollingThread {
  public:
    explicit PollingThread(std::function<void()> step)
        : step_(std::move(step)), thread_([this] { run(); }) {}
    ~PollingThread() {
        stop_.store(true);
        wake_.notify_all();
        thread_.join();
    }
    PollingThread(const PollingThread&) = delete;
    PollingThread& operator=(const PollingThread&) = delete;

  private:
    void run() {
        while (!stop_.load()) {
            step_();
            std::unique_lock lock(wake_mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(1), [&] { return stop_.load(); });
        }
    }
    std::function<void()> step_;
    std::atomic<bool> stop_{false};
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    std::thread thread_; // last: starts once the rest is made
};

} // namespace kit
