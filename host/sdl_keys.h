// sdl_keys.h: SDL keyboard events to the keys of the emulated keyboard.
#pragma once

#include <SDL_keycode.h>
#include <optional>
#include <string_view>
#include <vector>

#include "host/run.h"
#include "machine/machine.h"

namespace host {

// A key press that gives no text (Esc, Enter, arrows, function keys, ...);
// nullopt for keys that arrive as text, and for every key held with Alt
// (host keys never reach the show).
std::optional<machine::Key> key_from_keydown(SDL_Keycode sym, uint16_t mod);

// The printable ASCII characters of a text input event.
std::vector<machine::Key> keys_from_text(std::string_view utf8);

// Whose the keyboard's events are, decided at the key press: a key that
// went down with Alt held is the host's, and so is the text it gives, even
// when Alt is up again by the time the text is handled. Host thread.
class KeyRouter {
  public:
    // At each key press, with the modifiers it went down with.
    void key_down(uint16_t mod) { host_text_ = (mod & KMOD_ALT) != 0; }
    // A text input event: the show's keys of it, none when its key press
    // was the host's.
    std::vector<machine::Key> text(std::string_view utf8) const;

  private:
    bool host_text_ = false;
};

// True for Alt+Enter, the fullscreen toggle.
bool is_fullscreen_toggle(SDL_Keycode sym, uint16_t mod);

// True for Alt+S, the screenshot.
bool is_screenshot_key(SDL_Keycode sym, uint16_t mod);

// The host's other keys, held with Alt.
std::optional<HostAction> host_action(SDL_Keycode sym, uint16_t mod);

} // namespace host
