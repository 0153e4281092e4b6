// file_service.cpp: opening the show's files by bare name.
#include "machine/file_service.h"

#include <cerrno>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace machine::detail {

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
        FILE* file =
            fmemopen(bytes.empty() ? &none : const_cast<uint8_t*>(bytes.data()), bytes.size(), "r");
        return file;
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
    return file;
}

void FileService::serve(std::string name, std::vector<uint8_t> bytes) {
    served_.insert_or_assign(std::move(name), std::move(bytes));
}

} // namespace machine::detail
