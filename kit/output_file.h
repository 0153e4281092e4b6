// output_file.h: an output that is either whole under its name or not there:
// written beside the file its name leads to (through symbolic links) and
// renamed onto it once complete. Until then the file beside is removed when
// the writer gives up, and by a signal the host catches (it calls
// remove_registered_files from its handler). A kill that cannot be caught
// leaves only the file beside, never a half-written one under the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kit {

// The file `path` leads to: its symbolic links followed (40 at most), up to
// the first name that is not one (which need not exist yet).
std::filesystem::path through_links(const std::filesystem::path& path);

// While it lives, `path` is removed by remove_registered_files(). 16 at a
// time (a run writes a few outputs at once); beyond them, or for a path longer
// than 4095 bytes, nothing is registered.
class RemovedOnSignal {
  public:
    explicit RemovedOnSignal(const std::filesystem::path& path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

  private:
    int slot_ = -1;
};

// Removes every registered file; async-signal-safe, for a signal handler.
void remove_registered_files();

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile() { abandon(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file beside `path`'s target (TARGET.partial), with the
    // permissions of the target when it exists. False, errno set, when not.
    bool open(const std::filesystem::path& path);
    bool is_open() const { return fd_ >= 0; }
    // Appends all `size` bytes; false, errno set, when the file took fewer
    // (size() counts those it took).
    bool append(const void* data, std::size_t size);
    // Writes over bytes already written (a header fixed up at the end).
    bool write_at(const void* data, std::size_t size, uint64_t offset);
    uint64_t size() const { return size_; }
    // Closes it and renames it onto the target. False, errno set, when it
    // cannot: then nothing of it is left.
    bool commit();
    // Closes and removes the file beside, if still open.
    void abandon();
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& partial() const { return partial_; }

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::filesystem::path target_, partial_;
    std::optional<RemovedOnSignal> guard_;
};

} // namespace kit
