// The datasette with TAP images: the pulse codes both ways, play and record through the
// CIA pair's tape input, the counter and seeking, files and the snapshot block.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/cia/cia.h"
#include "machine/state/stream.h"
#include "media/tape/tape_file.h"
#include "tests/machine/cia/cia_rig.h"
#include "tests/media/media_test_util.h"

namespace CPU {
namespace {

using media_test::Buffer;
using media_test::Bytes;

// A TAP file as the format documents it, written here byte by byte.
std::vector<uint8_t> Tap(uint8_t version, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> file = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W'};
    file.push_back(version);
    file.insert(file.end(), {0, 0, 0});
    const uint32_t n = uint32_t(data.size());
    for (int i = 0; i < 4; ++i)
        file.push_back(uint8_t(n >> (8 * i)));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

void LoadImage(CTapeFile& tape, const std::vector<uint8_t>& file) {
    CSMem stream(Buffer(file), u"test.tap");
    ASSERT_TRUE(tape.Load(&stream, nullptr));
}

std::vector<int32_t> AllPulses(CTapeFile& tape) {
    std::vector<int32_t> pulses;
    for (int32_t p; (p = tape.ReadPulse()) != -1;)
        pulses.push_back(p);
    return pulses;
}

// ---- pulse codes -----------------------------------------------------------------------

struct tReadCase {
    const char* what;
    uint8_t version;
    std::vector<uint8_t> data;
    std::vector<int32_t> pulses;
};

TEST(TapPulses, ReadCodesByVersion) {
    const tReadCase cases[] = {
        {"v0 short and zero", 0, {0x30, 0x00}, {384, 2048}},
        {"v0 zero between", 0, {0x01, 0x00, 0xFF}, {8, 2048, 2040}},
        {"v1 24-bit count", 1, {0x00, 0x10, 0x27, 0x00}, {10000}},
        {"v1 capped at 3 s", 1, {0x00, 0xFF, 0xFF, 0xFF}, {2955747}},
        {"v1 just under the cap", 1, {0x00, 0xE3, 0x19, 0x2D, 0x30}, {2955747, 384}},
        {"v1 zero cut short", 1, {0x30, 0x00, 0x10}, {384, 0, 128}},
        {"v1 zero at the end", 1, {0x00}, {0}},
        {"unknown version zero", 2, {0x00, 0x10, 0x27, 0x00}, {0, 128, 312, 0}},
        {"empty", 1, {}, {}},
    };
    for (const tReadCase& c : cases) {
        CTapeFile tape;
        LoadImage(tape, Tap(c.version, c.data));
        EXPECT_EQ(AllPulses(tape), c.pulses) << c.what;
    }
}

struct tWriteCase {
    uint32_t cycles;
    std::vector<uint8_t> bytes;
};

TEST(TapPulses, WriteCodes) {
    const tWriteCase cases[] = {
        {0, {0x01}},
        {7, {0x01}},
        {8, {0x01}},
        {16, {0x02}},
        {384, {0x30}},
        {2047, {0xFF}},
        {2048, {0x00, 0x00, 0x08, 0x00}},
        {3000, {0x00, 0xB8, 0x0B, 0x00}},
        {0xFFFFFF, {0x00, 0xFF, 0xFF, 0xFF}},
        // A pause beyond the 24-bit field keeps its largest value, not its low bits.
        {20000000, {0x00, 0xFF, 0xFF, 0xFF}},
    };
    for (const tWriteCase& c : cases) {
        CTapeFile tape;
        LoadImage(tape, Tap(1, {}));
        tape.WritePulse(c.cycles);
        const std::vector<uint8_t> image = Bytes(tape.Image());
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + 20, image.end()), c.bytes) << c.cycles;
        EXPECT_EQ(tape.Position(), 20 + c.bytes.size()) << c.cycles;
    }
}

TEST(TapPulses, WrittenPulsesReadBack) {
    const std::vector<uint32_t> pulses = {352, 512, 672, 2048, 100000, 2955747, 8};
    CTapeFile tape;
    for (uint32_t p : pulses)
        tape.WritePulse(p);
    tape.Rewind();
    std::vector<int32_t> want(pulses.begin(), pulses.end());
    EXPECT_EQ(AllPulses(tape), want);
}

TEST(TapPulses, WritingInsideTheImageOverwritesAndKeepsWhatFollows) {
    CTapeFile tape;
    LoadImage(tape, Tap(1, {0x10, 0x20, 0x30, 0x40}));
    tape.ReadPulse();
    tape.WritePulse(0x55 * 8);
    const std::vector<uint8_t> image = Bytes(tape.Image());
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 20, image.end()),
              (std::vector<uint8_t>{0x10, 0x55, 0x30, 0x40}));
    // A long pulse near the end grows the image by what does not fit.
    tape.ReadPulse();
    tape.WritePulse(5000);
    EXPECT_EQ(tape.Image().Size(), 20u + 3 + 4);
}

// ---- headers and versions --------------------------------------------------------------

TEST(TapImage, BlankTapeGetsAValidHeaderOnItsFirstPulse) {
    CTapeFile tape; // a new tape: no image, position 20
    tape.WritePulse(384);
    tape.WritePulse(3000);
    const std::vector<uint8_t> want = Tap(1, {0x30, 0x00, 0xB8, 0x0B, 0x00});
    std::vector<uint8_t> image = Bytes(tape.Image());
    ASSERT_EQ(image.size(), want.size());
    // The length field is brought up to date when the image is saved.
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + 16, image.begin()));
    CSMem out;
    ASSERT_TRUE(tape.Save(&out));
    EXPECT_EQ(Bytes(out.ReadAll()), want);
}

TEST(TapImage, Version0IsRecodedOnSaveSoEveryPulseStays) {
    const std::vector<uint8_t> v0 = Tap(0, {0x30, 0x00, 0x40, 0x00});
    CTapeFile tape;
    LoadImage(tape, v0);
    const std::vector<int32_t> before = AllPulses(tape);
    CSMem out;
    ASSERT_TRUE(tape.Save(&out));
    const std::vector<uint8_t> saved = Bytes(out.ReadAll());
    EXPECT_EQ(saved, Tap(1, {0x30, 0x00, 0x00, 0x08, 0x00, 0x40, 0x00, 0x00, 0x08, 0x00}));
    CTapeFile again;
    LoadImage(again, saved);
    EXPECT_EQ(AllPulses(again), before);
}

TEST(TapImage, Version0IsRecodedOnFirstWriteAndThePositionFollows) {
    CTapeFile tape;
    LoadImage(tape, Tap(0, {0x00, 0x30, 0x00, 0x40}));
    EXPECT_EQ(tape.ReadPulse(), 2048);
    EXPECT_EQ(tape.ReadPulse(), 384);
    tape.WritePulse(3000); // over the second zero, as version 1 codes it
    EXPECT_EQ(tape.Image()[12], 1);
    // The recoded zero took four bytes: the new pulse replaces it and no more.
    EXPECT_EQ(tape.ReadPulse(), 512);
    tape.Rewind();
    EXPECT_EQ(AllPulses(tape), (std::vector<int32_t>{2048, 384, 3000, 512}));
}

TEST(TapImage, SaveRefusesAStubAndARunningRecording) {
    // A file shorter than the header is not taken: the drive stays without an image.
    CTapeFile stub;
    CSMem cut(Buffer(std::vector<uint8_t>(Tap(1, {}).size() - 1, 'x')), u"cut.tap");
    EXPECT_FALSE(stub.Load(&cut, nullptr));
    CSMem out;
    EXPECT_FALSE(stub.Save(&out));

    CTapeFile tape;
    LoadImage(tape, Tap(1, {0x30}));
    tape.Record();
    EXPECT_FALSE(tape.Save(&out)) << "recording, active";
    tape.Stop();
    EXPECT_TRUE(tape.Save(&out));
}

TEST(TapImage, LoadTakesTheWholeStreamAndRefusesAClosedOne) {
    CTapeFile tape;
    CSMem closed;
    EXPECT_FALSE(tape.Load(&closed, nullptr));
    EXPECT_EQ(tape.Image().Size(), 0u);
    // No length check: an image cut short (its length field says more) still plays what
    // it has.
    std::vector<uint8_t> cut = Tap(1, {0x30});
    cut[CTapeFile::kLengthOffset] = 0xFF;
    LoadImage(tape, cut);
    EXPECT_EQ(AllPulses(tape), (std::vector<int32_t>{384}));
}

TEST(TapImage, AFileWithoutTheSignatureOrAWholeHeaderIsRefused) {
    std::vector<uint8_t> lower = Tap(1, {0x30});
    lower[0] = 'c';
    std::vector<uint8_t> junk = Tap(1, {0x30});
    std::memcpy(junk.data(), "JUNK", 4);
    std::vector<uint8_t> shortHeader = Tap(1, {});
    shortHeader.pop_back();
    const auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"the signature alone", text("C64-TAPE-RAW")},
        {"a header one byte short", shortHeader},
        {"another signature", junk},
        {"the signature in lower case", lower},
        {"a text file", text("10 PRINT \"HELLO\"\n20 GOTO 10\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTapeFile tape;
        CSMem stream(Buffer(c.file), u"x.tap");
        EXPECT_FALSE(tape.Load(&stream, nullptr));
        EXPECT_EQ(tape.Image().Size(), 0u);
    }
    // A header with no pulses is a blank tape.
    CTapeFile blank;
    CSMem stream(Buffer(Tap(0, {})), u"blank.tap");
    EXPECT_TRUE(blank.Load(&stream, nullptr));
    EXPECT_EQ(blank.Image().Size(), CTapeFile::kHeaderSize);
}

// ---- counter and seeking ---------------------------------------------------------------

TEST(TapCounter, SeekAndCounterTable) {
    constexpr uint32_t kUnit = CTapeFile::kBytesPerCount;
    CTapeFile tape;
    LoadImage(tape, Tap(1, std::vector<uint8_t>(3 * kUnit + 100, 0x30)));
    const uint32_t size = tape.Image().Size(); // 3 x 5198 + 120
    struct tStep {
        const char* what;
        int32_t units;
        bool relative;
        uint32_t position;
    };
    const tStep steps[] = {
        {"absolute 2", 2, false, 2 * kUnit},
        {"back 5 from 2 stops at the first pulse", -5, true, 20},
        {"forward 1 from the start", 1, true, 20 + kUnit},
        {"absolute past the end", 100, false, size},
        {"relative past the end", 1, true, size},
        {"negative absolute", -3, false, 20},
        {"far negative absolute", INT32_MIN, false, 20},
        {"far positive relative", INT32_MAX, true, size},
        {"absolute 0", 0, false, 20},
    };
    for (const tStep& s : steps) {
        const uint32_t counter = tape.Seek(s.units, s.relative);
        EXPECT_EQ(tape.Position(), s.position) << s.what;
        EXPECT_EQ(counter, s.position / kUnit) << s.what;
        EXPECT_EQ(tape.GetCounter(), s.position / kUnit) << s.what;
    }
}

TEST(TapCounter, StatusCountsFromTheMarkAndShowsTheKeys) {
    constexpr uint32_t kUnit = CTapeFile::kBytesPerCount;
    CTapeFile tape;
    LoadImage(tape, Tap(1, std::vector<uint8_t>(4 * kUnit, 0x30)));
    EXPECT_EQ(tape.GetStatus(), 0u) << "not active after loading";
    tape.Seek(2, false);
    tape.SetMark();
    EXPECT_EQ(tape.GetStatus(), 0u | CTapeFile::kStatusStopped);
    tape.Seek(3, false);
    EXPECT_EQ(tape.GetStatus(), 1u | CTapeFile::kStatusStopped);
    // A few bytes before the mark the wheel reads 999.
    tape.Seek(1, false);
    for (int i = 0; i < int(kUnit) - 3; ++i)
        tape.ReadPulse();
    EXPECT_EQ(tape.Position(), 2 * kUnit - 3);
    tape.Play();
    EXPECT_EQ(tape.GetStatus(), 999u | CTapeFile::kStatusPlaying);
    tape.Record();
    EXPECT_EQ(tape.GetStatus(), 999u | CTapeFile::kStatusRecording);
    // Five seconds without a key or motor make the tape inactive.
    tape.Stop();
    EXPECT_TRUE(tape.IsActive());
    tape.Clock(CTapeFile::kActiveCycles, CTapeFile::kPortMotor, nullptr);
    EXPECT_FALSE(tape.IsActive());
    EXPECT_EQ(tape.GetStatus(), 0u);
}

TEST(TapCounter, RewindsAndLength) {
    constexpr uint32_t kUnit = CTapeFile::kBytesPerCount;
    struct tLength {
        uint32_t bytes, units;
    };
    constexpr uint32_t kHeader = CTapeFile::kHeaderSize;
    // The whole image counts, its header included.
    for (const tLength l : {tLength{0, 0}, tLength{kHeader, 1}, tLength{kHeader + 1, 1},
                            tLength{kUnit, 1}, tLength{kUnit + 1, 2}, tLength{2 * kUnit, 2}}) {
        CTapeFile tape;
        if (l.bytes) LoadImage(tape, Tap(1, std::vector<uint8_t>(l.bytes - kHeader, 1)));
        EXPECT_EQ(tape.GetLength(), l.units) << l.bytes;
    }

    CTapeFile tape;
    LoadImage(tape, Tap(1, std::vector<uint8_t>(3 * kUnit, 0x30)));
    tape.Seek(2, false);
    tape.SetMark();
    tape.Seek(3, false);
    tape.RewindToMark();
    EXPECT_EQ(tape.Position(), 2 * kUnit);
    tape.Rewind();
    EXPECT_EQ(tape.Position(), 20u);
    EXPECT_EQ(tape.Mark(), 0u);
    // The mark of 0 lies inside the header: back to the mark is back to the first pulse.
    tape.Seek(1, false);
    tape.RewindToMark();
    EXPECT_EQ(tape.Position(), 20u);
}

// ---- playing and recording through the CIA pair ----------------------------------------

constexpr uint16_t kIcr1 = 0xDC0D;
constexpr uint8_t kFlagBit = 0x10;

// The 6510 port: cassette lines as outputs, motor on or off, write line high or low.
void SetPort(cia_test::TCiaRig& rig, bool motor, bool write = false) {
    rig.memory.WriteByte(0x0000, 0x2F);
    rig.memory.WriteByte(0x0001, uint8_t(0x07 | (motor ? 0 : 0x20) | (write ? 0x08 : 0)));
}

struct tEdge {
    uint64_t time; // cycle of the pulse, from the step's end less its lateness
    bool operator==(const tEdge&) const = default;
};

class TEventCounter {
public:
    intptr_t OnEvent(intptr_t value) {
        values.push_back(value);
        return 0;
    }
    std::vector<intptr_t> values;
};

// Clocks the pair in steps, acknowledging every FLAG interrupt, and notes when each came.
std::vector<uint64_t> RunAndCollect(cia_test::TCiaRig& rig, uint64_t& now, uint64_t cycles,
                                    uint32_t step) {
    std::vector<uint64_t> edges;
    for (uint64_t done = 0; done < cycles; done += step) {
        const size_t before = rig.lines.calls.size();
        rig.cia->Clock(step);
        now += step;
        for (size_t i = before; i < rig.lines.calls.size(); ++i) {
            const cia_test::tLineCall& call = rig.lines.calls[i];
            if (!call.nmi && call.on) edges.push_back(now - uint64_t(call.delay));
        }
        if (rig.lines.calls.size() != before) {
            EXPECT_NE(rig.Read(kIcr1) & kFlagBit, 0);
        }
    }
    return edges;
}

TEST(TapPlay, PulsesReachTheFlagInterruptOnTime) {
    cia_test::TCiaRig rig;
    auto* tape = new CTapeFile;
    LoadImage(*tape, Tap(1, {0x30, 0x40, 0x00, 0x10, 0x27, 0x00, 0x20}));
    rig.cia->SetTape(tape);
    rig.Write(kIcr1, 0x80 | kFlagBit);
    SetPort(rig, false);
    rig.cia->Clock(1);
    EXPECT_NE(*rig.memory.ExternalInput() & CTapeFile::kPortSense, 0) << "no key down";
    tape->Play();
    rig.cia->Clock(1);
    EXPECT_EQ(*rig.memory.ExternalInput() & CTapeFile::kPortSense, 0) << "PLAY is down";
    EXPECT_EQ(rig.memory.PortValue() & CTapeFile::kPortSense, 0);

    // With the motor off nothing moves.
    uint64_t now = 0;
    EXPECT_TRUE(RunAndCollect(rig, now, 2000000, 7).empty());
    SetPort(rig, true);
    now = 0;
    const uint64_t lead = CTapeFile::kLeadIn;
    // The pulse at the end of the lead-in starts the first pulse and is not signalled;
    // the end of the image is the last edge.
    const std::vector<uint64_t> want = {lead + 384, lead + 384 + 512, lead + 384 + 512 + 10000,
                                        lead + 384 + 512 + 10000 + 256};
    const std::vector<uint64_t> edges = RunAndCollect(rig, now, lead + 20000, 7);
    ASSERT_EQ(edges.size(), want.size());
    for (size_t i = 0; i + 1 < want.size(); ++i)
        EXPECT_EQ(edges[i], want[i]) << i;
    // The end is seen within the step it falls into.
    EXPECT_GE(edges.back(), want.back());
    EXPECT_LT(edges.back(), want.back() + 7);
    EXPECT_EQ(tape->Countdown(), CTapeFile::kEndOfTape);
    // The keys come up when the motor stops after the end.
    EXPECT_TRUE(tape->IsPlaying());
    SetPort(rig, false);
    rig.cia->Clock(1);
    rig.cia->Clock(1);
    EXPECT_FALSE(tape->IsPlaying());
    EXPECT_NE(*rig.memory.ExternalInput() & CTapeFile::kPortSense, 0);
}

TEST(TapPlay, ThePulseAfterAZeroLengthOneIsNotSignalled) {
    CTapeFile tape;
    LoadImage(tape, Tap(1, {0x30, 0x00, 0x30, 0x30}));
    tape.Play();
    std::vector<int32_t> results;
    for (int i = 0; i < 200000 && tape.Countdown() != CTapeFile::kEndOfTape; ++i) {
        const int32_t r = tape.Clock(10, 0, nullptr);
        if (r != -1) results.push_back(r);
    }
    // Lead-in (silent), 384: the zero pulse (signalled, late 0), the next start silent,
    // then the last pulse and the end.
    EXPECT_EQ(results.size(), 3u);
}

TEST(TapPlay, ShortPulsesInLongStepsNeverReadAsTheEndOfTheTape) {
    CTapeFile tape;
    LoadImage(tape, Tap(1, std::vector<uint8_t>(64, 0x01))); // 8-cycle pulses
    tape.Play();
    tape.Clock(CTapeFile::kLeadIn, 0, nullptr);
    int steps = 0;
    while (tape.Countdown() != CTapeFile::kEndOfTape && steps < 1000) {
        tape.Clock(10, 0, nullptr); // every step longer than a pulse
        ++steps;
    }
    EXPECT_EQ(steps, 64) << "one pulse per step up to the real end";
    EXPECT_EQ(tape.Position(), tape.Image().Size());
}

TEST(TapPlay, TheSecondMotorStopOfALoadFiresTheEventList) {
    CTapeFile tape;
    LoadImage(tape, Tap(1, std::vector<uint8_t>(100, 0x30)));
    TEventCounter counter;
    tape.Events().Add(TCallback::Of<&TEventCounter::OnEvent>(&counter));
    const uint8_t on = 0, off = CTapeFile::kPortMotor;
    tape.Play();
    tape.Clock(100, off, nullptr);
    EXPECT_EQ(tape.MotorStops(), 0u) << "before the first pulse stops do not count";
    tape.Clock(CTapeFile::kLeadIn + 1000, on, nullptr); // header
    tape.Clock(10, off, nullptr);
    tape.Clock(10, off, nullptr);
    EXPECT_EQ(tape.MotorStops(), 1u) << "one stop, counted once";
    EXPECT_TRUE(counter.values.empty());
    tape.Clock(10, on, nullptr);
    tape.Clock(1000, on, nullptr); // data
    tape.Clock(10, off, nullptr);
    EXPECT_EQ(counter.values, (std::vector<intptr_t>{1}));
    for (int i = 0; i < 4; ++i) {
        tape.Clock(1000, on, nullptr);
        tape.Clock(10, off, nullptr);
    }
    EXPECT_EQ(tape.MotorStops(), 3u) << "counted up to 3";
    EXPECT_EQ(counter.values.size(), 1u);
    tape.Rewind();
    EXPECT_EQ(tape.MotorStops(), 0u);
}

TEST(TapPlay, ALoadWhoseDataRunsToTheLastPulseStillReportsItsEnd) {
    CTapeFile tape;
    LoadImage(tape, Tap(1, std::vector<uint8_t>(10, 0x30)));
    TEventCounter counter;
    tape.Events().Add(TCallback::Of<&TEventCounter::OnEvent>(&counter));
    const uint8_t on = 0, off = CTapeFile::kPortMotor;
    tape.Play();
    tape.Clock(CTapeFile::kLeadIn + 1000, on, nullptr); // header
    tape.Clock(10, off, nullptr);
    for (int i = 0; i < 20; ++i)
        tape.Clock(400, on, nullptr); // the data, past the last pulse
    EXPECT_EQ(tape.Countdown(), CTapeFile::kEndOfTape);
    EXPECT_TRUE(tape.IsPlaying()) << "the program still runs the motor";
    EXPECT_TRUE(counter.values.empty());
    tape.Clock(10, off, nullptr);
    EXPECT_EQ(counter.values, (std::vector<intptr_t>{1}));
    EXPECT_FALSE(tape.IsPlaying());
}

// Drives the write line through the 6510 port: each period high for half, then low.
void RecordPeriods(CTapeFile& tape, const std::vector<uint32_t>& periods) {
    for (uint32_t p : periods) {
        for (uint32_t c = 0; c < p; ++c) {
            const bool high = c < p / 2;
            tape.Clock(1, high ? CTapeFile::kPortWrite : 0, nullptr);
        }
    }
    tape.Clock(1, CTapeFile::kPortWrite, nullptr); // the rise that ends the last period
}

TEST(TapRecord, RisingEdgesOfTheWriteLineBecomePulses) {
    CTapeFile tape; // a new tape
    TEventCounter counter;
    tape.Events().Add(TCallback::Of<&TEventCounter::OnEvent>(&counter));
    tape.Record();
    EXPECT_TRUE(tape.IsRecording());
    RecordPeriods(tape, {384, 512, 672, 3000});
    // The first rise ends the pulse that began with RECORD: none long, one step.
    const std::vector<uint8_t> image = Bytes(tape.Image());
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 20, image.end()),
              (std::vector<uint8_t>{0x01, 0x30, 0x40, 0x54, 0x00, 0xB8, 0x0B, 0x00}));
    // The motor stops after the header and after the data of a SAVE.
    tape.Clock(10, CTapeFile::kPortMotor, nullptr);
    tape.Clock(10, 0, nullptr);
    tape.Clock(10, CTapeFile::kPortMotor, nullptr);
    EXPECT_EQ(counter.values, (std::vector<intptr_t>{1}));
    tape.Stop();
    CSMem out;
    ASSERT_TRUE(tape.Save(&out));
    CTapeFile back;
    LoadImage(back, Bytes(out.ReadAll()));
    EXPECT_EQ(AllPulses(back), (std::vector<int32_t>{8, 384, 512, 672, 3000}));
}

// ---- snapshot block --------------------------------------------------------------------

TBuffer SaveBlock(CTapeFile& tape, uint32_t version = 6) {
    CSMem out;
    out.SetVersion(version);
    tape.SaveState(&out);
    return out.ReadAll();
}

bool LoadBlock(CTapeFile& tape, const TBuffer& bytes, uint32_t version = 6) {
    CSMem in(bytes);
    in.SetVersion(version);
    tape.LoadState(&in);
    return !in.Failed();
}

TEST(TapState, BlockRoundTripKeepsImagePositionKeysAndMark) {
    CTapeFile a;
    LoadImage(a, Tap(1, std::vector<uint8_t>(20000, 0x30)));
    a.Seek(2, false);
    a.SetMark();
    a.Record();
    a.Clock(300, 0, nullptr);
    const TBuffer block = SaveBlock(a);
    // u16 version, u32 size, compressed image, then 4 + 4 + 1 + 1 + 4 + 1 + 1 + 4 bytes.
    EXPECT_LT(block.Size(), 1000u) << "the image is compressed";
    EXPECT_EQ(block[0] | (block[1] << 8), 2);

    CTapeFile b;
    ASSERT_TRUE(LoadBlock(b, block));
    EXPECT_TRUE(b.Image().Equals(a.Image()));
    EXPECT_EQ(b.Position(), a.Position());
    EXPECT_EQ(b.Mark(), a.Mark());
    EXPECT_EQ(b.Countdown(), a.Countdown());
    EXPECT_TRUE(b.IsPlaying());
    EXPECT_TRUE(b.IsRecording());
    EXPECT_EQ(b.Handler(), CTapeFile::THandler::kRecord);
    EXPECT_TRUE(SaveBlock(b).Equals(block));
}

TEST(TapState, OlderBlocksAndTheEmptyTape) {
    CTapeFile blank;
    const TBuffer empty = SaveBlock(blank);
    CTapeFile b;
    ASSERT_TRUE(LoadBlock(b, empty));
    EXPECT_EQ(b.Image().Size(), 0u);
    EXPECT_EQ(b.Position(), 20u);
    EXPECT_EQ(b.Handler(), CTapeFile::THandler::kNone);

    // A stream of version 4 carries no block version, a block of version 1 no
    // recording flag and mark.
    CTapeFile playing;
    LoadImage(playing, Tap(1, {0x30, 0x30}));
    playing.Play();
    TBuffer v6 = SaveBlock(playing);
    TBuffer v4 = v6.Mid(2, v6.Size() - 2 - 5);
    CTapeFile c;
    ASSERT_TRUE(LoadBlock(c, v4, 4));
    EXPECT_TRUE(c.IsPlaying());
    EXPECT_EQ(c.Handler(), CTapeFile::THandler::kPlay);
    EXPECT_TRUE(c.Image().Equals(playing.Image()));
}

TEST(TapState, APositionPastTheEndRecordsAtTheEnd) {
    CTapeFile a;
    LoadImage(a, Tap(1, {0x30, 0x40}));
    TBuffer block = SaveBlock(a);
    const uint32_t packed = block[2] | (block[3] << 8);
    const uint32_t position = 2 + 4 + packed;
    block.Data()[position + 1] = 0x10; // 20 + 4096: far past the 22-byte image
    CTapeFile b;
    ASSERT_TRUE(LoadBlock(b, block));
    EXPECT_EQ(b.ReadPulse(), -1) << "nothing to play there";
    b.WritePulse(0x50 * 8);
    const std::vector<uint8_t> image = Bytes(b.Image());
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 20, image.end()),
              (std::vector<uint8_t>{0x30, 0x40, 0x50}))
        << "no gap before the pulse";
    EXPECT_EQ(b.Position(), 23u);
}

TEST(TapState, BadBlocksAreRefusedAndChangeNothing) {
    CTapeFile a;
    LoadImage(a, Tap(1, {0x30, 0x40}));
    const TBuffer good = SaveBlock(a);
    const uint32_t packed = good[2] | (good[3] << 8);
    const uint32_t fields = 2 + 4 + packed; // where the position starts
    struct tCase {
        const char* what;
        uint32_t offset;
        uint8_t value;
    };
    const tCase cases[] = {
        {"position inside the header", fields, 5}, {"countdown below the marks", fields + 7, 0xFF},
        {"playing flag 2", fields + 8, 2},         {"motor stops 9", fields + 10, 9},
        {"corrupt image", 2 + 4 + 3, 0x55},
    };
    for (const tCase& c : cases) {
        TBuffer bad = good;
        bad.Data()[c.offset] = c.value;
        if (c.offset == fields + 7) bad.Data()[fields + 4] = 0xF0; // countdown = 0xFFFFFFF0
        CTapeFile b;
        LoadImage(b, Tap(1, {0x11}));
        EXPECT_FALSE(LoadBlock(b, bad)) << c.what;
        EXPECT_EQ(Bytes(b.Image()), Tap(1, {0x11})) << c.what;
        EXPECT_EQ(b.Position(), 20u) << c.what;
    }
    for (uint32_t cut = 1; cut < good.Size(); cut += 3) {
        CTapeFile b;
        EXPECT_FALSE(LoadBlock(b, good.Mid(0, cut))) << "cut at " << cut;
        EXPECT_EQ(b.Image().Size(), 0u);
    }
}

} // namespace
} // namespace CPU
