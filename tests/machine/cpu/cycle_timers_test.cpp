#include "machine/cpu/cycle_timers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CPU::TCycleTimers;

// Clients that write their name and the cycle they were called at into one log.
struct tRig;
struct tClient {
    intptr_t Ring(intptr_t);
    intptr_t Other(intptr_t);
    tRig* rig = nullptr;
    char name = '?';
    // What the call does besides logging: re-arm itself, or cancel or re-arm another.
    uint32_t rearm = 0;
    tClient* cancel = nullptr;
    tClient* delay = nullptr;
    uint32_t delayBy = 0;
};

struct tRig {
    TCycleTimers timers;
    uint64_t now = 0;
    std::string log;
    tClient clients[4];
    tRig() {
        for (int i = 0; i < 4; ++i) {
            clients[i].rig = this;
            clients[i].name = char('A' + i);
        }
    }
    void Log(char who) {
        log.push_back(who);
        log.append(std::to_string(now)).push_back(' ');
    }
    TCallback Of(int i) { return TCallback::Of<&tClient::Ring>(&clients[i]); }
    // Instructions of `step` cycles up to the cycle `until`.
    void RunTo(uint64_t until, uint32_t step) {
        while (now + step <= until) {
            now += step;
            timers.Elapse(step);
        }
    }
};

intptr_t tClient::Ring(intptr_t) {
    rig->Log(name);
    if (rearm) rig->timers.Arm(TCallback::Of<&tClient::Ring>(this), rearm);
    if (cancel) rig->timers.Cancel(TCallback::Of<&tClient::Ring>(cancel));
    if (delay) rig->timers.Arm(TCallback::Of<&tClient::Ring>(delay), delayBy);
    return 0;
}

intptr_t tClient::Other(intptr_t) {
    rig->Log(char(name + 32));
    return 0;
}

TEST(CycleTimers, ClientsArmWithoutCancellingEachOther) {
    // Each case arms clients at given cycles, then runs instructions of 4 cycles to
    // cycle 200; an event fires at the end of the instruction that uses its cycles up.
    struct tArm {
        uint64_t at;
        int client;
        uint32_t cycles;
        bool cancel = false; // cancel the client's event instead
    };
    const struct {
        const char* what;
        std::vector<tArm> arms;
        const char* log;
    } cases[] = {
        {"one client", {{0, 0, 10}}, "A12 "},
        {"two clients, each at its own cycle", {{0, 0, 10}, {0, 1, 30}}, "A12 B32 "},
        {"the later-armed client fires first when it is nearer",
         {{0, 0, 100}, {20, 1, 10}},
         "B32 A100 "},
        {"arming again replaces only that client's event",
         {{0, 0, 40}, {0, 1, 60}, {20, 0, 100}},
         "B60 A120 "},
        {"a cancelled client is not called; the other still is",
         {{0, 0, 40}, {0, 1, 60}, {20, 0, 0, true}},
         "B60 "},
        {"due in one instruction: the nearest first", {{0, 0, 7}, {0, 1, 5}}, "B8 A8 "},
        {"due in one instruction at the same cycle: the first armed first",
         {{0, 1, 6}, {0, 0, 6}},
         "B8 A8 "},
        {"zero cycles fire at the end of the next instruction", {{8, 2, 0}}, "C12 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tRig rig;
        for (const tArm& arm : c.arms) {
            rig.RunTo(arm.at, 4);
            if (arm.cancel)
                EXPECT_TRUE(rig.timers.Cancel(rig.Of(arm.client)));
            else
                EXPECT_TRUE(rig.timers.Arm(rig.Of(arm.client), arm.cycles));
        }
        rig.RunTo(200, 4);
        EXPECT_EQ(rig.log, c.log);
        EXPECT_EQ(rig.timers.Due(), 0u);
        EXPECT_EQ(rig.timers.Count(), 0u);
    }
}

TEST(CycleTimers, RemainingAndDueFollowTheCountedCycles) {
    tRig rig;
    rig.timers.Arm(rig.Of(0), 100);
    rig.RunTo(30, 3);
    rig.timers.Arm(rig.Of(1), 50);
    EXPECT_EQ(rig.timers.Remaining(rig.Of(0)), 70u);
    EXPECT_EQ(rig.timers.Remaining(rig.Of(1)), 50u);
    EXPECT_EQ(rig.timers.Due(), 50u);
    rig.RunTo(45, 3);
    EXPECT_EQ(rig.timers.Remaining(rig.Of(0)), 55u);
    EXPECT_EQ(rig.timers.Remaining(rig.Of(1)), 35u);
    EXPECT_EQ(rig.timers.Remaining(rig.Of(2)), 0u);
    EXPECT_FALSE(rig.timers.IsArmed(rig.Of(2)));
}

TEST(CycleTimers, CallbacksArmAndCancelWhileEventsFire) {
    {
        SCOPED_TRACE("a client that re-arms itself runs as a period");
        tRig rig;
        rig.clients[0].rearm = 20;
        rig.timers.Arm(rig.Of(0), 20);
        rig.RunTo(90, 5);
        EXPECT_EQ(rig.log, "A20 A40 A60 A80 ");
    }
    {
        SCOPED_TRACE("an event that came due is not called once a callback cancels it");
        tRig rig;
        rig.clients[0].cancel = &rig.clients[1];
        rig.timers.Arm(rig.Of(0), 5);
        rig.timers.Arm(rig.Of(1), 6);
        rig.RunTo(50, 8);
        EXPECT_EQ(rig.log, "A8 ");
    }
    {
        SCOPED_TRACE("an event that came due and is armed again waits for its new time");
        tRig rig;
        rig.clients[0].delay = &rig.clients[1];
        rig.clients[0].delayBy = 20;
        rig.timers.Arm(rig.Of(0), 5);
        rig.timers.Arm(rig.Of(1), 6);
        rig.RunTo(50, 8);
        EXPECT_EQ(rig.log, "A8 B32 ");
    }
}

TEST(CycleTimers, OneObjectCancelsAllItsEventsAndTheTableHasItsLimit) {
    tRig rig;
    tClient& a = rig.clients[0];
    rig.timers.Arm(TCallback::Of<&tClient::Ring>(&a), 10);
    rig.timers.Arm(TCallback::Of<&tClient::Other>(&a), 20);
    rig.timers.Arm(rig.Of(1), 30);
    EXPECT_EQ(rig.timers.Count(), 3u) << "two functions of one object are two clients";
    rig.timers.CancelAll(&a);
    rig.RunTo(100, 4);
    EXPECT_EQ(rig.log, "B32 ");

    EXPECT_FALSE(rig.timers.Arm(TCallback(), 10));
    std::vector<tClient> many(TCycleTimers::kMaxClients + 1);
    for (size_t i = 0; i < many.size(); ++i) {
        many[i].rig = &rig;
        const bool armed = rig.timers.Arm(TCallback::Of<&tClient::Ring>(&many[i]), 10);
        EXPECT_EQ(armed, i < TCycleTimers::kMaxClients) << i;
    }
    EXPECT_TRUE(rig.timers.Arm(TCallback::Of<&tClient::Ring>(&many[0]), 15))
        << "a client already in the table may always arm again";
    EXPECT_EQ(rig.timers.Count(), TCycleTimers::kMaxClients);
}

} // namespace
