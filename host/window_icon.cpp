// window_icon.cpp: the window's icon from the show's logo.
#include "host/window_icon.h"

#include <SDL.h>
#include <png.h>
#include <system_error>
#include <vector>

#include "host/paths.h"

namespace host {

namespace fs = std::filesystem;

// `exe` is a folder: from /opt/x/bin the first candidate is
// /opt/x/share/icons/hicolor/64x64/apps/afterglow.png, its ".." folded away on return. An empty
// path means no icon was found.
fs::path window_icon_file(const fs::path& exe) {
    if (exe.empty())
        return {};
    // With an error code, a path that can't be examined counts as absent instead of throwing.
    std::error_code ec;
    for (const fs::path& file :
         {exe / ".." / "share" / "icons" / "hicolor" / "64x64" / "apps" / "afterglow.png",
          exe / "share" / "icons" / "64x64" / "afterglow.png"})
        if (fs::is_regular_file(file, ec))
            return file.lexically_normal();
    return {};
}

// The caller frees the surface; null when any step fails.
SDL_Surface* load_icon(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return nullptr;
    // Set before the read finishes, so that libpng converts to four bytes a pixel, in RGBA32's
    // byte order on any endianness.
    image.format = PNG_FORMAT_RGBA;
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(image.width),
                                       static_cast<int>(image.height), 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        png_image_free(&image);
        return nullptr;
    }
    // The stride counts components, here one byte each, so SDL's pitch in bytes fits.
    if (!png_image_finish_read(&image, nullptr, surface->pixels, surface->pitch, nullptr)) {
        png_image_free(&image);
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}

void set_window_icon(SDL_Window* window) {
    const fs::path file = window_icon_file(executable_folder());
    if (file.empty())
        return;
    if (SDL_Surface* icon = load_icon(file)) {
        SDL_SetWindowIcon(window, icon); // SDL keeps its own copy
        SDL_FreeSurface(icon);
    }
}

} // namespace host
