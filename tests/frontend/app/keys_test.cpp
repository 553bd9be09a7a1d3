// Where a PC key goes: at the READY prompt to the function-key typer (when "Function
// Keys" is on) or straight to the keyboard matrix; while a program runs first to the
// control port that maps it, else to the matrix. The release follows the press. Delete
// is the RESTORE key; the user's Shift and Ctrl releases are swallowed while the typer
// types, the typer's own never.

#include <string>

#include "machine/cia/cia_joyport.h"
#include "tests/frontend/app/front_rig.h"

namespace CPU::front_test {
namespace {

constexpr uint32_t kVkF1 = 0x70;
constexpr uint32_t kVkUp = 0x26; // key set 1: control port 1 here
constexpr uint32_t kVkW = 'W';   // key set 2: control port 2 here
constexpr uint32_t kVkQ = 'Q';   // neither
constexpr uint32_t kVkShift = 0x10;
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkDelete = 46;

enum class Road { Typer, Matrix, Port1, Port2 };

class KeyRoads : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        BootToReady();
        board->Cias().SetPortSource(0, CiaJoyPort::kKeySet1);
        board->Cias().SetPortSource(1, CiaJoyPort::kKeySet2);
    }
    void Key(uint32_t vk, bool down) {
        if (down)
            window.KeyDownEvents.Fire(intptr_t(vk));
        else
            window.KeyUpEvents.Fire(intptr_t(vk));
    }
    // Where the last press went; nothing may be down anywhere before it.
    Road Observe() {
        if (!board->Typer().IsIdle()) return Road::Typer;
        if (board->Cias().Record(0).KeyBits() != 0xFF) return Road::Port1;
        if (board->Cias().Record(1).KeyBits() != 0xFF) return Road::Port2;
        EXPECT_TRUE(AnyMatrixKeyDown()) << "the key went nowhere";
        return Road::Matrix;
    }
    bool AllUp() {
        return !AnyMatrixKeyDown() && board->Cias().Record(0).KeyBits() == 0xFF &&
               board->Cias().Record(1).KeyBits() == 0xFF;
    }

    struct tCase {
        bool functionKeys;
        uint32_t key;
        Road road;
    };
    void Check(const tCase& c) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << ", function keys " << c.functionKeys);
        board->Config().Record().SetValue(kIdFunctionKeys, c.functionKeys ? 1 : 0);
        ASSERT_TRUE(AllUp());
        Key(c.key, true);
        EXPECT_EQ(Observe(), c.road);
        board->Typer().Stop();
        Key(c.key, false);
        EXPECT_TRUE(AllUp()) << "the release takes the press's road";
    }
};

TEST_F(KeyRoads, AtThePromptKeysAreTypedOrGoToTheMatrix) {
    ASSERT_GE(board->Processor().IdleCounter(), CProcessor::kIdleKernal);
    for (const tCase& c : {tCase{true, kVkF1, Road::Typer}, tCase{true, kVkUp, Road::Matrix},
                           tCase{true, kVkW, Road::Matrix}, tCase{true, kVkQ, Road::Matrix},
                           tCase{false, kVkF1, Road::Matrix}, tCase{false, kVkUp, Road::Matrix},
                           tCase{false, kVkW, Road::Matrix}, tCase{false, kVkQ, Road::Matrix}})
        Check(c);
}

TEST_F(KeyRoads, WhileAProgramRunsThePortsComeFirst) {
    RunBusyLoop();
    for (const tCase& c : {tCase{true, kVkF1, Road::Matrix}, tCase{true, kVkUp, Road::Port1},
                           tCase{true, kVkW, Road::Port2}, tCase{true, kVkQ, Road::Matrix},
                           tCase{false, kVkF1, Road::Matrix}, tCase{false, kVkUp, Road::Port1},
                           tCase{false, kVkW, Road::Port2}, tCase{false, kVkQ, Road::Matrix}})
        Check(c);
}

TEST_F(KeyRoads, AJoystickKeyLetGoAfterTheProgramEndedIsReleased) {
    // Pressed while a program runs, released at the prompt: the port still lets it go.
    RunBusyLoop();
    Key(kVkUp, true);
    ASSERT_EQ(Observe(), Road::Port1);
    board->PowerOn(true, nullptr);
    board->Cias().SetPortSource(0, CiaJoyPort::kKeySet1);
    board->Cias().SetPortSource(1, CiaJoyPort::kKeySet2);
    RunMs(1000);
    Key(kVkUp, true);
    RunBusyLoop();
    Key(kVkUp, false);
    EXPECT_TRUE(AllUp()) << "pressed at the prompt, released while a program runs";
}

TEST_F(KeyRoads, DeleteRaisesAndDropsTheRestoreSourceOfTheNmi) {
    constexpr uint32_t kRestore = SourceBits(TInterruptSource::Res);
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        if (busy) RunBusyLoop();
        Key(kVkDelete, true);
        EXPECT_EQ(board->Processor().Line(CProcessor::kLineNmi) & kRestore, kRestore);
        Key(kVkDelete, false);
        EXPECT_EQ(board->Processor().Line(CProcessor::kLineNmi) & kRestore, 0u);
    }
}

TEST_F(KeyRoads, TheUsersShiftAndCtrlAreSwallowedWhileTheTyperTypes) {
    auto matrix = [&] {
        uint64_t bits = 0;
        for (uint32_t i = 0; i < 64; ++i)
            if (board->Cias().Matrix().IsDown(i / 8, i % 8)) bits |= uint64_t(1) << i;
        return bits;
    };
    for (const uint32_t modifier : {kVkShift, kVkControl}) {
        SCOPED_TRACE(modifier);
        Key(modifier, true);
        const uint64_t held = matrix();
        ASSERT_NE(held, 0u);
        Key(kVkF1, true);
        Key(kVkF1, false);
        ASSERT_FALSE(board->Typer().IsIdle());
        const uint64_t typing = matrix();
        EXPECT_NE(typing, held) << "the typer pressed its first key";
        // Neither the release nor a new press reaches the matrix while the typer types.
        Key(modifier, false);
        EXPECT_EQ(matrix(), typing);
        Key(modifier, true);
        EXPECT_EQ(matrix(), typing);
        board->Typer().Stop();
        EXPECT_EQ(matrix(), held);
        // Once typing has ended the release goes through.
        Key(modifier, false);
        EXPECT_TRUE(AllUp());
    }
}

TEST_F(KeyRoads, TheTypersOwnShiftTypesTheQuotes) {
    Key(kVkF1, true);
    Key(kVkF1, false);
    RunMs(1000);
    ASSERT_TRUE(board->Typer().IsIdle());
    EXPECT_TRUE(AllUp());
    // LOAD"$",8 stands on the screen: a swallowed Shift would have typed 2 for a quote.
    const std::string text = "LOAD\"$\",8";
    bool found = false;
    for (int row = 0; row < 25 && !found; ++row) {
        bool match = true;
        for (size_t i = 0; i < text.size() && match; ++i)
            match = board->Memory().Peek(uint16_t(0x0400 + row * 40 + i)) ==
                    uint8_t(text[i] >= '@' ? text[i] - '@' : text[i]);
        found = match;
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace CPU::front_test
