// music_test.cpp: the module as it sounds through libxmp: an arrangement
// whose level follows its sections, mastered with headroom and no offset.
#include <gtest/gtest.h>

#include <initializer_list>

#include "datagen/datagen.h"
#include "tests/datagen/module_pass.h"

namespace {

using datagen_test::Pass;

const Pass& song() {
    static const Pass pass = datagen_test::play_with_libxmp(datagen::make_module());
    return pass;
}

// The mean level of some orders, in dB (the mean of their RMS levels).
double level(std::initializer_list<int> orders) {
    double sum = 0.0;
    for (int order : orders)
        sum += song().decibels(order);
    return sum / static_cast<double>(orders.size());
}

TEST(Music, TheQuietSectionsSitWellUnderTheMainDrop) {
    const double drop = level({10, 11, 12, 13});
    struct Case {
        int order;
        double below; // dB under the main drop, at least
        const char* what;
    };
    const Case cases[] = {
        {0, 10.0, "intro, pads alone"},
        {1, 7.0, "intro, filtered hats"},
        {9, 2.5, "first breakdown"},
        {14, 4.5, "breakdown, no drums"},
        {15, 4.5, "breakdown"},
        {16, 4.5, "breakdown with the slow lead"},
        {24, 2.5, "half-time bridge"},
        {25, 2.5, "half-time bridge"},
        {32, 2.5, "outro"},
        {33, 4.5, "outro's end"},
    };
    for (const Case& c : cases)
        EXPECT_LE(song().decibels(c.order), drop - c.below)
            << "order " << c.order << ": " << c.what;
}

TEST(Music, EveryDropIsFullerThanTheOneBeforeAndTheLastIsTheLoudest) {
    EXPECT_LT(level({5, 6, 7, 8}), level({10, 11, 12, 13}));
    EXPECT_LT(level({10, 11, 12, 13}), level({18, 19, 20, 21, 22, 23}));
    EXPECT_LT(level({18, 19, 20, 21, 22, 23}), level({28, 29, 30, 31}));
    const double quietest_last = std::min({level({28}), level({29}), level({30}), level({31})});
    for (int order = 0; order < 28; ++order)
        EXPECT_LT(song().decibels(order), quietest_last) << "order " << order;
}

TEST(Music, TheIntroAndBuildsRiseAndTheOutroWindsDown) {
    const int rising[][3] = {{0, 1, 2}, {1, 2, 3}, {3, 4, 5}, {16, 17, 18}, {26, 27, 28}};
    for (const auto& r : rising) {
        EXPECT_LT(song().decibels(r[0]), song().decibels(r[1]))
            << "orders " << r[0] << ", " << r[1];
        EXPECT_LT(song().decibels(r[1]), song().decibels(r[2]))
            << "orders " << r[1] << ", " << r[2];
    }
    EXPECT_GT(song().decibels(31), song().decibels(32));
    EXPECT_GT(song().decibels(32), song().decibels(33));
}

// A release's headroom: the sample peak at least 1 dB under full scale
// (32768 x 10^(-1/20) = 29205), and no offset in either channel.
TEST(Music, LeavesHeadroomAndNoOffset) {
    EXPECT_GT(song().total, datagen_test::RATE * 120L);
    EXPECT_LT(song().peak, 29205);
    EXPECT_LT(std::abs(song().offset(0)), 0.0001);
    EXPECT_LT(std::abs(song().offset(1)), 0.0001);
}

} // namespace
