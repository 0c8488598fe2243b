#include "engine/WorkerPool.h"
#include "engine/model/PicturesAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace {

std::atomic<int> decodes{0};

// A 1 x 1 picture whose width is the first byte of what it was decoded from.
DecodedImage counted_decode(std::span<const uint8_t> bytes)
{
    ++decodes;
    DecodedImage image;
    image.pixels = {static_cast<uint8_t*>(std::calloc(4, 1)), &std::free};
    image.width = bytes[0];
    image.height = 1;
    image.file_channels = 4;
    return image;
}

// Holds the pool's one helper inside a task until `gate` opens, so that nothing shared after it
// begins before then.
void hold_the_helper(WorkerPool& pool, std::atomic<bool>& gate)
{
    std::atomic<bool> held{false};
    auto holder = std::make_shared<TaskBatch>(1, [&held, &gate](size_t) {
        held = true;
        while (!gate)
            std::this_thread::yield();
    });
    pool.share(holder, 1);
    // The bound only ends a test that would otherwise hang.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!held && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    ASSERT_TRUE(held);
}

} // namespace

// A picture is taken by its exact bytes, once; one no helper has begun is decoded by the taker.
TEST(PicturesAhead, APictureIsTakenByItsBytesOnce)
{
    WorkerPool pool(1);
    std::atomic<bool> gate{false};
    hold_the_helper(pool, gate);
    decodes = 0;
    PicturesAhead ahead({{1, 7, 7}, {2, 7, 7}}, pool, &counted_decode);
    EXPECT_EQ(ahead.take(std::vector<uint8_t>{2, 7}).pixels, nullptr);
    EXPECT_EQ(ahead.take(std::vector<uint8_t>{3, 7, 7}).pixels, nullptr);
    const DecodedImage second = ahead.take(std::vector<uint8_t>{2, 7, 7});
    ASSERT_NE(second.pixels, nullptr);
    EXPECT_EQ(second.width, 2);
    EXPECT_EQ(ahead.take(std::vector<uint8_t>{2, 7, 7}).pixels, nullptr);
    EXPECT_EQ(ahead.take(std::vector<uint8_t>{1, 7, 7}).width, 1);
    EXPECT_EQ(decodes, 2);
    gate = true;
}

// Letting the pictures go abandons every one no helper has begun: an import that ends, however it
// ends (an exception out of its constructor among the ways), leaves the helpers nothing to decode.
TEST(PicturesAhead, LettingGoAbandonsEveryPictureNoHelperHasBegun)
{
    WorkerPool pool(1);
    std::atomic<bool> gate{false};
    hold_the_helper(pool, gate);
    decodes = 0;
    {
        const PicturesAhead ahead({{1}, {2}, {3}}, pool, &counted_decode);
    }
    gate = true;
    // The pool helps with batches in the order they were shared: once this one has run, the helper
    // is past the pictures.
    std::atomic<bool> after{false};
    pool.share(std::make_shared<TaskBatch>(1, [&after](size_t) { after = true; }), 1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!after && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    ASSERT_TRUE(after);
    EXPECT_EQ(decodes, 0);
}
