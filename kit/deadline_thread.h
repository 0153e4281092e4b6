// deadline_thread.h: the kit's thread in real time. It runs its step, which
// says when it must run again (steady clock ns), and sleeps until then, or
// until its alarm rings early: a device took sound (new syncs may be
// queued), or the show installed its timers. The alarm outlives the threads
// and devices that ring it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace kit {

class Alarm {
  public:
    // Wakes the thread waiting on it, or makes its next wait return at once.
    void ring() {
        {
            std::lock_guard lock(mutex_);
            rung_ = true;
        }
        wake_.notify_all();
    }

  private:
    friend class DeadlineThread;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool rung_ = false, stop_ = false;
};

class DeadlineThread {
  public:
    DeadlineThread(Alarm& alarm, std::function<int64_t()> step)
        : alarm_(alarm), step_(std::move(step)) {
        {
            std::lock_guard lock(alarm_.mutex_);
            alarm_.stop_ = false;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~DeadlineThread() {
        {
            std::lock_guard lock(alarm_.mutex_);
            alarm_.stop_ = true;
        }
        alarm_.wake_.notify_all();
        thread_.join();
    }
    DeadlineThread(const DeadlineThread&) = delete;
    DeadlineThread& operator=(const DeadlineThread&) = delete;

  private:
    void run() {
        std::unique_lock lock(alarm_.mutex_);
        while (!alarm_.stop_) {
            alarm_.rung_ = false;
            lock.unlock();
            const int64_t next = step_();
            lock.lock();
            const std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(next)};
            alarm_.wake_.wait_until(lock, deadline, [&] { return alarm_.stop_ || alarm_.rung_; });
        }
    }
    Alarm& alarm_;
    std::function<int64_t()> step_;
    std::thread thread_;
};

} // namespace kit
