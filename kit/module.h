// module.h: a module the kit has loaded: the file's layout with its syncs,
// and a player context holding the copy in which every sync cell is silent.
#pragma once

#include <xmp.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kit/music_map.h"
#include "kit/sync_reader.h"

namespace machine {
class Machine;
}

struct KitModule {
    std::string name;
    kit::XmLayout layout;
    xmp_context player = nullptr;
    uint64_t pass_ms = 0; // one pass through the order list; 0 when the player cannot say
    std::shared_ptr<const kit::MusicMap> map; // its first pass's times, when asked for
    // The kit's count of loads at its own: tells it from one loaded at its
    // address after it was freed.
    uint64_t serial = 0;
    KitModule() = default;
    KitModule(const KitModule&) = delete;
    KitModule& operator=(const KitModule&) = delete;
    ~KitModule();
};

namespace kit {

// Reads `name` through the machine's file layer and hands the player its
// copy. An error code of errors.h (kOk with `out` set on success); a file
// error names the file. With `map_rate`, the module's first pass played at
// that rate is mapped too (for a window's timeline).
int load_module(machine::Machine& machine, const std::string& name, std::unique_ptr<KitModule>& out,
                int map_rate = 0);

} // namespace kit
