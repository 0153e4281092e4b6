// Tests of key scripts.
#include <gtest/gtest.h>

#include "host/key_script.h"
#include "tests/host/failure.h"

namespace {

using host_test::failure;

using machine::Key;

// Both fields have to agree: code 0x48 is the letter 'H' when extended is false and the up arrow
// when it is true.
bool same(const Key& a, const Key& b) {
    return a.code == b.code && a.extended == b.extended;
}

struct NameCase {
    const char* name;
    Key key;
};

class KeyNames : public testing::TestWithParam<NameCase> {};

// The ASSERT stops the test when the name is refused, because the two checks after it dereference
// the optional.
TEST_P(KeyNames, MapToBiosCodes) {
    std::optional<Key> key = host::parse_key_name(GetParam().name);
    ASSERT_TRUE(key) << GetParam().name;
    EXPECT_EQ(key->code, GetParam().key.code) << GetParam().name;
    EXPECT_EQ(key->extended, GetParam().key.extended) << GetParam().name;
}

// "esc" and "ESC" give one key, so a named key ignores case, while "a" and "A" keep their own
// codes. The comma goes by name because a bare one separates items in a script. Function keys are
// not one run of codes: f10 is 0x44 but f11 is 0x85.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyNames,
    testing::Values(NameCase{"esc", {27, false}}, NameCase{"ESC", {27, false}},
                    NameCase{"enter", {13, false}}, NameCase{"space", {32, false}},
                    NameCase{"a", {'a', false}}, NameCase{"A", {'A', false}},
                    NameCase{"7", {'7', false}}, NameCase{":", {':', false}},
                    NameCase{"comma", {',', false}}, NameCase{"up", {0x48, true}},
                    NameCase{"down", {0x50, true}}, NameCase{"left", {0x4B, true}},
                    NameCase{"right", {0x4D, true}}, NameCase{"f1", {0x3B, true}},
                    NameCase{"f10", {0x44, true}}, NameCase{"f11", {0x85, true}},
                    NameCase{"f12", {0x86, true}}));

// A name has to match as a whole: "up1" fails although it begins with "up". A control character
// and a two-byte UTF-8 character are refused as single keys too.
TEST(KeyNames, Unknown) {
    for (const char* name : {"", "f13", "f0", "escape", "\x01", "\xc3\xa9", "up1"})
        EXPECT_FALSE(host::parse_key_name(name)) << name;
}

TEST(KeyScript, TypedAheadAndTimedKeys) {
    // Items without a frame are typed ahead and keep their order, here a then enter, even with
    // timed items between them.
    std::optional<host::KeyScript> script = host::KeyScript::parse("a,9:up,3:esc,enter,3:b");
    std::vector<Key> typed = script->typed_ahead();
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_TRUE(same(typed[0], Key{'a', false}));
    EXPECT_TRUE(same(typed[1], Key{13, false}));

    EXPECT_TRUE(script->has_keys_after(0));
    EXPECT_TRUE(script->take_due(1).empty());
    EXPECT_TRUE(script->take_due(2).empty());
    std::vector<Key> at3 = script->take_due(3);
    ASSERT_EQ(at3.size(), 2u); // same frame: in script order
    EXPECT_TRUE(same(at3[0], Key{27, false}));
    EXPECT_TRUE(same(at3[1], Key{'b', false}));
    EXPECT_TRUE(script->take_due(3).empty()); // each key is handed out once
    EXPECT_TRUE(script->has_keys_after(3));
    EXPECT_TRUE(script->has_keys_after(8));
    // The bound is strict: the key at 9 is not after 9, even though it has not been taken yet.
    EXPECT_FALSE(script->has_keys_after(9));
    std::vector<Key> at9 = script->take_due(9);
    ASSERT_EQ(at9.size(), 1u);
    EXPECT_TRUE(same(at9[0], Key{0x48, true}));
    EXPECT_FALSE(script->has_keys_after(9));
}

TEST(KeyScript, SkippedFramesStillHandTheirKeysOver) {
    std::optional<host::KeyScript> script = host::KeyScript::parse("2:x,4:y");
    // take_due hands over the keys of earlier frames as well, so a jump straight to 10 loses
    // neither the key of 2 nor that of 4.
    EXPECT_EQ(script->take_due(10).size(), 2u);
}

TEST(KeyScript, ColonAsKeyAndFrameOfColon) {
    // The comma splits this into ":" and "5::". A lone colon is a key with frame 0, which means
    // typed ahead; in "5::" the first colon ends the frame number and the second is the key.
    std::optional<host::KeyScript> script = host::KeyScript::parse(":,5::");
    ASSERT_EQ(script->keys().size(), 2u);
    EXPECT_EQ(script->keys()[0], (host::ScriptedKey{0, {':', false}}));
    EXPECT_EQ(script->keys()[1], (host::ScriptedKey{5, {':', false}}));
}

// A seek hands the keys typed so far to the next run as a script: it reads
// back as the same keys at the same boundaries.
TEST(KeyScript, FormattedKeysParseBack) {
    // The lists include keys that are also separators: a comma has to be written back by name, or
    // the second parse would split there.
    for (const char* list : {"a,5:b,300:space,301:comma,302:esc,400:up,400:f12",
                             "7:comma,8::", "1:enter,2:tab,3:backspace,4:del"}) {
        const host::KeyScript script = host::KeyScript::parse(list);
        const host::KeyScript again =
            host::KeyScript::parse(host::format_key_script(script.keys()));
        EXPECT_EQ(again.keys(), script.keys()) << list;
    }
    // A key without a name cannot be written in a script, so formatting drops it and keeps the
    // rest: of the keys at 9 and 10 only "10:x" remains.
    EXPECT_EQ(host::key_name({0x01, true}), std::nullopt);
    EXPECT_EQ(host::format_key_script({{9, {0x01, true}}, {10, {'x', false}}}), "10:x");
}

TEST(KeyScript, MalformedListsNameTheItem) {
    // "0:a" is refused although typed-ahead keys are stored with frame 0, and the twenty-digit
    // frame is too large for 64 bits.
    for (const char* list :
         {"", ",", "a,", "a,,b", "0:a", "3:nope", "nope", "99999999999999999999:a"}) {
        // failure() gives "" when nothing is thrown, so a list that parses after all shows up as
        // an empty error.
        const std::string error = failure([&] { host::KeyScript::parse(list); });
        EXPECT_NE(error, "") << list;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

} // namespace
