// module.cpp: loading a module: the file read through the machine, its layout
// checked, its syncs silenced in the copy the player gets.
#include "kit/module.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "kit/errors.h"
#include "machine/machine.h"

KitModule::~KitModule() {
    if (player) {
        xmp_release_module(player);
        xmp_free_context(player);
    }
}

namespace kit {
namespace {

int read_error_code(XmReadError error) {
    switch (error) {
    case XmReadError::None:
        return kOk;
    case XmReadError::NotXm:
        return kErrNotXm;
    case XmReadError::Unsupported:
        return kErrUnsupported;
    case XmReadError::Truncated:
        return kErrTruncated;
    case XmReadError::BadHeader:
    case XmReadError::BadPattern:
        break;
    }
    return kErrCorrupt;
}

// The whole file; an error code when it cannot be read.
int read_file(machine::Machine& machine, const std::string& name, std::vector<uint8_t>& bytes) {
    errno = 0;
    FILE* file = machine.open_file(name.c_str(), "rb");
    if (!file)
        return errno == ENOENT || errno == 0 ? kErrFileMissing : kErrFileUnreadable;
    bool read_ok = true;
    uint8_t chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk) {
            read_ok = !std::ferror(file);
            break;
        }
    }
    std::fclose(file);
    if (!read_ok)
        return kErrFileUnreadable;
    return bytes.empty() ? kErrFileEmpty : kOk;
}

} // namespace

int load_module(machine::Machine& machine, const std::string& name, std::unique_ptr<KitModule>& out,
                int map_rate) {
    std::vector<uint8_t> bytes;
    if (const int error = read_file(machine, name, bytes); error != kOk)
        return error;
    auto module = std::make_unique<KitModule>();
    module->name = name;
    if (const int error =
            read_error_code(read_xm_layout(bytes.data(), bytes.size(), module->layout));
        error != kOk)
        return error;
    silence_syncs(bytes, module->layout);
    module->player = xmp_create_context();
    if (!module->player)
        return kErrOutOfMemory;
    if (xmp_load_module_from_memory(module->player, bytes.data(),
                                    static_cast<long>(bytes.size())) != 0) {
        xmp_free_context(module->player);
        module->player = nullptr;
        return kErrPlayer;
    }
    // The player scans the song on loading; its first sequence is the pass
    // from the first order on.
    xmp_module_info info{};
    xmp_get_module_info(module->player, &info);
    if (info.num_sequences > 0 && info.seq_data && info.seq_data[0].duration > 0)
        module->pass_ms = static_cast<uint64_t>(info.seq_data[0].duration);
    if (map_rate > 0)
        module->map = std::make_shared<const MusicMap>(
            map_music(*module, bytes.data(), static_cast<long>(bytes.size()), map_rate));
    out = std::move(module);
    return kOk;
}

} // namespace kit
