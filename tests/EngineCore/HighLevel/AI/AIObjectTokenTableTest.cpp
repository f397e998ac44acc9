#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "EngineCore/HighLevel/AI/AIObjectTokenTable.h"

using Tarvex::EngineCore::AIObjectTokenTable;
using Tarvex::EngineCore::Object;

namespace {

Object* FakeAddress(uint32_t i) { return reinterpret_cast<Object*>(uintptr_t(i + 1) * 64); }

// Tokens made and removed against a plain map: a few long-lived tokens while
// many come and go (the window moves past them into the older map), growth
// past the first window, and the counter's wrap (0 is never made). Every
// removed token, and every number never made, finds nothing.
TEST(AIObjectTokenTable, FindsExactlyTheLiveTokens) {
    struct Case {
        const char* name;
        uint32_t lastToken;  // where numbering starts
        uint32_t kept;       // long-lived tokens made first
        uint32_t churn;      // tokens then made and removed
        uint32_t live;       // at most this many of them alive at once
    };
    const Case cases[] = {
        {"churn past a small window", 0, 10, 5000, 8},
        {"growth past the first window", 0, 0, 6000, 5000},
        {"kept tokens reach the older map, window grows", 0, 3000, 20000, 4000},
        {"wrap of the counter", 0xFFFFFFFFu - 3000, 5, 8000, 700},
        {"window just before the wrap", 0xFFFFFFFFu - 1023, 1, 2000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AIObjectTokenTable table(c.lastToken);
        std::unordered_map<uint32_t, Object*> model;
        std::vector<uint32_t> alive, removed;
        std::mt19937 rng(c.kept + c.churn);
        uint32_t made = 0;
        auto add = [&]() {
            Object* o = FakeAddress(made++);
            const uint32_t token = table.Add(o);
            ASSERT_NE(token, 0u);
            ASSERT_EQ(model.count(token), 0u) << "a live number made again";
            model[token] = o;
            alive.push_back(token);
        };
        for (uint32_t i = 0; i < c.kept; ++i) add();
        const std::vector<uint32_t> kept = alive;
        alive.clear();
        for (uint32_t i = 0; i < c.churn; ++i) {
            add();
            if (alive.size() > c.live) {
                const size_t at = rng() % alive.size();
                const uint32_t token = alive[at];
                alive[at] = alive.back();
                alive.pop_back();
                ASSERT_TRUE(table.Remove(token));
                ASSERT_FALSE(table.Remove(token));
                model.erase(token);
                removed.push_back(token);
            }
        }
        ASSERT_EQ(table.GetCount(), model.size());
        for (const auto& entry : model) ASSERT_EQ(table.Find(entry.first), entry.second) << entry.first;
        for (uint32_t token : removed) ASSERT_EQ(table.Find(token), nullptr) << "stale " << token;
        EXPECT_EQ(table.Find(0), nullptr);
        EXPECT_EQ(table.Find(table.GetLastToken() + 1), nullptr);
        EXPECT_EQ(table.Find(table.GetLastToken() + 5000), nullptr);
        for (uint32_t token : kept) EXPECT_EQ(table.Find(token), model[token]);
        // Gone all at once, the numbering goes on past every token made.
        const uint32_t last = table.GetLastToken();
        table.RemoveAll();
        EXPECT_EQ(table.GetCount(), 0u);
        for (uint32_t token : kept) EXPECT_EQ(table.Find(token), nullptr);
        const uint32_t next = table.Add(FakeAddress(0));
        EXPECT_EQ(next, last + 1 == 0 ? 1u : last + 1);
        EXPECT_EQ(table.Find(next), FakeAddress(0));
    }
}

}  // namespace
