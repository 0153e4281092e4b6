// keyboard.cpp: the BIOS keyboard buffer.
#include "machine/keyboard.h"

namespace machine::detail {

void KeyBuffer::push(Key key) {
    {
        std::lock_guard lock(mutex_);
        keys_.push_back(key);
    }
    arrived_.notify_all();
}

bool KeyBuffer::waiting() {
    std::lock_guard lock(mutex_);
    return pending_scan_ >= 0 || !keys_.empty();
}

std::optional<int> KeyBuffer::take() {
    std::lock_guard lock(mutex_);
    // The second half of an extended key goes out before any queued key, so the pair is never
    // split.
    if (pending_scan_ >= 0) {
        int code = pending_scan_;
        pending_scan_ = -1;
        return code;
    }
    if (keys_.empty())
        return std::nullopt;
    Key key = keys_.front();
    keys_.pop_front();
    if (!key.extended)
        return key.code;
    // An extended key with code 72 reads as 0 now and as 72 on the next call.
    pending_scan_ = key.code;
    return 0;
}

KeyBuffer::Saved KeyBuffer::save() const {
    std::lock_guard lock(mutex_);
    return Saved{keys_, pending_scan_};
}

void KeyBuffer::restore(Saved saved) {
    {
        std::lock_guard lock(mutex_);
        keys_ = std::move(saved.keys);
        pending_scan_ = saved.pending_scan;
    }
    // The restored state may hold keys, so a waiting reader has to look again.
    arrived_.notify_all();
}

int KeyBuffer::wait_and_take() {
    {
        std::unique_lock lock(mutex_);
        // The inner scope releases the mutex before take(), which locks it itself and would
        // otherwise deadlock.
        arrived_.wait(lock, [&] { return pending_scan_ >= 0 || !keys_.empty(); });
    }
    return *take(); // only this thread takes keys, so the key is still there
}

} // namespace machine::detail
