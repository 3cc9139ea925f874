/*
 * Tests the container templates. The first test checks that their memory comes from the system
 * heap by comparing its free size before and after. The others check the hash map, ordered map,
 * list, intrusive list and array against expected contents or std models, after sequences of
 * inserts and erases.
 */
#include "tavo/core/container/array.h"
#include "tavo/core/container/hash_map.h"
#include "tavo/core/container/list.h"
#include "tavo/core/container/ordered_map.h"
#include "tavo/core/memmgr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// This unit is host code, where `malloc` is the host's; the linker may keep this unit's copy of an
// instantiation for image code too, so the containers must use the system heap from here as well.
TEST(Container, BlocksComeFromTheSystemHeapInHostUnitsToo) {
    // Warming up first keeps the heap's own setup out of the before/after comparison.
    tavo::Array<uint32_t> warm_up; // the heap sets itself up on first use
    warm_up.reserve(1);
    size_t before = xPortGetFreeHeapSize();
    {
        tavo::Array<uint32_t> array;
        array.reserve(64);
        tavo::HashMap<uint32_t, uint32_t> map;
        map.set(1, 2);
        // The array alone takes at least 64 × 4 = 256 bytes, and the map adds its own.
        EXPECT_LE(xPortGetFreeHeapSize() + 64 * sizeof(uint32_t), before);
    }
    // Equality after the scope shows both destructors gave back every block.
    EXPECT_EQ(xPortGetFreeHeapSize(), before);
}

TEST(Container, HashMapEntriesKeepTheirAddressWhileTheTableGrows) {
    tavo::HashMap<uint32_t, uint32_t> map;
    // The pointer from the first set must stay valid through 498 further inserts that grow the
    // table.
    uint32_t* first = map.set(1, 100);
    for(uint32_t i = 2; i < 500; i++) map.set(i, i * 100);
    EXPECT_EQ(map.get(1), first);
    EXPECT_EQ(*first, 100u);
    // The keys are 1 to 499, so there are 499 entries.
    EXPECT_EQ(map.size(), 499u);
    EXPECT_TRUE(map.erase(250));
    // A second erase of the same key finds nothing and returns false.
    EXPECT_FALSE(map.erase(250));
    EXPECT_EQ(map.get(250), nullptr);
    EXPECT_EQ(*map.get(499), 49900u);
}

TEST(Container, TextKeysCompareByContent) {
    tavo::HashMap<const char*, int, tavo::CStrHash, tavo::CStrEqual> map;
    // Two separate buffers with the same text, so a lookup by pointer value would miss.
    char a[] = "power";
    char b[] = "power";
    map.set(a, 1);
    EXPECT_EQ(*map.get(b), 1);
    // The empty string hashes to FNV-1a's offset basis.
    EXPECT_EQ(tavo::fnv1a_str(""), 0x811c9dc5u);
    EXPECT_EQ(tavo::fnv1a_str("a"), 0xe40c292cu);
}

TEST(Container, OrderedMapMatchesStdMapThroughInsertsAndErases) {
    tavo::OrderedMap<uintptr_t, int, 4> map;
    std::map<uintptr_t, int> model;
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 20; };
    for(int step = 0; step < 6000; step++) {
        // Keys 0 to 299 repeat often, which exercises overwriting and erasing present and absent
        // keys.
        uintptr_t key = next() % 300;
        // About two steps in three set a key and one in three erases one.
        if(next() % 3) {
            map.set(key, step);
            model[key] = step;
        } else {
            ASSERT_EQ(map.erase(key), model.erase(key) == 1);
        }
        ASSERT_EQ(map.size(), model.size());
        // Every 97th step, the full in-order walk is compared with std::map's order.
        if(step % 97 == 0) {
            std::vector<std::pair<uintptr_t, int>> seen;
            map.for_each([&](uintptr_t k, int v) { seen.push_back({k, v}); });
            std::vector<std::pair<uintptr_t, int>> expected(model.begin(), model.end());
            ASSERT_EQ(seen, expected);
        }
    }
    for(auto& [k, v] : model) ASSERT_EQ(*map.get(k), v);
    for(auto& [k, v] : model) ASSERT_TRUE(map.erase(k));
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.get(3), nullptr);
}

TEST(Container, ListPushEraseAndOrder) {
    tavo::List<int> list;
    list.push_back(2);
    auto* one = list.push_front(1);
    list.push_back(3);
    std::vector<int> seen;
    list.for_each([&](int v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(list.erase(one));
    EXPECT_FALSE(list.erase(one));
    EXPECT_EQ(list.erase_if([](int v) { return v == 3; }), 1u);
    list.push_back(4); // the tail moved back when 3 went
    seen.clear();
    list.for_each([&](int v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{2, 4}));
}

struct Item {
    int id;
    tavo::ListLink link;
};

TEST(Container, IntrusiveListKnowsMembershipOfASingleItem) {
    tavo::IntrusiveList<Item, &Item::link> list;
    Item a{1, {}}, b{2, {}}, c{3, {}};
    EXPECT_FALSE(list.contains(&a));
    list.push_back(&a);
    EXPECT_TRUE(list.contains(&a));
    list.push_back(&c);
    // b goes between a and c, so removing a leaves b then c.
    list.insert_after(&a, &b);
    list.remove(&a);
    EXPECT_FALSE(list.contains(&a));
    EXPECT_EQ(list.pop_front(), &b);
    EXPECT_EQ(list.pop_front(), &c);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.back(), nullptr);
}

TEST(Container, ArrayInsertErase) {
    tavo::Array<int> array;
    for(int i = 0; i < 10; i++) array.push_back(i);
    // Inserting at the front gives -1, 0, ..., 9. Erasing index 5 (value 4) leaves 10 items, with
    // 5 now at index 5.
    array.insert(0, -1);
    array.erase(5);
    EXPECT_EQ(array.size(), 10u);
    EXPECT_EQ(array[0], -1);
    EXPECT_EQ(array[5], 5);
}

} // namespace
