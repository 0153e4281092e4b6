// output_file.cpp: outputs written beside their name and renamed onto it.
#include "kit/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace fs = std::filesystem;

// A name that is no link comes back as it stands. When a link cannot be read, the last name
// reached is returned.
fs::path through_links(const fs::path& path) {
    fs::path at = path;
    std::error_code ec;
    for (int i = 0; i < 40 && fs::is_symlink(fs::symlink_status(at, ec)); i++) {
        const fs::path to = fs::read_symlink(at, ec);
        if (ec)
            break;
        // A relative link counts from the directory holding it, not the working directory: /a/out
        // pointing to b/real leads to /a/b/real.
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return at;
}

namespace {

constexpr int kSlots = 16;
constexpr std::size_t kPathBytes = 4096;

// Written before `used` is set, and read by the handler only when set.
char paths[kSlots][kPathBytes];
std::atomic<bool> used[kSlots];
std::atomic<bool> claimed[kSlots];

} // namespace

RemovedOnSignal::RemovedOnSignal(const fs::path& path) {
    const std::string text = path.string();
    if (text.empty() || text.size() >= kPathBytes)
        return;
    for (int i = 0; i < kSlots; i++) {
        // The exchange lets one thread win a slot, so no two write the same path buffer.
        if (claimed[i].exchange(true))
            continue;
        std::memcpy(paths[i], text.c_str(), text.size() + 1);
        used[i].store(true);
        slot_ = i;
        return;
    }
}

RemovedOnSignal::~RemovedOnSignal() {
    if (slot_ < 0)
        return;
    // used goes first: once claimed is false another thread may take the slot and set used, and a
    // late store here would unregister its file.
    used[slot_].store(false);
    claimed[slot_].store(false);
}

void remove_registered_files() {
    for (int i = 0; i < kSlots; i++)
        if (used[i].load())
            unlink(paths[i]); // async-signal-safe
}

bool OutputFile::open(const fs::path& path) {
    abandon();
    target_ = through_links(path);
    partial_ = target_;
    partial_ += ".partial";
    guard_.emplace(partial_); // before it exists: a signal never misses it
    fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        guard_.reset();
        return false;
    }
    struct stat kept {};
    // fchmod is not cut by the umask, unlike the mode given to open; the mask drops the file-type
    // bits.
    if (stat(target_.c_str(), &kept) == 0 && S_ISREG(kept.st_mode))
        fchmod(fd_, kept.st_mode & 07777);
    size_ = 0;
    return true;
}

bool OutputFile::append(const void* data, std::size_t size) {
    return write_at(data, size, size_);
}

bool OutputFile::write_at(const void* data, std::size_t size, uint64_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero sets no errno, so one is given here for the caller to read.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
        // Rewriting 44 bytes at offset 0 of a 1000-byte file leaves size_ at 1000, so append still
        // goes on at the end.
        size_ = std::max(size_, offset);
    }
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // Closed before the rename, since close can still report a failed write; the target is then
    // left untouched.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!closed || std::rename(partial_.c_str(), target_.c_str()) != 0) {
        const int saved = errno;
        unlink(partial_.c_str());
        guard_.reset();
        errno = saved;
        return false;
    }
    guard_.reset();
    return true;
}

void OutputFile::abandon() {
    if (fd_ < 0)
        return;
    const int saved = errno; // the reason of the failure that led here stays readable
    ::close(fd_);
    fd_ = -1;
    unlink(partial_.c_str());
    guard_.reset();
    errno = saved;
}

} // namespace kit
