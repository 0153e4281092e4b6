// device_virtual.cpp: the headless run's output device.
#include "kit/device_virtual.h"

namespace kit {

void VirtualDevice::render(std::size_t frames) {
    std::vector<int16_t> block(2 * frames);
    player_.take_frames(block.data(), frames);
    if (out_.wav)
        out_.wav->append(block.data(), block.size());
    out_.samples.insert(out_.samples.end(), block.begin(), block.end());
}

} // namespace kit
