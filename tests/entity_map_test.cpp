// The engine's look-up maps: their hashes and that they keep every entry as they grow.
#include "engine/EntityMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stand-ins for entities: the maps only keep pointers, never look through them.
WEntity* fake_entity(std::vector<char>& storage, size_t i)
{
    // Distinct indices give distinct addresses, so storage needs at least one byte per entry.
    return reinterpret_cast<WEntity*>(&storage[i]);
}

} // namespace

TEST(EntityMap, HashesAreFnv1aOfTheIdBytes)
{
    EXPECT_EQ(fnv1a_hash(0x64636261u), 0xfc179f83ee0724ddull) << "the bytes of \"abcd\"";
    EXPECT_EQ(EntityIdHash{}(0u), 0x4d25767f9dce13f5ull);
    EXPECT_EQ(BodyIdHash{}(BodyId{0x01020304u}), 0xb345225ed47c676eull) << "FNV-1a plus 0x9e3779b9";
}

TEST(EntityMap, BothMapsFindEveryEntryAfterGrowing)
{
    constexpr uint32_t count = 200;
    std::vector<char> storage(count);
    BodyEntityMap bodies = make_body_entity_map();
    EntityMap entities = make_entity_map();
    // Read before any insert, so the later comparison proves the map rehashed while it grew.
    const size_t initial_buckets = bodies.bucket_count();
    EXPECT_GE(initial_buckets, entity_map_initial_buckets);
    EXPECT_EQ(bodies.max_load_factor(), 1.0f);
    EXPECT_EQ(entities.max_load_factor(), 1.0f);

    for (uint32_t i = 0; i < count; ++i) {
        // Body ids step by 7 and entity ids start at 1000, so BodyId{7} and 1001 both belong to i
        // = 1, the pair erased below.
        bodies[BodyId{i * 7}] = fake_entity(storage, i);
        entities[i + 1000] = fake_entity(storage, i);
    }
    EXPECT_GT(bodies.bucket_count(), initial_buckets);
    EXPECT_LE(bodies.load_factor(), 1.0f);
    EXPECT_LE(entities.load_factor(), 1.0f);
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(bodies.contains(BodyId{i * 7}));
        EXPECT_EQ(bodies[BodyId{i * 7}], fake_entity(storage, i));
        EXPECT_EQ(entities.at(i + 1000), fake_entity(storage, i));
    }

    bodies.erase(BodyId{7});
    entities.erase(1001);
    EXPECT_FALSE(bodies.contains(BodyId{7}));
    EXPECT_FALSE(entities.contains(1001));
    EXPECT_EQ(bodies.erase(BodyId{}), 0u) << "erasing an id without a body is harmless";
    // 200 bodies less the one erased leaves 199; the failed erase removed nothing.
    EXPECT_EQ(bodies.size(), count - 1);
}
