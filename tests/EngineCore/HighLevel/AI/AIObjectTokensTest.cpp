#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "tests/Support/GrowthRatio.h"

using Tarvex::EngineCore::AIObjectTokens;
using Tarvex::EngineCore::Object;

namespace {

// Objects come and go in any address order. Tokens for n of them, each asked
// for again, resolved and forgotten, cost about n times one object's: the
// token tables are not searched or shifted by the count they hold.
TEST(AIObjectTokens, TokensForManyObjectsCostLinearly) {
    std::vector<char> block(4 * 8000 * 64);
    auto work = [&](size_t n) {
        std::vector<const Object*> objects(n);
        for (size_t i = 0; i < n; ++i) objects[i] = reinterpret_cast<const Object*>(block.data() + i * 64);
        std::shuffle(objects.begin(), objects.end(), std::mt19937(uint32_t(n)));
        AIObjectTokens::Reset();
        bool ok = true;
        for (const Object* o : objects) ok &= AIObjectTokens::GetToken(o) != 0;
        for (const Object* o : objects) ok &= AIObjectTokens::Resolve(AIObjectTokens::GetToken(o)) == o;
        std::shuffle(objects.begin(), objects.end(), std::mt19937(uint32_t(n + 1)));
        for (const Object* o : objects) AIObjectTokens::ForgetObject(o);
        ok &= AIObjectTokens::GetCount() == 0;
        EXPECT_TRUE(ok);
        return -1.0;
    };
    EXPECT_LT(Tarvex::Testing::GrowthRatio(work, 8000), 8.0);
    AIObjectTokens::Reset();
}

}  // namespace
