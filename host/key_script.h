// key_script.h: key scripts (--keys): keys typed ahead at start, or arriving at a
// given frame boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace host {

// One key of a script; frame 0 means typed ahead, before the show starts.
struct ScriptedKey {
    uint64_t frame = 0;
    machine::Key key;
    bool operator==(const ScriptedKey& other) const {
        return frame == other.frame && key.code == other.key.code &&
               key.extended == other.key.extended;
    }
};

// Parses one KEY: a single character, or one of esc, enter, space, tab,
// backspace, comma, up, down, left, right, home, end, pgup, pgdn, ins, del,
// f1 to f12.
std::optional<machine::Key> parse_key_name(std::string_view name);

// The name parse_key_name takes for `key`; nullopt for a key it has none for.
std::optional<std::string> key_name(const machine::Key& key);

// The script of these keys, as --keys takes it ("5:a,300:space"); keys
// without a name are left out.
std::string format_key_script(const std::vector<ScriptedKey>& keys);

// The keys of a script in the order they arrive.
class KeyScript {
  public:
    // Parses a comma-separated list of KEY and FRAME:KEY items; on failure
    // returns nullopt and sets error to one line naming the bad item.
    static KeyScript parse(std::string_view list); // throws host::Error with a one-line message

    std::vector<machine::Key> typed_ahead() const;
    // The keys due at frame boundary `frame`, in script order; each key is
    // handed out once, so frames must be asked for in increasing order.
    std::vector<machine::Key> take_due(uint64_t frame);
    // True when some key is still to arrive after `frame`.
    bool has_keys_after(uint64_t frame) const;
    const std::vector<ScriptedKey>& keys() const { return keys_; }

  private:
    std::vector<ScriptedKey> keys_; // typed-ahead first, then by frame (stable)
    std::size_t next_ = 0;          // first timed key not yet handed out
};

} // namespace host
