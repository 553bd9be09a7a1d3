// Snapshot bytes kept from an earlier build (golden/*.s64.z, zlib-compressed): a machine
// brought into the same state saves exactly these bytes, and each file loads and saves
// back to itself. A change in how a chip saves or loads its state that moves a single byte
// of a stored file fails here.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "machine/state/stream.h"
#include "tests/machine/board/board_rig.h"

namespace CPU::board_test {
namespace {

// Keeps every chip busy: the border and screen RAM change, all eight sprites are on and
// overlap the text, voice 1 of the SID plays, CIA 2's timer A runs free (its NMI masked),
// the KERNAL's IRQ keeps coming from CIA 1's timer A.
constexpr uint8_t kSetUp[] = {
    0xA9, 0xFF,       // $C100 LDA #$FF
    0x8D, 0x15, 0xD0, //       STA $D015    all sprites on
    0x8D, 0x1D, 0xD0, //       STA $D01D    X expanded
    0xA2, 0x0F,       //       LDX #$0F
    0x8A,             // loop: TXA
    0x0A,             //       ASL A
    0x0A,             //       ASL A
    0x0A,             //       ASL A
    0x69, 0x30,       //       ADC #$30
    0x9D, 0x00, 0xD0, //       STA $D000,X  positions
    0xCA,             //       DEX
    0x10, 0xF4,       //       BPL loop
    0xA9, 0x0F,       //       LDA #$0F
    0x8D, 0x18, 0xD4, //       STA $D418    volume
    0xA9, 0x21,       //       LDA #$21
    0x8D, 0x01, 0xD4, //       STA $D401    voice 1 frequency high
    0x8D, 0x04, 0xD4, //       STA $D404    sawtooth, gate
    0xA9, 0x40,       //       LDA #$40
    0x8D, 0x04, 0xDD, //       STA $DD04    CIA 2 timer A latch
    0xA9, 0x11,       //       LDA #$11
    0x8D, 0x0E, 0xDD, //       STA $DD0E    start, force load
    0x4C, 0x00, 0xC0, //       JMP $C000
};

struct tForm {
    const char* file;
    bool modeFlag;
    uint32_t options;
};
// The file form, the netplay form, and the netplay form with each of its options.
constexpr tForm kForms[] = {
    {"busy_file.s64.z", false, 0},
    {"busy_net.s64.z", true, 0},
    {"busy_net_ports.s64.z", true, 1},
    {"busy_net_memory.s64.z", true, 2},
};

std::vector<uint8_t> ReadGolden(const char* name) {
    std::ifstream in(std::string(OMBREL_TEST_SOURCE_DIR) + "/golden/" + name, std::ios::binary);
    const std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
    bool ok = false;
    const TBuffer bytes = TBuffer(packed.data(), uint32_t(packed.size())).Uncompress(&ok);
    if (!ok) return {};
    return std::vector<uint8_t>(bytes.ConstData(), bytes.ConstData() + bytes.Size());
}

// The first offset at which two byte strings differ, for the failure message.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

class GoldenSnapshot : public BoardTest {
protected:
    void BringIntoState(CBoard& b) {
        b.Reset(true, nullptr);
        for (uint32_t t = 0; t < 2500; t += 20)
            b.Run(20);
        for (size_t i = 0; i < sizeof kBusyLoop; ++i)
            b.Memory().WriteByte(uint16_t(0xC000 + i), kBusyLoop[i]);
        for (size_t i = 0; i < sizeof kSetUp; ++i)
            b.Memory().WriteByte(uint16_t(0xC100 + i), kSetUp[i]);
        b.Processor().SetPc(0xC100);
        for (uint32_t t = 0; t < 140; t += 20)
            b.Run(20);
    }
    static std::vector<uint8_t> Save(CBoard& b, const tForm& form) {
        CSMem out;
        out.SetMode(form.modeFlag, form.options);
        EXPECT_TRUE(b.SaveState(&out));
        return Bytes(out.ReadAll());
    }
};

TEST_F(GoldenSnapshot, MachineInTheSameStateSavesTheKeptBytes) {
    BringIntoState(*board);
    for (const tForm& form : kForms) {
        const std::vector<uint8_t> golden = ReadGolden(form.file);
        ASSERT_GT(golden.size(), 1000u) << form.file << " missing";
        const std::vector<uint8_t> saved = Save(*board, form);
        EXPECT_EQ(saved.size(), golden.size()) << form.file;
        EXPECT_TRUE(saved == golden)
            << form.file << " differs first at byte " << FirstDifference(saved, golden);
    }
}

TEST_F(GoldenSnapshot, EachKeptFileLoadsAndSavesBackToItself) {
    for (const tForm& form : kForms) {
        const std::vector<uint8_t> golden = ReadGolden(form.file);
        ASSERT_GT(golden.size(), 1000u) << form.file << " missing";
        CBoard fresh(&window, &loop, false);
        fresh.Reset(true, nullptr);
        CSMem in(TBuffer(golden.data(), uint32_t(golden.size())));
        in.SetMode(form.modeFlag, form.options);
        ASSERT_TRUE(fresh.LoadState(&in)) << form.file;
        const std::vector<uint8_t> saved = Save(fresh, form);
        EXPECT_TRUE(StatePart(saved) == StatePart(golden)) << form.file;
    }
}

} // namespace
} // namespace CPU::board_test
