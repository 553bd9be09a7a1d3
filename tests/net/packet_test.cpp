/*
 * Checks the byte layout of sealed packets, the refusals of the parser, the ordering rules of a
 * receiving channel and the roster and directory helpers. Bytes take two routes: messages go
 * through AddMessage and a seal and are compared with expected wire bytes, or hand-written
 * datagrams go into Parse and ParseWhy. Messages are in host order outside a packet and in wire
 * order once added, and Parse turns them back. Channel tests work on packets that live inside the
 * channel's own ring, so a packet is obtained from Store before it is filled, sealed or handed to
 * OnReceive.
 */
#include "net/messages.h"
#include "net/packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the header and the messages as they stand now. The header is complete only after a seal,
// so tests that call this earlier compare from offset 16 onwards.
Bytes WireOf(const TNetPacket& p) {
    return Bytes(p.Bytes(), p.Bytes() + p.TotalLength());
}

// A datagram written by hand: big-endian header with a correct check value, then the
// given payload bytes.
Bytes Datagram(const Bytes& payload, uint32_t sequence = 0, uint32_t mask = 0) {
    // The length counts the 16 header bytes too. A one-byte keep-alive gives 17, and 0x56 * 17 =
    // 1462 = 0x05B6. For the oversized payload of 1025 the product 0x56 * 1041 no longer fits 16
    // bits, and the cast keeps the low half.
    const uint16_t length = static_cast<uint16_t>(16 + payload.size());
    const uint16_t check = static_cast<uint16_t>(0x56 * length);
    // Layout by offset: 0 magic 0x3456, 2 check, 4 sequence, 8 mask, 12 length, 14 a reserved
    // field that must be zero. The rejection table patches single bytes by these offsets.
    Bytes d = {0x34,
               0x56,
               static_cast<uint8_t>(check >> 8),
               static_cast<uint8_t>(check),
               static_cast<uint8_t>(sequence >> 24),
               static_cast<uint8_t>(sequence >> 16),
               static_cast<uint8_t>(sequence >> 8),
               static_cast<uint8_t>(sequence),
               static_cast<uint8_t>(mask >> 24),
               static_cast<uint8_t>(mask >> 16),
               static_cast<uint8_t>(mask >> 8),
               static_cast<uint8_t>(mask),
               static_cast<uint8_t>(length >> 8),
               static_cast<uint8_t>(length),
               0,
               0};
    d.reserve(d.size() + payload.size());
    for (uint8_t b : payload)
        d.push_back(b);
    return d;
}

// The type must be one with a known size, because byte 0 is written without a check. The zero fill
// is already acceptable to Parse for several types, but not for a sound part, whose count may not
// be 0.
Bytes Message(uint8_t type) {
    Bytes m(static_cast<size_t>(NetMessageSize(type)), 0);
    m[0] = type;
    return m;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One message byte after 16 header bytes makes the length 0x0011 and the check 0x05B6. Sequence
// and mask stay zero in an unsequenced packet.
TEST(NetPacket, SealedKeepAliveIsSeventeenBytesWithCheck05B6) {
    TNetPacket p;
    uint8_t keepAlive[1];
    NetMakeKeepAlive(keepAlive);
    ASSERT_TRUE(p.AddMessage(keepAlive));
    p.SealUnsequenced();
    const Bytes expected = {0x34, 0x56, 0x05, 0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x11, 0, 0, 0x01};
    EXPECT_EQ(WireOf(p), expected);
}

// Seal numbers each packet and builds its mask from the packets sealed before it, so the order of
// the loop decides the expected values.
TEST(NetPacket, ChannelSealNumbersFromOneAndRecordsContent) {
    TNetChannel channel;
    channel.Init(8);
    uint8_t keepAlive[1];
    NetMakeKeepAlive(keepAlive);
    uint8_t key[2] = {kMsgKey, 0xF1};
    // Content, keep-alive, content: the third packet's mask says 01b -> bit 0 (the
    // keep-alive before it) clear, bit 1 (the first) set.
    const uint8_t* contents[] = {key, keepAlive, key, keepAlive};
    // Bit n describes the packet n + 1 places back, set for content and clear for a keep-alive.
    // The fourth packet looks back on key, keep-alive, key, which gives 101b = 5.
    const uint32_t masks[] = {0, 1, 2, 5};
    for (int i = 0; i < 4; ++i) {
        TNetPacket* p = channel.Store();
        ASSERT_TRUE(p->AddMessage(contents[i]));
        channel.Seal(p);
        const Bytes w = WireOf(*p);
        SCOPED_TRACE(i);
        // The fields are put together byte by byte, so the comparison does not depend on the byte
        // order of the machine running the test.
        EXPECT_EQ((w[4] << 24 | w[5] << 16 | w[6] << 8 | w[7]), i + 1);
        EXPECT_EQ(static_cast<uint32_t>(w[8] << 24 | w[9] << 16 | w[10] << 8 | w[11]), masks[i]);
        EXPECT_EQ((w[2] << 8 | w[3]), (0x56 * static_cast<int>(w.size())) & 0xFFFF);
    }
    // Sealed packets are found by their network-order numbers.
    int position = -1;
    // The argument is an ordinary host number although the stored packets hold it turned around.
    // Numbers start at 1 and positions at 0, so packet 3 sits at position 2; number 5 has not been
    // given out.
    ASSERT_NE(channel.FindBySequenceNet(3, &position), nullptr);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(channel.FindBySequenceNet(5), nullptr);
}

// A run of bytes inside a message, counted from its type byte, that is reversed on the wire.
struct tField {
    int offset;
    int width;
};

struct tTypeRow {
    uint8_t type;
    int size;
    std::vector<tField> bigEndian; // the only fields that are turned around
};

// Every type: its size and its big-endian fields. Values are chosen to pass the bounds
// of the validating accessors, so each row also round-trips through Parse.
TEST(NetMessages, EveryTypeHasItsSizeAndOnlyItsListedFieldsAreBigEndian) {
    // Each row reads type, size, then offset and width pairs. Type 12 has an empty list although
    // it carries a four-byte id, because that id travels little-endian.
    const tTypeRow rows[] = {
        {1, 1, {}},          {2, 3, {}},          {3, 5, {{1, 4}}},           {4, 1, {}},
        {5, 21, {{1, 4}}},   {6, 2, {}},          {7, 256, {{1, 2}, {3, 4}}}, {8, 2, {}},
        {9, 3, {}},          {10, 256, {{1, 2}}}, {11, 256, {{1, 2}}},        {12, 5, {}},
        {13, 83, {}},        {14, 13, {}},        {15, 10, {{4, 2}, {6, 4}}}, {16, 256, {{254, 2}}},
        {17, 56, {{54, 2}}}, {18, 35, {}},
    };
    for (const tTypeRow& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        ASSERT_EQ(NetMessageSize(row.type), row.size);
        Bytes m(static_cast<size_t>(row.size));
        // Neighbouring bytes differ by 7 (10, 17, 24 and so on), so a field that is turned when it
        // should not be, or left alone when it should be turned, changes the comparison.
        for (int i = 1; i < row.size; ++i)
            m[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
        m[0] = row.type;
        // Keep the bounded fields in range (host order, little-endian).
        switch (row.type) {
        // These are the largest lengths accepted for the three types; ParseRejectionTable shows
        // that 250, 254 and 252 are refused.
        case 7: NetPut16(m.data(), 1, 249); break;
        case 10: NetPut16(m.data(), 1, 253); break;
        case 11: NetPut16(m.data(), 1, 251); break;
        case 13:
            // The fill pattern would leave 10 in the count and 9 in byte 74. A count of 8 is the
            // maximum, and the slots become 7 down to 0, all within range.
            m[1] = 8;
            for (int i = 0; i < 8; ++i)
                m[2 + static_cast<size_t>(i)] = static_cast<uint8_t>(7 - i);
            m[74] = 3;
            break;
        case 16:
            // The part index 4 must be below the part count 5, and at most 251 data bytes may be
            // in use.
            m[252] = 4;
            m[253] = 5;
            NetPut16(m.data(), 254, 251);
            break;
        case 17:
            // Index 0 of 1 part, with 50 bytes in use. The data are pairs that begin with a
            // register number, so the loop rewrites bytes 1, 3, 5 up to 49 to values below 32 and
            // leaves the bytes between them as filled.
            m[51] = 0;
            m[52] = 1;
            NetPut16(m.data(), 54, 50);
            for (int i = 0; i < 50; i += 2)
                m[1 + static_cast<size_t>(i)] = static_cast<uint8_t>(i % 32);
            break;
        default: break;
        }
        // AddMessage must leave m itself in host order: m is the source of the expected bytes
        // below and is compared again after the round trip.
        TNetPacket p;
        ASSERT_TRUE(p.AddMessage(m.data()));
        EXPECT_EQ(p.TotalLength(), 16 + row.size);
        const Bytes wire = WireOf(p);
        Bytes expected = m;
        // Mirrors each listed field. For offset 1 and width 4, expected[1] takes m[4], expected[2]
        // takes m[3], and so on; bytes outside the list must match m unchanged.
        for (const tField& f : row.bigEndian)
            for (int k = 0; k < f.width; ++k)
                expected[static_cast<size_t>(f.offset + k)] =
                    m[static_cast<size_t>(f.offset + f.width - 1 - k)];
        EXPECT_EQ(Bytes(wire.begin() + 16, wire.end()), expected);

        // The seal has to come before Parse, which refuses a datagram whose check value does not
        // match its length.
        p.SealUnsequenced();
        TNetPacket back;
        ASSERT_TRUE(back.Parse(p.Bytes(), p.TotalLength()));
        ASSERT_EQ(back.Count(), 1);
        EXPECT_EQ(Bytes(back.Message(0), back.Message(0) + row.size), m);
    }
}

// Both messages hold 258 = 0x0102, so the two byte orders can be seen side by side: 02 01 00 00
// against 00 00 01 02.
TEST(NetMessages, GoldenFieldBytes) {
    // A command id travels little-endian, a resend sequence big-endian.
    uint8_t command[5] = {kMsgCommand};
    NetSetCommandId(command, 258);
    uint8_t resend[5] = {kMsgResendRequest};
    // The number is written in host order here; AddMessage does the turning when it copies the
    // message into the packet.
    NetPut32(resend, 1, 258);
    TNetPacket p;
    ASSERT_TRUE(p.AddMessage(command));
    ASSERT_TRUE(p.AddMessage(resend));
    const Bytes wire = WireOf(p);
    EXPECT_EQ(Bytes(wire.begin() + 16, wire.end()),
              (Bytes{12, 0x02, 0x01, 0x00, 0x00, 3, 0x00, 0x00, 0x01, 0x02}));
    // Bit 0 carries the boolean, so 0xF1 and 0xF0 describe the same key, and the key 0, 0 still
    // gives a non-zero byte when the flag is true.
    EXPECT_EQ(NetKeyEvent(7, 4, true), 0xF1);
    EXPECT_EQ(NetKeyEvent(7, 4, false), 0xF0);
    EXPECT_EQ(NetKeyEvent(0, 0, true), 0x01);
}

// Two limits apply independently, four messages and 1024 message bytes, and a refused message must
// not count towards either.
TEST(NetPacket, AddMessageRefusesBadTypesAFifthMessageAndOverflow) {
    TNetPacket p;
    const Bytes bad0 = {0}, bad19 = {19};
    EXPECT_FALSE(p.AddMessage(bad0.data()));
    EXPECT_FALSE(p.AddMessage(bad19.data()));
    const Bytes big = Message(kMsgChat);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(p.AddMessage(big.data())) << i;
    // Four messages of 256 bytes reach both limits at once, so the refusal that follows does not
    // tell which one applied. The packets below separate them.
    EXPECT_EQ(p.TotalLength(), 16 + 1024);
    const Bytes small = Message(kMsgKeepAlive);
    EXPECT_FALSE(p.AddMessage(small.data()));

    // After 3 * 256 + 1 = 769 bytes there is plenty of room, so the last refusal can come only
    // from the message count.
    TNetPacket q;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(q.AddMessage(big.data()));
    ASSERT_TRUE(q.AddMessage(small.data()));
    EXPECT_FALSE(q.AddMessage(small.data())); // a fifth
    // The fourth place also takes a message longer than one byte: 3 * 256 + 2 = 770 bytes.
    TNetPacket r;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(r.AddMessage(big.data()));
    const Bytes key = Message(kMsgKey);
    ASSERT_TRUE(r.AddMessage(key.data()));
    EXPECT_EQ(r.Count(), 4);
}

// Each datagram is built to break one rule while the rest of it stays correct, so the result code
// shows which check refused it.
TEST(NetPacket, ParseRejectionTable) {
    const Bytes keep = Message(kMsgKeepAlive);
    const Bytes good = Datagram(keep);
    auto withByte = [](Bytes d, size_t at, uint8_t v) {
        d[at] = v;
        return d;
    };
    // The check value is recomputed for the false length. Otherwise the datagram would be refused
    // for its check, and the comparison of the length field with the real size would go untested.
    auto withLength = [](Bytes d, uint16_t length) {
        d[12] = static_cast<uint8_t>(length >> 8);
        d[13] = static_cast<uint8_t>(length);
        const uint16_t check = static_cast<uint16_t>(0x56 * length);
        d[2] = static_cast<uint8_t>(check >> 8);
        d[3] = static_cast<uint8_t>(check);
        return d;
    };
    // Datagram copies its payload untouched, so multi-byte fields are written here in wire order,
    // high byte first: 0x00 0xFA is 250.
    Bytes state = Message(kMsgStateChunk);
    state[1] = 0x00;
    state[2] = 0xFA; // 250 > 249
    Bytes dir = Message(kMsgDirectory);
    dir[2] = 254;
    Bytes chat = Message(kMsgChat);
    chat[2] = 252;
    Bytes roster = Message(kMsgRoster);
    roster[1] = 9;
    Bytes rosterSlot = Message(kMsgRoster);
    // One player is listed, in slot 8. Slots run from 0 to 7, so this is the first value out of
    // range.
    rosterSlot[1] = 1;
    rosterSlot[2] = 8;
    rosterSlot[74] = 0xFF;
    Bytes frameIndex = Message(kMsgFramePart);
    // With 3 parts the valid indexes are 0 to 2.
    frameIndex[252] = 3;
    frameIndex[253] = 3;
    // The count is set to 1 so that index 0 is valid and the used length of 252 is the only bad
    // field.
    Bytes frameUsed = Message(kMsgFramePart);
    frameUsed[253] = 1;
    frameUsed[255] = 252;
    // Two used bytes make one pair, and its register 32 lies just past the last valid one, 31.
    // With nothing in use the register would not belong to the data.
    Bytes soundRegister = Message(kMsgSoundPart);
    soundRegister[52] = 1;
    soundRegister[55] = 2;
    soundRegister[1] = 32;
    Bytes soundUsed = Message(kMsgSoundPart);
    soundUsed[52] = 1;
    soundUsed[55] = 52;
    Bytes soundCount = Message(kMsgSoundPart);

    // Some rows also fix the order of the checks. The 1025 payload bytes are all keep-alives, yet
    // the answer is too long and not too many. In {1, 1, 9} the last byte is a valid type that
    // needs 3 bytes with 1 left, so it counts as a cut message. A header with no messages at all
    // is accepted.
    const struct {
        const char* name;
        Bytes datagram;
        TNetPacket::ParseResult result;
    } cases[] = {
        {"a whole keep-alive", good, TNetPacket::kParseOk},
        {"a bare header", Datagram({}), TNetPacket::kParseOk},
        {"15 bytes", Bytes(good.begin(), good.begin() + 15), TNetPacket::kParseShort},
        {"1025 payload bytes", Datagram(Bytes(1025, 1)), TNetPacket::kParseTooLong},
        {"wrong magic", withByte(good, 1, 0x57), TNetPacket::kParseBadHeader},
        {"reserved field 1", withByte(good, 15, 1), TNetPacket::kParseBadHeader},
        {"wrong check value", withByte(good, 3, 0xB7), TNetPacket::kParseBadHeader},
        {"length field disagrees", withLength(good, 18), TNetPacket::kParseBadHeader},
        {"type 0", Datagram({0}), TNetPacket::kParseBadType},
        {"type 19", Datagram({19}), TNetPacket::kParseBadType},
        {"ends inside a message", Datagram({kMsgActivity, 1}), TNetPacket::kParseCutMessage},
        {"trailing bytes", Datagram({1, 1, 9}), TNetPacket::kParseCutMessage},
        {"a fifth message", Datagram({1, 1, 1, 1, 1}), TNetPacket::kParseTooMany},
        {"state chunk of 250", Datagram(state), TNetPacket::kParseBadField},
        {"directory text of 254", Datagram(dir), TNetPacket::kParseBadField},
        {"chat text of 252", Datagram(chat), TNetPacket::kParseBadField},
        {"roster of 9", Datagram(roster), TNetPacket::kParseBadField},
        {"roster slot 8", Datagram(rosterSlot), TNetPacket::kParseBadField},
        {"frame part index = count", Datagram(frameIndex), TNetPacket::kParseBadField},
        {"frame part using 252", Datagram(frameUsed), TNetPacket::kParseBadField},
        {"sound register 32", Datagram(soundRegister), TNetPacket::kParseBadField},
        {"sound part using 52", Datagram(soundUsed), TNetPacket::kParseBadField},
        {"sound part count 0", Datagram(soundCount), TNetPacket::kParseBadField},
        {"a bad field in a full packet", Datagram(Concat({chat, dir, dir, dir})),
         TNetPacket::kParseBadField},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TNetPacket p;
        EXPECT_EQ(p.ParseWhy(c.datagram.data(), static_cast<int>(c.datagram.size())), c.result);
    }
    TNetPacket p;
    // A null pointer is refused whatever length comes with it.
    EXPECT_FALSE(p.Parse(nullptr, 100));
}

TEST(NetPacket, ParsedPacketIsInHostOrder) {
    // Bytes 1 to 4 become 00 00 01 02 in wire order, which must read as 258 after parsing. The
    // sequence and mask below use their top bytes too, so a half-turned field would show.
    Bytes resend = Message(kMsgResendRequest);
    resend[4] = 0x02;
    resend[3] = 0x01;
    const Bytes d = Datagram(Concat({Message(kMsgKeepAlive), resend}), 0x01020304, 0x80000001);
    TNetPacket p;
    ASSERT_TRUE(p.Parse(d.data(), static_cast<int>(d.size())));
    EXPECT_EQ(p.Sequence(), 0x01020304u);
    EXPECT_EQ(p.Mask(), 0x80000001u);
    EXPECT_EQ(p.LengthField(), d.size());
    ASSERT_EQ(p.Count(), 2);
    EXPECT_EQ(NetGet32(p.Message(1), 1), 258u);
    EXPECT_FALSE(p.IsKeepAliveOnly());
    // An index equal to the count yields null, which lets a caller walk the messages until none is
    // left.
    EXPECT_EQ(p.Message(2), nullptr);
}

TEST(NetPacket, NextMessageWalksAndStopsAtBadOrCutMessages) {
    // Only 7 of the 8 bytes are offered. The steps are 1 byte, then 3, and the resend request then
    // needs 5 with 3 left. NextMessage lowers remaining through a reference, so the same variable
    // has to be passed to each call.
    uint8_t area[8] = {kMsgKeepAlive, kMsgActivity, 1, 2, kMsgResendRequest, 0, 0};
    int remaining = 7;
    uint8_t* m = area;
    m = TNetPacket::NextMessage(m, remaining, false);
    ASSERT_EQ(m, area + 1);
    EXPECT_EQ(remaining, 6);
    m = TNetPacket::NextMessage(m, remaining, false);
    ASSERT_EQ(m, area + 4);
    EXPECT_EQ(remaining, 3);
    EXPECT_EQ(TNetPacket::NextMessage(m, remaining, false), nullptr); // 5 needed, 3 left
    int one = 1;
    uint8_t bad[1] = {0};
    EXPECT_EQ(TNetPacket::NextMessage(bad, one, false), nullptr);
}

// ---------------------------------------------------------------------------------------
// Receiving in order

struct tArrival {
    // Number 0 marks an unsequenced packet: it is handed back at once and does not move the last
    // received number.
    uint32_t sequence;
    // Bit n tells whether packet sequence - 1 - n had content. For sequence 4, 0x6 means that 3
    // was a keep-alive and that 2 and 1 had content.
    uint32_t mask;
    bool returned;       // OnReceive hands back a packet
    int synthesised;     // keep-alives put in (-1: stream restarted)
    uint32_t resendFrom; // 0 for none
    uint32_t lastAfter;  // last received sequence afterwards
};

// An empty ringAfter means that the ring was cleared by a restart, or, when keep-alives were put
// in, that the test checks the long run of fillers separately.
struct tReceiveCase {
    const char* name;
    std::vector<tArrival> arrivals;
    std::vector<uint32_t> ringAfter; // sequences held, oldest first
};

// A gap is walked from the oldest missing number. Lost keep-alives are made up on the spot, and
// the first lost packet with content stops the walk and asks for a resend from there. A packet
// that is not handed back does not stay in the ring.
TEST(NetChannel, OnReceiveTable) {
    // The limits lie between neighbouring rows. From 1 to 30 is a step of 29 and is filled with 28
    // keep-alives; from 1 to 31 restarts. Sequence 7 with bit 4 set has lost 7 - 1 - 4 = 2, five
    // back, and asks for it; sequence 8 with bit 5 set has also lost 2, six back, and restarts.
    // After a restart the last number is 0, so the next packet is accepted with any number and its
    // mask is not consulted.
    const tReceiveCase cases[] = {
        {"in order", {{1, 0, true, 0, 0, 1}, {2, 1, true, 0, 0, 2}}, {1, 2}},
        {"keep-alive 3 lost: synthesised before 4",
         {{1, 0, true, 0, 0, 1}, {2, 1, true, 0, 0, 2}, {4, 0x6, true, 1, 0, 4}},
         {1, 2, 3, 4}},
        {"content 2 lost: resend from 2", {{1, 0, true, 0, 0, 1}, {4, 0x2, false, 0, 2, 1}}, {1}},
        {"keep-alive 2 then content 3 lost",
         {{1, 0, true, 0, 0, 1}, {4, 0x1, false, 1, 3, 2}},
         {1, 2}},
        {"gap of 40 restarts",
         {{1, 0, true, 0, 0, 1}, {40, 0, false, -1, 0, 0}, {41, 0, true, 0, 0, 41}},
         {41}},
        {"gap of 29 is filled", {{1, 0, true, 0, 0, 1}, {30, 0, true, 28, 0, 30}}, {}},
        {"gap of 30 restarts", {{1, 0, true, 0, 0, 1}, {31, 0, false, -1, 0, 0}}, {}},
        {"content lost 5 back: resend", {{1, 0, true, 0, 0, 1}, {7, 1u << 4, false, 0, 2, 1}}, {1}},
        {"content lost 6 back: restart",
         {{1, 0, true, 0, 0, 1}, {8, 1u << 5, false, -1, 0, 0}},
         {}},
        {"duplicate dropped", {{1, 0, true, 0, 0, 1}, {1, 0, false, 0, 0, 1}}, {1}},
        {"older dropped",
         {{5, 0, true, 0, 0, 5}, {6, 0, true, 0, 0, 6}, {5, 0, false, 0, 0, 6}},
         {5, 6}},
        {"unsequenced passes untouched", {{0, 0, true, 0, 0, 0}, {7, 0, true, 0, 0, 7}}, {0, 7}},
        {"first packet of any number", {{1000, 0xFFFF, true, 0, 0, 1000}}, {1000}},
    };
    for (const tReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TNetChannel channel;
        channel.Init(64);
        for (const tArrival& a : c.arrivals) {
            SCOPED_TRACE(a.sequence);
            // The packet is written into the ring before its order is judged. Fillers must end up
            // in front of it, so afterwards the test reads the packet through the returned pointer
            // and not through p.
            TNetPacket* p = channel.Store();
            uint8_t key[2] = {kMsgKey, 1};
            p->AddMessage(key);
            p->SetSequence(a.sequence);
            p->SetMask(a.mask);
            // The check depends on the packet's length, so it is set after the message has been
            // added. The ring items are tested with IsValid further down.
            p->SetCheck(p->Checksum());
            // The value 99 is not expected in any row, so a zero in the results proves that
            // OnReceive wrote both outputs even when there was nothing to report.
            int synthesised = 99;
            uint32_t resendFrom = 99;
            TNetPacket* got = channel.OnReceive(p, &synthesised, &resendFrom);
            EXPECT_EQ(got != nullptr, a.returned);
            if (got) {
                EXPECT_EQ(got->Sequence(), a.sequence);
                EXPECT_EQ(got->Count(), 1);
                EXPECT_EQ(got->Message(0)[0], kMsgKey);
            }
            EXPECT_EQ(synthesised, a.synthesised);
            EXPECT_EQ(resendFrom, a.resendFrom);
            EXPECT_EQ(channel.LastReceived(), a.lastAfter);
        }
        // Picks out the row with the gap of 29, the only one with two arrivals, fillers on the
        // second and an empty ringAfter.
        if (c.ringAfter.empty() && c.arrivals.size() == 2 && c.arrivals[1].synthesised > 0) {
            // The filled gap: 1, 28 keep-alives, 30.
            ASSERT_EQ(channel.Count(), 30);
            for (int i = 0; i < 30; ++i)
                EXPECT_EQ(channel.Item(i)->Sequence(), static_cast<uint32_t>(i + 1));
            for (int i = 1; i < 29; ++i)
                EXPECT_TRUE(channel.Item(i)->IsKeepAliveOnly());
            continue;
        }
        ASSERT_EQ(channel.Count(), static_cast<int>(c.ringAfter.size()));
        for (size_t i = 0; i < c.ringAfter.size(); ++i) {
            const TNetPacket* held = channel.Item(static_cast<int>(i));
            EXPECT_EQ(held->Sequence(), c.ringAfter[i]);
            EXPECT_TRUE(held->IsValid()) << "ring item " << i;
        }
    }
}

// Both packets are empty with a mask of 0, so the missing number 2 counts as a keep-alive. The two
// output pointers may be null.
TEST(NetChannel, SynthesisedKeepAliveCarriesAFreshCheckValue) {
    TNetChannel channel;
    channel.Init(8);
    TNetPacket* p = channel.Store();
    p->SetSequence(1);
    channel.OnReceive(p, nullptr, nullptr);
    p = channel.Store();
    p->SetSequence(3);
    ASSERT_NE(channel.OnReceive(p, nullptr, nullptr), nullptr);
    const TNetPacket* filler = channel.Item(1);
    ASSERT_NE(filler, nullptr);
    EXPECT_EQ(filler->Sequence(), 2u);
    EXPECT_TRUE(filler->IsKeepAliveOnly());
    EXPECT_EQ(filler->TotalLength(), 17);
    EXPECT_EQ(filler->Check(), 0x05B6);
}

// Sequences must be stored in ascending order for a search by bisection to work. After six stores
// into four slots, 1 and 2 are gone and 3 to 6 remain, so 5 is at position 2.
TEST(NetChannel, RingOverwritesTheOldestAndFindsByBisection) {
    TNetChannel channel;
    channel.Init(4);
    for (uint32_t s = 1; s <= 6; ++s)
        channel.Store()->SetSequence(s);
    ASSERT_EQ(channel.Count(), 4);
    EXPECT_EQ(channel.Item(0)->Sequence(), 3u);
    EXPECT_EQ(channel.Item(3)->Sequence(), 6u);
    EXPECT_EQ(channel.Item(4), nullptr);
    EXPECT_EQ(channel.Item(-1), nullptr);
    int at = -1;
    ASSERT_NE(channel.FindBySequence(5, &at), nullptr);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(channel.FindBySequence(2), nullptr);
    channel.DropNewest();
    EXPECT_EQ(channel.Count(), 3);
    EXPECT_EQ(channel.Store()->Sequence(), 0u); // a stored slot comes back reset
    // A negative request gives the largest capacity, and Init also empties the ring. After Free
    // there are no slots, so Store returns null until Init is called again.
    channel.Init(-1);
    EXPECT_EQ(channel.Capacity(), TNetChannel::kMaxCapacity);
    EXPECT_EQ(channel.Count(), 0);
    channel.Free();
    EXPECT_EQ(channel.Capacity(), 0);
    EXPECT_EQ(channel.Store(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Roster helpers

TEST(NetRoster, NamesIndexesAndFreeSlots) {
    // Byte 1 holds the count, bytes 2 to 9 the slot of each listed player, and the names follow
    // from byte 10 in fields of 8 bytes, so the second begins at 18.
    uint8_t roster[83];
    NetMakeRoster(roster);
    roster[1] = 3;
    roster[2] = 0;
    roster[3] = 2;
    roster[4] = 5;
    std::memcpy(roster + 10, "Alice", 5);
    // Eight characters fill the field with no room for a terminator, so NetPlayerName cannot
    // simply return a pointer into the roster; it must end the name itself.
    std::memcpy(roster + 18, "EightChr", 8);
    const struct {
        int index;
        const char* name;
    } cases[] = {{-1, "None"}, {0, "Alice"}, {1, "EightChr"}, {2, "Player6"}, {3, nullptr}};
    // The third player has no name and sits in slot 5, so the name is made from the slot plus one.
    // Index -1 has a name of its own, while an index equal to the count gives null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const char* name = NetPlayerName(roster, c.index);
        if (!c.name)
            EXPECT_EQ(name, nullptr);
        else
            EXPECT_STREQ(name, c.name);
    }
    // Turns a slot into a list index: slot 5 is the third entry. Slot 1 is not listed.
    EXPECT_EQ(NetPlayerIndexOf(roster, 5), 2);
    EXPECT_EQ(NetPlayerIndexOf(roster, 1), -1);

    uint8_t other[83];
    NetMakeRoster(other);
    other[1] = 4;
    other[2] = 0;
    other[3] = 7;
    other[4] = 2;
    other[5] = 6;
    // Walks the second roster from the given index and returns the first entry whose slot the
    // first roster lacks. From 0, slot 0 is taken and 7 is not, giving 1; from 2, slot 2 is taken
    // and 6 is not, giving 3. A roster compared with itself has none.
    EXPECT_EQ(NetPlayerFirstFree(roster, other, 0), 1);
    EXPECT_EQ(NetPlayerFirstFree(roster, other, 2), 3);
    EXPECT_EQ(NetPlayerFirstFree(roster, roster, 0), -1);

    // A count beyond 8 from the network reads as no list at all.
    roster[1] = 200;
    // Trusting the count would place name 100 at 10 + 100 * 8 = 810, far outside the 83 bytes.
    // Slot 0 is still in byte 2, but the lookup below must not find it either.
    EXPECT_EQ(NetPlayerName(roster, 100), nullptr);
    EXPECT_EQ(NetPlayerIndexOf(roster, 0), -1);
}

// The text starts at byte 3, which leaves 253 bytes: 252 characters and the terminator in byte
// 255. The length field does not count the terminator, so "host:35272" gives 10.
TEST(NetMessages, DirectoryEntryCutsItsTextToFitWithTheTerminator) {
    uint8_t entry[256];
    NetMakeDirectoryEntry(entry, "host:35272");
    EXPECT_EQ(NetGet16(entry, 1), 10);
    EXPECT_STREQ(reinterpret_cast<const char*>(entry + 3), "host:35272");
    const std::string longText(400, 'x');
    NetMakeDirectoryEntry(entry, longText.c_str());
    EXPECT_EQ(NetGet16(entry, 1), 252);
    EXPECT_EQ(entry[255], 0);
    EXPECT_TRUE(NetMessageIsValid(entry));
}

} // namespace
