// fixture.h: what the second act's object tests share: 32-bit surfaces laid
// over test-owned memory, and a machine bound to a fresh data folder for the
// loaders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/pc_host.h"
#include "video/surface.h"

// A contiguous 32-bit picture owned by the test, with its FRAMEBUFFER.
struct TestSurface {
    std::vector<uint32_t> pixels;
    FRAMEBUFFER fb{};

    TestSurface(int width, int height, uint32_t fill = 0)
        : pixels(static_cast<size_t>(width) * height, fill) {
        fb.data32 = pixels.data();
        fb.data16 = reinterpret_cast<uint16_t*>(pixels.data());
        fb.data8 = reinterpret_cast<uint8_t*>(pixels.data());
        for (int y = 0; y < height; y++)
            fb.rows[y] = reinterpret_cast<uint8_t*>(pixels.data() + static_cast<size_t>(y) * width);
        fb.XRES = width;
        fb.YRES = height;
        fb.mode = PIXEL_32BPP;
        fb.size = width * height * 4;
    }
    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * fb.XRES + x]; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * fb.XRES + x]; }
};

// A machine whose current directory is a fresh temporary folder, bound as
// the show's PC for the life of the fixture.
class BoundMachine {
  public:
    BoundMachine() {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("act2-objects-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        machine::Machine::Config config;
        config.data_dir = dir_;
        machine_ = std::make_unique<machine::Machine>(config);
        pc_bind(machine_.get());
    }
    ~BoundMachine() {
        pc_bind(nullptr);
        machine_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    BoundMachine(const BoundMachine&) = delete;
    BoundMachine& operator=(const BoundMachine&) = delete;

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

  private:
    std::filesystem::path dir_;
    std::unique_ptr<machine::Machine> machine_;
};
