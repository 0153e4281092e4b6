// key_script.cpp: key scripts.
#include "host/key_script.h"

#include "host/error.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace host {

namespace {

// Reads a --keys list into keys, writes keys back as such a list, and hands them out as frames
// pass. `parse` splits the list, resolves each name through parse_key_name, and stores the keys of
// frame 0 first and the others sorted by frame. take_due and has_keys_after depend on that order
// and on the `next_` index, which moves forward only. Both directions use one name table, so a
// name added there can be read and written alike.
struct NamedKey {
    std::string_view name;
    machine::Key key;
};

// The names must be in lower case, because the comparison lowers only the text typed by the user.
// "comma" is needed since a bare comma separates items.
constexpr NamedKey kNamedKeys[] = {
    {"esc", {27, false}},    {"enter", {13, false}},    {"space", {32, false}},
    {"tab", {9, false}},     {"backspace", {8, false}}, {"comma", {',', false}},
    {"up", {0x48, true}},    {"down", {0x50, true}},    {"left", {0x4B, true}},
    {"right", {0x4D, true}}, {"home", {0x47, true}},    {"end", {0x4F, true}},
    {"pgup", {0x49, true}},  {"pgdn", {0x51, true}},    {"ins", {0x52, true}},
    {"del", {0x53, true}},   {"f1", {0x3B, true}},      {"f2", {0x3C, true}},
    {"f3", {0x3D, true}},    {"f4", {0x3E, true}},      {"f5", {0x3F, true}},
    {"f6", {0x40, true}},    {"f7", {0x41, true}},      {"f8", {0x42, true}},
    {"f9", {0x43, true}},    {"f10", {0x44, true}},     {"f11", {0x85, true}},
    {"f12", {0x86, true}},
};

bool equal_lower(std::string_view a, std::string_view b) {
    // The sizes are compared first: this form of std::equal reads as many characters from `b` as
    // `a` has, and would run past the end of a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == y;
           });
}

} // namespace

std::optional<machine::Key> parse_key_name(std::string_view name) {
    // A single character stands for itself with its case kept, so "A" gives 65 and "a" gives 97,
    // while the longer names ignore case. An empty name falls through to the table, matches
    // nothing and gives nullopt.
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        if (c < 0x20 || c > 0x7E)
            return std::nullopt;
        return machine::Key{c, false};
    }
    for (const NamedKey& named : kNamedKeys)
        if (equal_lower(name, named.name))
            return named.key;
    return std::nullopt;
}

std::optional<std::string> key_name(const machine::Key& key) {
    // The table is searched before the printable range so that a space and a comma come out as
    // words; a literal comma would break the list when it is parsed again.
    for (const NamedKey& named : kNamedKeys)
        if (named.key.code == key.code && named.key.extended == key.extended)
            return std::string(named.name);
    if (!key.extended && key.code >= 0x20 && key.code <= 0x7E)
        return std::string(1, static_cast<char>(key.code));
    return std::nullopt;
}

std::string format_key_script(const std::vector<ScriptedKey>& keys) {
    std::string list;
    for (const ScriptedKey& key : keys) {
        std::optional<std::string> name = key_name(key.key);
        if (!name)
            continue;
        // Added only once the key is known to have a name, so a key that is left out leaves no
        // empty item, which `parse` would refuse.
        list += list.empty() ? "" : ",";
        if (key.frame != 0)
            list += std::to_string(key.frame) + ":";
        list += *name;
    }
    return list;
}

KeyScript KeyScript::parse(std::string_view list) {
    KeyScript script;
    std::vector<ScriptedKey> typed, timed;
    std::size_t start = 0;
    // The test is <= so that an empty list, or the end after a trailing comma, still makes one
    // more round: "a," then yields an empty item and is refused.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view item = list.substr(start, end - start);
        start = end + 1;
        if (item.empty())
            throw Error("--keys: empty item in \"" + std::string(list) + "\"");

        ScriptedKey scripted;
        std::string_view name = item;
        std::size_t colon = item.find(':');
        // A colon separates only when there is text on both sides of it, so ":" alone remains the
        // colon key.
        if (colon != std::string_view::npos && colon > 0 && colon + 1 < item.size()) {
            std::string_view digits = item.substr(0, colon);
            if (std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '9'; })) {
                auto [ptr, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), scripted.frame);
                // Frame 0 is refused because 0 marks a key typed ahead; a number too large for 64
                // bits comes back as an error too.
                if (ec != std::errc() || scripted.frame == 0)
                    throw Error("--keys: bad frame number in \"" + std::string(item) + "\"");

                name = item.substr(colon + 1);
            }
        }
        std::optional<machine::Key> key = parse_key_name(name);
        // Reached when the name is not a key: an item such as "5:" gets the more helpful message,
        // provided that only digits stand before the colon.
        if (!key && colon > 0 && colon + 1 == item.size() &&
            item.find_first_not_of("0123456789") == colon)
            throw Error("--keys: no key after the frame in \"" + std::string(item) +
                        "\" (FRAME:KEY)");
        if (!key)
            throw Error("--keys: unknown key \"" + std::string(name) + "\"");

        scripted.key = *key;
        (scripted.frame == 0 ? typed : timed).push_back(scripted);
        if (end == list.size())
            break;
    }
    // The sort is stable, so keys of one frame keep the order in which they were written:
    // "9:b,5:a,9:c" arrives as a, b, c.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.frame < b.frame; });
    script.keys_ = std::move(typed);
    // Set before the timed keys are appended, so it points at the first of them and take_due does
    // not hand out the typed-ahead ones.
    script.next_ = script.keys_.size();
    script.keys_.insert(script.keys_.end(), timed.begin(), timed.end());
    return script;
}

std::vector<machine::Key> KeyScript::typed_ahead() const {
    std::vector<machine::Key> keys;
    for (const ScriptedKey& k : keys_)
        if (k.frame == 0)
            keys.push_back(k.key);
    return keys;
}

std::vector<machine::Key> KeyScript::take_due(uint64_t frame) {
    std::vector<machine::Key> due;
    // Comparing with <= also releases keys whose frame was passed over: with keys at 5 and 7, a
    // first call for frame 8 returns both.
    while (next_ < keys_.size() && keys_[next_].frame <= frame)
        due.push_back(keys_[next_++].key);
    return due;
}

bool KeyScript::has_keys_after(uint64_t frame) const {
    // The keys lie in rising frame order, so looking at the last one is enough.
    return next_ < keys_.size() && keys_.back().frame > frame;
}

} // namespace host
