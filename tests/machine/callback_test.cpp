// TCallbackList: firing order, and entries that change the list while it fires.

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/callback.h"

namespace {

// A named entry that logs its calls and may act on the list when called.
struct tEntry {
    intptr_t Call(intptr_t argument) {
        log->push_back(name + std::to_string(argument));
        if (action) action();
        return 0;
    }
    TCallback Bound() { return TCallback::Of<&tEntry::Call>(this); }

    std::string name;
    std::vector<std::string>* log;
    std::function<void()> action;
};

class CallbackListTest : public ::testing::Test {
protected:
    tEntry& Make(const std::string& name) {
        entries.push_back(std::make_unique<tEntry>(tEntry{name, &log, {}}));
        return *entries.back();
    }

    TCallbackList list;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<tEntry>> entries;
};

TEST_F(CallbackListTest, FiresInOrderWithTheArgument) {
    EXPECT_EQ(list.Fire(1), 0u);
    tEntry &a = Make("a"), &b = Make("b"), &c = Make("c");
    list.Add(a.Bound());
    list.Add(b.Bound());
    list.Add(c.Bound());
    list.Add(a.Bound()); // duplicates are kept
    EXPECT_EQ(list.Fire(7), 4u);
    EXPECT_EQ(log, (std::vector<std::string>{"a7", "b7", "c7", "a7"}));
    log.clear();
    EXPECT_EQ(list.FireByte(0x1FF & 0xFF), 4u);
    EXPECT_EQ(log.front(), "a255");
}

TEST_F(CallbackListTest, RemoveTakesTheFirstMatchOfObjectAndFunction) {
    tEntry &a = Make("a"), &b = Make("b"), &other = Make("x");
    list.Add(a.Bound());
    list.Add(b.Bound());
    list.Add(a.Bound());
    EXPECT_FALSE(list.Remove(other.Bound())) << "the same function on another object";
    auto elsewhere = [](void*, intptr_t) -> intptr_t { return 0; };
    EXPECT_FALSE(list.Remove(TCallback(&a, elsewhere))) << "another function on the object";
    EXPECT_TRUE(list.Remove(a.Bound()));
    EXPECT_EQ(list.Size(), 2u);
    list.Fire(0);
    EXPECT_EQ(log, (std::vector<std::string>{"b0", "a0"})) << "only the first a went";
    EXPECT_FALSE(list.Remove(TCallback()));
}

struct tCase {
    const char* name;
    // What entry i does when called: set up by the test body from these flags.
    int removerIndex; // the entry that removes
    int removedIndex; // the entry it removes
    int adderIndex;   // the entry that appends a new entry "d", -1 none
    std::vector<std::string> calls;
    size_t count;
};

class ChangesDuringFire : public CallbackListTest, public ::testing::WithParamInterface<tCase> {};

TEST_P(ChangesDuringFire, NoEntryTwiceAndNoneThatStaysSkipped) {
    const tCase& c = GetParam();
    tEntry* abc[3] = {&Make("a"), &Make("b"), &Make("c")};
    tEntry& d = Make("d");
    for (tEntry* e : abc)
        list.Add(e->Bound());
    if (c.removerIndex >= 0) {
        tEntry* victim = abc[c.removedIndex];
        abc[c.removerIndex]->action = [this, victim] { list.Remove(victim->Bound()); };
    }
    if (c.adderIndex >= 0) abc[c.adderIndex]->action = [this, &d] { list.Add(d.Bound()); };
    EXPECT_EQ(list.Fire(0), c.count);
    std::vector<std::string> want;
    for (const std::string& n : c.calls)
        want.push_back(n + "0");
    EXPECT_EQ(log, want);
}

// CTest lists a case by its name, not by a dump of its bytes.
void PrintTo(const tCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const tCase kCases[] = {
    {"AnEntryRemovesItself", 0, 0, -1, {"a", "b", "c"}, 3},
    {"AnEntryRemovesAnEarlierOne", 1, 0, -1, {"a", "b", "c"}, 3},
    {"AnEntryRemovesALaterOne", 0, 2, -1, {"a", "b"}, 2},
    {"AnEntryRemovesTheNextOne", 0, 1, -1, {"a", "c"}, 2},
    {"TheLastEntryRemovesTheFirst", 2, 0, -1, {"a", "b", "c"}, 3},
    {"AnAppendedEntryIsCalledInTheSamePass", -1, 0, 0, {"a", "b", "c", "d"}, 4},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CallbackList, ChangesDuringFire, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallbackListTest, AFireFromInsideAFireKeepsBothPassesRight) {
    tEntry &a = Make("a"), &b = Make("b"), &c = Make("c");
    list.Add(a.Bound());
    list.Add(b.Bound());
    list.Add(c.Bound());
    bool nested = false;
    b.action = [&] {
        if (nested) return;
        nested = true;
        list.Remove(a.Bound()); // both passes have called a
        list.Fire(1);
    };
    EXPECT_EQ(list.Fire(0), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "b0", "b1", "c1", "c0"}));
}

TEST_F(CallbackListTest, ClearDuringFireEndsThePass) {
    tEntry &a = Make("a"), &b = Make("b");
    list.Add(a.Bound());
    list.Add(b.Bound());
    a.action = [&] { list.Clear(); };
    EXPECT_EQ(list.Fire(0), 1u);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(Callback, BoundWhenEitherPartIsSetAndUnboundCallsNothing) {
    EXPECT_FALSE(TCallback().IsBound());
    EXPECT_EQ(TCallback()(5), 0);
    int object = 0;
    EXPECT_TRUE(TCallback(&object, nullptr).IsBound());
    EXPECT_EQ(TCallback(&object, nullptr)(5), 0);
    auto twice = [](void*, intptr_t v) -> intptr_t { return 2 * v; };
    EXPECT_TRUE(TCallback(nullptr, twice).IsBound());
    EXPECT_EQ(TCallback(nullptr, twice)(21), 42);
}

TEST(Callback, LineCallbacksCarryThreeArguments) {
    struct tLine {
        intptr_t Set(intptr_t source, intptr_t on, intptr_t delay) {
            return source * 100 + on * 10 + delay;
        }
    } line;
    TLineCallback callback = TLineCallback::Of<&tLine::Set>(&line);
    EXPECT_EQ(callback(3, 1, 2), 312);
}

} // namespace
