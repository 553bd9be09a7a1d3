// Keyboard matrix from PC keys, matrix scans through $DC00/$DC01, control ports, paddles,
// menu forwarding and the netplay hand-over.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "tests/machine/cia/cia_rig.h"

namespace {

using cia_test::TCiaRig;
using cia_test::TFakeJoystick;
using tKey = std::pair<uint32_t, uint32_t>; // row, column

// What a KERNAL-style scan sees: each row driven low on port A, columns read on port B.
std::set<tKey> ScanRows(TCiaRig& r) {
    r.Write(0xDC02, 0xFF);
    r.Write(0xDC03, 0x00);
    std::set<tKey> down;
    for (uint32_t row = 0; row < 8; ++row) {
        r.Write(0xDC00, uint8_t(~(1u << row)));
        const uint8_t columns = r.Read(0xDC01);
        for (uint32_t c = 0; c < 8; ++c)
            if (!(columns >> c & 1)) down.insert({row, c});
    }
    return down;
}

// The same from the other side: columns driven on port B, rows read on port A.
std::set<tKey> ScanColumns(TCiaRig& r) {
    r.Write(0xDC02, 0x00);
    r.Write(0xDC03, 0xFF);
    std::set<tKey> down;
    for (uint32_t c = 0; c < 8; ++c) {
        r.Write(0xDC01, uint8_t(~(1u << c)));
        const uint8_t rows = r.Read(0xDC00);
        for (uint32_t row = 0; row < 8; ++row)
            if (!(rows >> row & 1)) down.insert({row, c});
    }
    return down;
}

TEST(CiaKeyboard, PcKeysPressAndReleaseTheirMatrixPositions) {
    struct tCase {
        uint32_t vk;
        std::set<tKey> keys;
    };
    const tKey lshift{1, 7};
    const std::vector<tCase> cases = {
        {0x41, {{1, 2}}},         // A
        {0x0D, {{0, 1}}},         // Return
        {0x20, {{7, 4}}},         // Space
        {0x1B, {{7, 7}}},         // Escape: RUN/STOP
        {0xBA, {{5, 6}}},         // OEM 1: @
        {0x23, {{6, 0}}},         // End: pound
        {0x09, {{7, 2}}},         // Tab: CTRL
        {0xA2, {{7, 5}}},         // left Ctrl: Commodore
        {0x27, {{0, 2}}},         // Right: CRSR right
        {0x25, {lshift, {0, 2}}}, // Left: Shift + CRSR right
        {0x26, {lshift, {0, 7}}}, // Up: Shift + CRSR down
        {0x71, {lshift, {0, 4}}}, // F2: Shift + F1
        {0x73, {lshift, {0, 5}}}, // F4
        {0x75, {lshift, {0, 6}}}, // F6
        {0x77, {lshift, {0, 3}}}, // F8: Shift + F7
        {0x76, {{0, 3}}},         // F7
        {0x91, {}},               // Scroll Lock: no C64 key
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.vk);
        TCiaRig r;
        r.cia->SetPcKey(c.vk, true);
        EXPECT_EQ(ScanRows(r), c.keys);
        EXPECT_EQ(ScanColumns(r), c.keys);
        r.cia->SetPcKey(c.vk, false);
        EXPECT_TRUE(ScanRows(r).empty());
    }
}

TEST(CiaKeyboard, ScanSeesExactlyThePressedKeys) {
    TCiaRig r;
    // Keys that share rows and columns: no phantom key appears in the scan.
    for (uint32_t vk : {0x41u, 0x44u, 0x57u, 0x31u, 0x20u})
        r.cia->SetPcKey(vk, true);
    const std::set<tKey> expected = {{1, 2}, {2, 2}, {1, 1}, {7, 0}, {7, 4}};
    EXPECT_EQ(ScanRows(r), expected);
    EXPECT_EQ(ScanColumns(r), expected);
    // Two rows driven at once read the OR of both rows.
    r.Write(0xDC02, 0xFF);
    r.Write(0xDC03, 0x00);
    r.Write(0xDC00, uint8_t(~0x06));
    EXPECT_EQ(r.Read(0xDC01), uint8_t(~0x06));
    // A row that port A drives high sees nothing, an undriven one neither.
    r.Write(0xDC00, 0xFF);
    EXPECT_EQ(r.Read(0xDC01), 0xFF);
}

TEST(CiaKeyboard, GenericShiftFollowsBothShiftKeysRealState) {
    TCiaRig r;
    struct TState {
        intptr_t Query(intptr_t vk) { return vk == 0xA0 ? lshift : vk == 0xA1 ? rshift : 0; }
        bool lshift = true, rshift = false;
    } state;
    r.cia->SetKeyStateQuery(TCallback::Of<&TState::Query>(&state));
    r.cia->SetPcKey(0x10, true);
    EXPECT_EQ(ScanRows(r), (std::set<tKey>{{1, 7}}));
    state.rshift = true;
    r.cia->SetPcKey(0x10, false); // the event says up; the keyboard says both down
    EXPECT_EQ(ScanRows(r), (std::set<tKey>{{1, 7}, {6, 4}}));
    state.lshift = state.rshift = false;
    r.cia->SetPcKey(0x10, false);
    EXPECT_TRUE(ScanRows(r).empty());
}

TEST(CiaKeyboard, KeyMapEntriesMayShareACode) {
    TCiaRig r;
    uint32_t map[64];
    for (int i = 0; i < 64; ++i)
        map[i] = CPU::kDefaultKeyMap[i];
    map[8 * 7 + 6] = 0x41; // Q's position also follows A
    r.cia->SetKeyMap(map);
    r.cia->SetPcKey(0x41, true);
    EXPECT_EQ(ScanRows(r), (std::set<tKey>{{1, 2}, {7, 6}}));
}

TEST(CiaKeyboard, MatrixPositionOutsideIsIgnoredButLightPenRechecked) {
    TCiaRig r;
    r.lightPen.clear();
    r.cia->Key(8, 0, true);
    EXPECT_TRUE(ScanRows(r).empty());
    EXPECT_FALSE(r.lightPen.empty());
    r.cia->Key(3, 4, true); // B
    EXPECT_EQ(ScanRows(r), (std::set<tKey>{{3, 4}}));
}

TEST(CiaControlPorts, KeySetsByKindAndPortSwap) {
    TCiaRig r;
    r.cia->SetPortSource(0, CPU::CiaJoyPort::kKeySet1);
    EXPECT_FALSE(r.cia->PortKeyEvent(0x57, true)) << "kind 2 ignores W";
    EXPECT_TRUE(r.cia->PortKeyEvent(0x26, true)); // up
    EXPECT_TRUE(r.cia->PortKeyEvent(0x11, true)); // fire
    // Record 0 serves control port 1, read on $DC01.
    r.Write(0xDC02, 0xFF);
    r.Write(0xDC00, 0xFF);
    EXPECT_EQ(r.Read(0xDC01) & 0x1F, 0x1F & ~0x11);
    EXPECT_EQ(r.Read(0xDC00) & 0x1F, 0x1F);
    r.cia->SetPortSwap(true);
    EXPECT_TRUE(r.cia->IsPortSwapped());
    EXPECT_EQ(r.Read(0xDC01) & 0x1F, 0x1F);
    EXPECT_EQ(r.Read(0xDC00) & 0x1F, 0x1F & ~0x11) << "the key set moved to control port 2";
    EXPECT_TRUE(r.cia->PortKeyEvent(0x26, false));
    EXPECT_FALSE(r.cia->PortKeyEvent(0x28, false)) << "up for a key that was not down";
    EXPECT_EQ(r.Read(0xDC00) & 0x1F, 0x1F & ~0x10);
}

TEST(CiaControlPorts, AutoKindCombinesKeysWithTwoJoystickSources) {
    TCiaRig r;
    TFakeJoystick joy;
    joy.lines[6] = uint8_t(~0x01);  // PC joystick 2 up
    joy.lines[10] = uint8_t(~0x10); // extension port 2 fire
    r.cia->SetJoystick(&joy);
    r.cia->SetPortSource(1, CPU::CiaJoyPort::kAuto2);
    EXPECT_GE(joy.resets, 1);
    EXPECT_TRUE(r.cia->PortKeyEvent(0x41, true)); // A: left
    r.Clock(10000, 100);
    EXPECT_EQ(r.cia->Record(1).Value(), uint8_t(~(0x01 | 0x10 | 0x04)));
    // Both sources were asked.
    EXPECT_NE(std::find(joy.reads.begin(), joy.reads.end(), 6u), joy.reads.end());
    EXPECT_NE(std::find(joy.reads.begin(), joy.reads.end(), 10u), joy.reads.end());
    // Kind 2 on the other record ignores the W S A D set.
    r.cia->SetPortSource(0, CPU::CiaJoyPort::kKeySet1);
    EXPECT_FALSE(r.cia->Record(0).KeyBits() != 0xFF);
}

TEST(CiaControlPorts, MenuPageGetsJoystickMovesAsKeysAndGameSeesIdlePort) {
    TCiaRig r;
    TFakeJoystick joy;
    r.cia->SetJoystick(&joy);
    struct TMenu {
        intptr_t Key(intptr_t vk, intptr_t down) {
            keys.push_back({uint32_t(vk), down != 0});
            return 1;
        }
        std::vector<std::pair<uint32_t, bool>> keys;
    } menu;
    r.cia->SetMenuKeyCallback(CPU::TKeyCallback::Of<&TMenu::Key>(&menu));
    r.cia->SetPortSource(0, CPU::CiaJoyPort::kJoystick1);
    r.cia->SetForwardToMenu(true);
    joy.lines[5] = uint8_t(~0x11); // up and fire
    r.Clock(10000, 500);
    EXPECT_EQ(menu.keys, (std::vector<std::pair<uint32_t, bool>>{{0x26, true}, {0x0D, true}}));
    EXPECT_EQ(r.cia->Record(0).Value(), 0xFF);
    joy.lines[5] = uint8_t(~0x10);
    menu.keys.clear();
    r.Clock(10000, 500);
    EXPECT_EQ(menu.keys, (std::vector<std::pair<uint32_t, bool>>{{0x26, false}}));
    r.cia->SetForwardToMenu(false);
    r.Clock(10000, 500);
    EXPECT_EQ(r.cia->Record(0).Value(), uint8_t(~0x10));
}

TEST(CiaControlPorts, FireOnPort1TriggersLightPen) {
    TCiaRig r;
    TFakeJoystick joy;
    r.cia->SetJoystick(&joy);
    r.cia->SetPortSource(0, CPU::CiaJoyPort::kJoystick1);
    joy.lines[5] = uint8_t(~0x10);
    r.lightPen.clear();
    r.Clock(10000, 1000);
    ASSERT_FALSE(r.lightPen.empty());
    EXPECT_FALSE(r.lightPen.back()) << "PB4 low";
}

TEST(CiaControlPorts, PaddlesFollowPortASelection) {
    TCiaRig r;
    TFakeJoystick joy;
    joy.paddleA[5] = 0x11;
    joy.paddleB[5] = 0x22;
    joy.paddleA[6] = 0x33;
    joy.paddleB[6] = 0x44;
    r.cia->SetJoystick(&joy);
    r.cia->SetPortSource(0, CPU::CiaJoyPort::kJoystick1);
    r.cia->SetPortSource(1, CPU::CiaJoyPort::kJoystick2);
    struct tCase {
        uint8_t pa;
        uint8_t a, b;
    };
    for (const tCase& c : {tCase{0x80, 0x33, 0x44}, tCase{0x40, 0x11, 0x22},
                           tCase{0x00, 0xFF, 0xFF}, tCase{0xC0, 0x11, 0x22}}) {
        SCOPED_TRACE(int(c.pa));
        r.Write(0xDC02, 0xFF);
        r.Write(0xDC00, c.pa);
        uint8_t a = 0, b = 0;
        r.cia->GetPaddles(&a, &b);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
    }
}

TEST(CiaControlPorts, MouseIsPolledEvery1000Cycles) {
    TCiaRig r;
    TFakeJoystick joy;
    r.cia->SetJoystick(&joy);
    r.cia->SetPortSource(0, CPU::CiaJoyPort::kMouse1351);
    joy.paddleA[8] = 0x40; // POT X: 1351 position bits
    joy.paddleB[8] = 0x7E;
    joy.reads.clear();
    r.Clock(999);
    EXPECT_TRUE(joy.reads.empty());
    r.Clock(1);
    ASSERT_EQ(joy.reads.size(), 1u);
    EXPECT_EQ(joy.reads[0], 8u);
    r.Write(0xDC00, 0x40);
    uint8_t a = 0, b = 0;
    r.cia->GetPaddles(&a, &b);
    EXPECT_EQ(a, 0x40);
    EXPECT_EQ(b, 0x7E);
    // A plain joystick waits for the 10000-cycle poll.
    r.cia->SetPortSource(0, CPU::CiaJoyPort::kJoystick1);
    joy.reads.clear();
    r.Clock(8000, 1000); // 9000 cycles since the last 10000-cycle poll
    EXPECT_TRUE(joy.reads.empty());
    r.Clock(1000);
    EXPECT_EQ(joy.reads.size(), 1u);
}

TEST(CiaNetplay, ClientSendsInputToSinkAndHostAppliesIt) {
    struct TSink : CPU::INetEvent {
        void Key(uint32_t row, uint32_t column, bool down) override {
            keys.push_back({row * 8 + column, down});
        }
        void PortBits(uint32_t port, uint8_t bits) override { ports.push_back({port, bits}); }
        std::vector<std::pair<uint32_t, bool>> keys;
        std::vector<std::pair<uint32_t, uint32_t>> ports;
    } sink;
    TCiaRig client;
    client.cia->SetNetSink(&sink);
    client.cia->SetPortSource(1, CPU::CiaJoyPort::kKeySet2);
    client.cia->SetPcKey(0x41, true);
    EXPECT_TRUE(ScanRows(client).empty()) << "the client's own matrix stays clear";
    ASSERT_EQ(sink.keys.size(), 1u);
    EXPECT_EQ(sink.keys[0], (std::pair<uint32_t, bool>{1 * 8 + 2, true}));
    EXPECT_TRUE(client.cia->PortKeyEvent(0x45, true));
    ASSERT_EQ(sink.ports.size(), 1u);
    EXPECT_EQ(sink.ports[0], (std::pair<uint32_t, uint32_t>{1, uint8_t(~0x10)}));
    EXPECT_EQ(client.cia->Record(1).Value(), 0xFF);

    TCiaRig host;
    host.cia->Key(1, 2, true);
    host.cia->PortBits(1, uint8_t(~0x10));
    host.cia->PortBits(2, 0x00); // no such port
    EXPECT_EQ(ScanRows(host), (std::set<tKey>{{1, 2}}));
    host.Write(0xDC00, 0xFF);
    EXPECT_EQ(host.Read(0xDC00) & 0x1F, 0x0F);
}

} // namespace
