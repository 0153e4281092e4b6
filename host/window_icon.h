// window_icon.h: the window's icon, the show's logo as the build made it
// (afterglow-data icons, from the logo in the data).
#pragma once

#include <filesystem>

struct SDL_Window;
struct SDL_Surface;

namespace host {

// The icon file beside the program at `exe` (its folder): the installed one,
// EXE/../share/icons/hicolor/64x64/apps/afterglow.png, or the build folder's
// EXE/share/icons/64x64/afterglow.png; empty when neither is there.
std::filesystem::path window_icon_file(const std::filesystem::path& exe);

// The PNG at `path` as an RGBA surface (free it with SDL_FreeSurface);
// nullptr when it cannot be read.
SDL_Surface* load_icon(const std::filesystem::path& path);

// Gives `window` the program's icon, when its file is found; a window
// without one still plays, so nothing is said when it is not.
void set_window_icon(SDL_Window* window);

} // namespace host
