// snapshot_test.cpp: the show's fiber kept and brought back in place, and
// memory kept in shared pages.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "host/paged_bytes.h"
#include "host/show_fiber.h"

namespace host {
namespace {

// A body whose state lives on its own stack: a running sum and a deep
// frame, each step reported and parked.
struct Steps {
    std::vector<long> seen;
    ShowFiber* fiber = nullptr;
};

long deep(Steps& steps, int depth, long sum) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth > 0) // not a tail call: each frame stays on the stack
        return deep(steps, depth - 1, sum + pad[0]) - pad[0];
    for (int i = 0; i < 10; ++i) {
        sum = sum * 3 + i;
        steps.seen.push_back(sum);
        steps.fiber->park();
    }
    return sum;
}

TEST(ShowFiber, GoesOnFromAKeptImageWithItsStackAsItWas) {
    if (!ShowFiber::supported())
        GTEST_SKIP() << "no fiber in this build";
    Steps steps;
    long result = 0;
    ShowFiber fiber([&] { result = deep(steps, 20, 0); });
    steps.fiber = &fiber;
    ShowFiber::Image image;
    int parks = 0;
    while (fiber.run())
        if (++parks == 4)
            fiber.save(image);
    const std::vector<long> straight = steps.seen;
    const long straight_result = result;
    ASSERT_EQ(straight.size(), 10u);
    EXPECT_GT(image.bytes(), 20u * 512);

    // Back to the fourth park, twice: each time the same steps follow.
    for (int again = 0; again < 2; ++again) {
        steps.seen.clear();
        result = 0;
        fiber.restore(image);
        while (fiber.run()) {
        }
        EXPECT_EQ(steps.seen, std::vector<long>(straight.begin() + 4, straight.end()));
        EXPECT_EQ(result, straight_result);
    }
}

TEST(ShowFiber, WhatTheBodyThrowsComesOutOfRun) {
    if (!ShowFiber::supported())
        GTEST_SKIP() << "no fiber in this build";
    ShowFiber fiber([] { throw std::runtime_error("the show failed"); });
    EXPECT_THROW(fiber.run(), std::runtime_error);
    EXPECT_FALSE(fiber.run());
}

TEST(PagedBytes, SharesTheUnchangedPagesAndPutsEveryByteBack) {
    std::vector<unsigned char> memory(3 * PagedBytes::kPageBytes + 100, 7);
    PagedBytes first;
    first.keep(memory.data(), memory.size(), nullptr);
    EXPECT_EQ(first.own_bytes(), memory.size());
    memory[PagedBytes::kPageBytes + 5] = 9; // the second page
    memory[memory.size() - 1] = 1;          // the short last one
    PagedBytes second;
    second.keep(memory.data(), memory.size(), &first);
    EXPECT_EQ(second.own_bytes(), PagedBytes::kPageBytes + 100);
    const std::vector<unsigned char> kept = memory;
    std::fill(memory.begin(), memory.end(), 0);
    second.put_back(memory.data());
    EXPECT_EQ(memory, kept);
    first.put_back(memory.data());
    EXPECT_EQ(memory[PagedBytes::kPageBytes + 5], 7);
    EXPECT_EQ(memory.back(), 7);
}

} // namespace
} // namespace host
