#include "EngineCore/LowLevel/Core/ExactTypeCast.h"

#include <gtest/gtest.h>

namespace Tarvex {
namespace EngineCore {
namespace {

struct CastBase {
    virtual ~CastBase() = default;
};
struct CastTarget : CastBase {};
struct CastSubclass : CastTarget {};
struct CastSibling : CastBase {};
// A second base puts the target at an offset inside the object.
struct CastOther {
    virtual ~CastOther() = default;
    int iPadding = 0;
};
struct CastTwoBases : CastOther, CastTarget {};

// The short way must never answer differently from dynamic_cast, whichever
// class was recognised last (the remembered virtual table).
TEST(ExactTypeCast, AnswersAsDynamicCast) {
    CastTarget target;
    CastSubclass subclass;
    CastSibling sibling;
    CastTwoBases twoBases;
    CastBase* const cases[] = {&target, &subclass, &sibling, static_cast<CastTarget*>(&twoBases), nullptr};
    for (int round = 0; round < 2; ++round)
        for (CastBase* object : cases) {
            EXPECT_EQ(ExactTypeCast<CastTarget>(object), dynamic_cast<CastTarget*>(object));
            EXPECT_EQ(ExactTypeCast<CastTarget>(static_cast<CastBase*>(&target)), &target);  // remembered in turn
        }
    EXPECT_EQ(ExactTypeCast<CastTarget>(static_cast<CastBase*>(&target)), &target);
    EXPECT_EQ(ExactTypeCast<CastTarget>(static_cast<CastBase*>(&sibling)), nullptr);
}

// Classes of their own, so that no other test has taught the casts their table.
struct PeekBase {
    virtual ~PeekBase() = default;
};
struct PeekTarget : PeekBase {};
struct PeekSubclass : PeekTarget {};
struct PeekSibling : PeekBase {};

// The short way alone answers the cast's object or null, never another:
// null until a cast found the exact class, and always for null, a subclass
// or a sibling, even right after the cast answered them.
TEST(ExactTypeCast, PeekAnswersTheCastOrNull) {
    // What an earlier run of this test taught (--gtest_repeat) is forgotten.
    ExactTypeTable<PeekTarget, PeekBase>::table.store(nullptr);
    PeekTarget target, second;
    PeekSubclass subclass;
    PeekSibling sibling;
    PeekBase* const others[] = {&subclass, &sibling, nullptr};
    EXPECT_EQ(PeekExactTypeCast<PeekTarget>(static_cast<PeekBase*>(&target)), nullptr);
    for (PeekBase* object : others) {
        EXPECT_EQ(ExactTypeCast<PeekTarget>(object), dynamic_cast<PeekTarget*>(object));
        EXPECT_EQ(PeekExactTypeCast<PeekTarget>(static_cast<PeekBase*>(&target)), nullptr);
    }
    EXPECT_EQ(ExactTypeCast<PeekTarget>(static_cast<PeekBase*>(&target)), &target);
    EXPECT_EQ(PeekExactTypeCast<PeekTarget>(static_cast<PeekBase*>(&second)), &second);
    for (PeekBase* object : others) {
        EXPECT_EQ(PeekExactTypeCast<PeekTarget>(object), nullptr);
        EXPECT_EQ(ExactTypeCast<PeekTarget>(object), dynamic_cast<PeekTarget*>(object));
        EXPECT_EQ(PeekExactTypeCast<PeekTarget>(static_cast<PeekBase*>(&target)), &target);
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
