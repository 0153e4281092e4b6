// capture.h: PNG images of the display (--capture).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "machine/machine.h"

namespace host {

std::string capture_file_name(uint64_t frame); // "frame-000042.png"

// Creates the folder if needed and checks that files can be written into it;
// throws host::Error with a one-line message when not.
void prepare_output_folder(const std::filesystem::path& folder);

// Writes the image as an 8-bit RGB PNG: into a file beside the target
// (kit/output_file.h: through a symbolic link, removed by an interrupt),
// renamed into place once complete. Throws host::Error with a one-line
// message when it cannot, leaving nothing behind.
void write_png(const std::filesystem::path& path, const machine::Image& image);

} // namespace host
