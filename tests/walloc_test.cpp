/*
 * Tests the fixed-capacity pool WAlloc by reading its count, max_slot and free_list after each
 * create, free and clear. create hands out a WHandle that pairs an element pointer with a
 * generation. get() resolves a handle only while that generation still matches the element's, so
 * handles taken before a free or clear turn null. Slots come from free_list first, last in first
 * out, and otherwise from just above max_slot. Freeing the top slot lowers max_slot by one.
 * LogCapture collects the info and error lines the pool writes for each call.
 */
#include "engine/WAlloc.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Pools are per element type and live for the whole process, so each test takes its own type.
template <int Tag>
struct Probe {
    static constexpr int32_t pool_capacity = 4;
    using Pool = WAlloc<Probe, pool_capacity>;

    // The pool writes these two fields. A slot's generation is 1 on its first create and 2 on its
    // reuse. An element built outside the pool keeps pool_slot -1.
    int32_t generation = 0;
    int32_t pool_slot = -1;
    int value;
    int32_t slot_seen_by_constructor;

    // Records the slot the pool reports as next while this element is being built, so a test can
    // check it against the slot the element finally gets.
    explicit Probe(int value) : value(value), slot_seen_by_constructor(Pool::instance()->peek_next_slot()) {}
};

// Splits captured log text at newlines, dropping the newline characters.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(Pool, ReleasedSlotIsReusedWithNextGeneration)
{
    auto* pool = Probe<1>::Pool::instance();
    WHandle<Probe<1>> first = pool->create(7);
    ASSERT_NE(first.element, nullptr);
    EXPECT_EQ(first.element->pool_slot, 0);
    EXPECT_EQ(first.generation, 1);
    EXPECT_EQ(first.get(), first.element);
    // A handle rebuilt from the bare pointer equals the original, so it takes its generation from
    // the element itself.
    EXPECT_EQ(WHandle<Probe<1>>(first.element), first);

    pool->free(first.element);
    EXPECT_EQ(first.get(), nullptr);

    WHandle<Probe<1>> second = pool->create(8);
    EXPECT_EQ(second.element, first.element);
    EXPECT_EQ(second.element->pool_slot, 0);
    // Slot 0 is reused and its generation moves from 1 to 2, which makes the old handle stale.
    EXPECT_EQ(second.generation, 2);
    EXPECT_EQ(second.element->generation, 2);
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(second.get(), second.element);
    EXPECT_NE(first, second);
    EXPECT_EQ(WHandle<Probe<1>>().get(), nullptr);
}

TEST(Pool, TopDropsByOneAndFreedSlotsAreTakenLastInFirstOut)
{
    using Item = Probe<2>;
    auto* pool = Item::Pool::instance();
    Item* items[3];
    for (Item*& item : items)
        item = pool->create(0).element;

    pool->free(items[1]);
    pool->free(items[2]);
    // Worked trace: slots 0, 1 and 2 are taken. Freeing 1 lists it and max stays 2. Freeing 2, the
    // top, drops max to 1 without reclaiming the listed slot 1.
    EXPECT_EQ(pool->max_slot, 1);
    EXPECT_EQ(pool->free_list, std::vector<int32_t>{1});
    EXPECT_EQ(pool->count, 1);

    // Each constructor sees its own slot, whether it comes from the free list or the top.
    for (int32_t expected : {1, 2}) {
        // The first pass takes slot 1 from free_list and the second takes slot 2 above the top,
        // raising max_slot back to 2.
        Item* item = pool->create(0).element;
        EXPECT_EQ(item->pool_slot, expected);
        EXPECT_EQ(item->slot_seen_by_constructor, expected);
        EXPECT_EQ(pool->slot_of(item), expected);
    }
    EXPECT_EQ(pool->max_slot, 2);
    EXPECT_TRUE(pool->free_list.empty());
    EXPECT_EQ(pool->count, 3);
}

TEST(Pool, FullPoolRefusesCreationWithAnErrorLog)
{
    using Item = Probe<3>;
    auto* pool = Item::Pool::instance();
    std::vector<Item*> items;
    for (int i = 0; i < Item::pool_capacity; ++i)
        items.push_back(pool->create(i).element);

    LogCapture capture;
    WHandle<Item> refused = pool->create(99);
    const std::string log = capture.text();

    // A fifth create in a four-slot pool yields an empty handle and leaves count, max_slot and the
    // existing values untouched.
    EXPECT_EQ(refused, WHandle<Item>());
    EXPECT_EQ(pool->count, 4);
    EXPECT_EQ(pool->max_slot, 3);
    EXPECT_NE(log.find("[error] [WAlloc.h:"), std::string::npos) << log;
    for (int i = 0; i < Item::pool_capacity; ++i)
        EXPECT_EQ(items[i]->value, i);

    // Freeing slot 2 makes room, and the next create takes exactly that slot.
    pool->free(items[2]);
    WHandle<Item> taken = pool->create(5);
    EXPECT_EQ(taken.element, items[2]);
    EXPECT_EQ(taken.get()->value, 5);
}

TEST(Pool, FreeingAnElementNotInUseIsIgnoredWithAnErrorLog)
{
    using Item = Probe<4>;
    auto* pool = Item::Pool::instance();
    Item* a = pool->create(1).element;
    Item* b = pool->create(2).element;
    pool->free(a);

    Item outsider(3);
    LogCapture capture;
    // Each call below is logged as one error line: a second free of a, and a free of an element
    // the pool never made. Neither call changes count, free_list or max_slot.
    pool->free(a);
    pool->free(&outsider);
    const std::string log = capture.text();

    EXPECT_EQ(pool->count, 1);
    EXPECT_EQ(pool->free_list, std::vector<int32_t>{0});
    EXPECT_EQ(pool->max_slot, 1);
    std::vector<std::string> errors;
    for (const std::string& line : lines_of(log))
        if (line.find("[error] [WAlloc.h:") != std::string::npos)
            errors.push_back(line);
    EXPECT_EQ(errors.size(), 2u) << log;

    // A double release would have handed slot 0 out twice.
    Item* c = pool->create(4).element;
    // d lands above the top at slot 2 because slot 0 was listed only once.
    Item* d = pool->create(5).element;
    EXPECT_EQ(c->pool_slot, 0);
    EXPECT_EQ(d->pool_slot, 2);
    EXPECT_EQ(b->value, 2);
}

TEST(Pool, ClearFreesEverySlotAndOldHandlesNeverResolveAgain)
{
    using Item = Probe<5>;
    auto* pool = Item::Pool::instance();
    std::vector<WHandle<Item>> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(pool->create(i));
    pool->free(before[1].element);

    // clear empties free_list and resets max_slot to -1, so the next create starts again from slot
    // 0.
    pool->clear();
    EXPECT_EQ(pool->count, 0);
    EXPECT_EQ(pool->max_slot, -1);
    EXPECT_TRUE(pool->free_list.empty());
    EXPECT_EQ(pool->peek_next_slot(), 0);
    for (const WHandle<Item>& h : before)
        EXPECT_EQ(h.get(), nullptr);

    WHandle<Item> after = pool->create(10);
    EXPECT_EQ(after.element, before[0].element);
    // Slot 0 reaches generation 2, so clear keeps each slot's generation rather than resetting it.
    EXPECT_EQ(after.generation, 2);
    EXPECT_EQ(before[0].get(), nullptr);
    EXPECT_EQ(after.get(), after.element);
}

// An element that shares ownership of something, as entities share their physics shapes.
struct Holder {
    static constexpr int32_t pool_capacity = 4;
    int32_t generation = 0;
    int32_t pool_slot = -1;
    std::shared_ptr<int> held;
    explicit Holder(std::shared_ptr<int> held) : held(std::move(held)) {}
};

TEST(Pool, ATakenSlotReleasesWhatItsLastElementHeld)
{
    auto* pool = WAlloc<Holder, 4>::instance();
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    const std::weak_ptr<int> first_watch = first;
    const std::weak_ptr<int> second_watch = second;
    Holder* freed = pool->create(std::move(first)).element;
    Holder* cleared = pool->create(std::move(second)).element;

    // A freed element keeps its members, so first stays alive until create builds over that slot.
    pool->free(freed);
    EXPECT_FALSE(first_watch.expired()) << "a freed element stays as it was until its slot is taken";
    EXPECT_EQ(pool->create(std::make_shared<int>(3)).element, freed);
    EXPECT_TRUE(first_watch.expired());

    pool->clear();
    // After clear, slot 0 is taken first and slot 1 second, which releases what the cleared
    // element held.
    pool->create(std::make_shared<int>(4));
    EXPECT_EQ(pool->create(std::make_shared<int>(5)).element, cleared);
    EXPECT_TRUE(second_watch.expired());
}

TEST(Pool, LogsEachAllocationAndReleaseWithTheState)
{
    using Item = Probe<6>;
    auto* pool = Item::Pool::instance();
    LogCapture capture;
    Item* a = pool->create(0).element;
    Item* b = pool->create(0).element;
    pool->free(a);
    pool->free(b);
    const std::string log = capture.text();

    std::vector<std::string> messages;
    int prefixes = 0;
    // Lines with the info prefix are only counted; every other line is a message. Each of the four
    // calls logs two entries, its action and then the state, giving 8 of each.
    for (const std::string& line : lines_of(log)) {
        if (line.find("] [info] [WAlloc.h:") != std::string::npos)
            ++prefixes;
        else
            messages.push_back(line);
    }
    // Freeing a (slot 0, below max 1) lists it, giving 1 free slot. Freeing b (slot 1, the top)
    // drops max to 0 and leaves the free count at 1.
    const std::vector<std::string> expected = {
        "Allocated slot 0 ",        "[max slot: 0][free slots: 0]", "Allocated slot 1 ",
        "[max slot: 1][free slots: 0]", "Deallocated free slot 0 ",  "[max slot: 1][free slots: 1]",
        "Deallocated max slot 1 ",  "[max slot: 0][free slots: 1]",
    };
    EXPECT_EQ(messages, expected) << log;
    EXPECT_EQ(prefixes, 8) << log;
}
