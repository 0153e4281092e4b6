// sdl_keys.cpp: SDL keyboard events to emulated keys.
#include "host/sdl_keys.h"

namespace host {

// Sorts SDL keyboard input into keys for the emulated machine and actions for the host, with Alt
// as the dividing line. Without Alt, keys that give no text are mapped at the press, while
// printable characters come only from the text event, so a letter is not delivered twice.
// KeyRouter links the two events: its key_down must see a press before text handles what that
// press produced.
std::optional<machine::Key> key_from_keydown(SDL_Keycode sym, uint16_t mod) {
    if (mod & KMOD_ALT)
        return std::nullopt;
    switch (sym) {
    case SDLK_ESCAPE:
        return machine::Key{27, false};
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return machine::Key{13, false};
    case SDLK_BACKSPACE:
        return machine::Key{8, false};
    case SDLK_TAB:
        return machine::Key{9, false};
    case SDLK_UP:
        // The flag keeps Up apart from the letter H, which keys_from_text gives as 0x48 with
        // false.
        return machine::Key{0x48, true};
    case SDLK_DOWN:
        return machine::Key{0x50, true};
    case SDLK_LEFT:
        return machine::Key{0x4B, true};
    case SDLK_RIGHT:
        return machine::Key{0x4D, true};
    case SDLK_HOME:
        return machine::Key{0x47, true};
    case SDLK_END:
        return machine::Key{0x4F, true};
    case SDLK_PAGEUP:
        return machine::Key{0x49, true};
    case SDLK_PAGEDOWN:
        return machine::Key{0x51, true};
    case SDLK_INSERT:
        return machine::Key{0x52, true};
    case SDLK_DELETE:
        return machine::Key{0x53, true};
    // F11 and F12 need their own cases: the F1 to F10 formula below would give F11 0x45, not 0x85.
    case SDLK_F11:
        return machine::Key{0x85, true};
    case SDLK_F12:
        return machine::Key{0x86, true};
    default:
        break;
    }
    // SDL numbers F1 to F10 consecutively, so F10 becomes 0x3B + 9 = 0x44.
    if (sym >= SDLK_F1 && sym <= SDLK_F10)
        return machine::Key{static_cast<uint8_t>(0x3B + (sym - SDLK_F1)), true};
    return std::nullopt;
}

std::vector<machine::Key> keys_from_text(std::string_view utf8) {
    std::vector<machine::Key> keys;
    for (char c : utf8) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Bytes of a multi-byte UTF-8 character are all 0x80 or above, so é (0xC3 0xA9) gives no
        // key instead of two wrong ones.
        if (byte >= 0x20 && byte <= 0x7E)
            keys.push_back(machine::Key{byte, false});
    }
    return keys;
}

std::vector<machine::Key> KeyRouter::text(std::string_view utf8) const {
    if (host_text_)
        return {};
    return keys_from_text(utf8);
}

bool is_fullscreen_toggle(SDL_Keycode sym, uint16_t mod) {
    return (mod & KMOD_ALT) && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER);
}

std::optional<HostAction> host_action(SDL_Keycode sym, uint16_t mod) {
    if (!(mod & KMOD_ALT))
        return std::nullopt;
    // key_from_keydown gives nothing for these, as they arrive as text. Their SDL keycodes are
    // their ASCII values, so the cast to a byte loses nothing.
    if ((sym >= SDLK_a && sym <= SDLK_z) || sym == SDLK_PERIOD || sym == SDLK_COMMA ||
        sym == SDLK_LEFTBRACKET || sym == SDLK_RIGHTBRACKET)
        return host_action(machine::Key{static_cast<uint8_t>(sym), false});
    // KMOD_NONE stands in for the real modifiers, since key_from_keydown refuses any key held with
    // Alt.
    if (const std::optional<machine::Key> key = key_from_keydown(sym, KMOD_NONE))
        return host_action(*key);
    return std::nullopt;
}

bool is_screenshot_key(SDL_Keycode sym, uint16_t mod) {
    return (mod & KMOD_ALT) && sym == SDLK_s;
}

} // namespace host
