#include <gtest/gtest.h>

#include "bench/BenchKept.h"

using TarvexBench::BenchKept;

namespace {

// Counts the fixtures made and released.
struct Counted {
    static int made;
    static int released;
    explicit Counted(int value) : value(value) { ++made; }
    ~Counted() { ++released; }
    Counted(const Counted&) = delete;
    int value;
};
int Counted::made = 0;
int Counted::released = 0;

Counted& First() { return BenchKept::Of<Counted>([] { return Counted(1); }); }
Counted& Second() { return BenchKept::Of<Counted>([] { return Counted(2); }); }

// A fixture is made once per call site and kept until the run ends, when
// the binary releases it; the next run that asks makes it anew.
TEST(BenchKeptTest, HeldUntilReleasedThenMadeAnew) {
    BenchKept::ReleaseAll();
    Counted::made = Counted::released = 0;
    Counted* first = &First();
    EXPECT_EQ(first, &First());
    EXPECT_EQ(Second().value, 2);
    EXPECT_EQ(First().value, 1);
    EXPECT_EQ(Counted::made, 2);
    EXPECT_EQ(Counted::released, 0);

    EXPECT_EQ(BenchKept::ReleaseAll(), 2);
    EXPECT_EQ(Counted::released, 2);
    EXPECT_EQ(BenchKept::ReleaseAll(), 0);

    EXPECT_EQ(First().value, 1);
    EXPECT_EQ(Counted::made, 3);
    EXPECT_EQ(BenchKept::ReleaseAll(), 1);
    EXPECT_EQ(Counted::released, 3);
}

}  // namespace
