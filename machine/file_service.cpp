// file_service.cpp: opening the show's files by bare name.
#include "machine/file_service.h"

#include <cerrno>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace machine::detail {

namespace {

// A file as the show holds it: the stream opened, read through a stream of
// our own whose fclose lets the service know.
struct OpenFile {
    FILE* file;
    std::shared_ptr<std::atomic<int>> open;
};

ssize_t read_file(void* cookie, char* buffer, size_t size) {
    FILE* file = static_cast<OpenFile*>(cookie)->file;
    const size_t got = std::fread(buffer, 1, size, file);
    return got == 0 && std::ferror(file) ? -1 : ssize_t(got);
}

template <class Offset> int seek_file(void* cookie, Offset* offset, int whence) {
    FILE* file = static_cast<OpenFile*>(cookie)->file;
    if (fseeko(file, off_t(*offset), whence) != 0)
        return -1;
    const off_t at = ftello(file);
    if (at < 0)
        return -1;
    *offset = Offset(at);
    return 0;
}

int close_file(void* cookie) {
    std::unique_ptr<OpenFile> open(static_cast<OpenFile*>(cookie));
    open->open->fetch_sub(1);
    return std::fclose(open->file);
}

FILE* counted(FILE* file, const std::shared_ptr<std::atomic<int>>& open) {
    if (!file)
        return nullptr;
    cookie_io_functions_t functions{};
    functions.read = read_file;
    functions.seek = seek_file;
    functions.close = close_file;
    auto cookie = std::make_unique<OpenFile>(OpenFile{file, open});
    FILE* counted = fopencookie(cookie.get(), "r", functions);
    if (!counted) {
        std::fclose(file);
        errno = ENOMEM;
        return nullptr;
    }
    cookie.release();
    open->fetch_add(1);
    return counted;
}

} // namespace

FILE* FileService::open(const char* name, const char* mode) {
    errno = ENOENT;
    if (!name || !mode)
        return nullptr;
    std::string_view bare(name);
    if (bare.empty() || bare == "." || bare == ".." ||
        bare.find_first_of("/\\") != std::string_view::npos)
        return nullptr;
    // Only reading: the show writes no file, and a served file has no room to grow.
    if (std::string_view(mode).find_first_of("wa+") != std::string_view::npos) {
        errno = EACCES;
        return nullptr;
    }
    if (auto served = served_.find(bare); served != served_.end()) {
        const std::vector<uint8_t>& bytes = served->second;
        static uint8_t none = 0; // an empty file still needs a buffer to stand on
        return counted(
            fmemopen(bytes.empty() ? &none : const_cast<uint8_t*>(bytes.data()), bytes.size(), "r"),
            open_);
    }
    // A DOS machine opens files only: a folder, a device or a pipe named like
    // a data file is not there. Checked before the open (a pipe would block
    // it) and again on what was opened.
    std::filesystem::path path = data_dir_ / std::string(bare);
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return nullptr;
    if (!std::filesystem::is_regular_file(path, error)) {
        errno = EISDIR;
        return nullptr;
    }
    FILE* file = std::fopen(path.c_str(), mode);
    if (!file)
        return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return counted(file, open_);
}

void FileService::serve(std::string name, std::vector<uint8_t> bytes) {
    served_.insert_or_assign(std::move(name), std::move(bytes));
}

} // namespace machine::detail
