#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "machine/cpu/processor.h"
#include "tests/machine/vic/vic_fixture.h"
#include "tests/util/temp_folder.h"

namespace CPU::test {
namespace {

// The panels are read back from the overlay cell by cell against the character ROM.
class VicMonitor : public VicTest {
protected:
    void SetUp() override {
        VicTest::SetUp();
        if (!HasCharacterRom()) GTEST_SKIP() << "character ROM not found in the shared folder";
        cpu.ResetRegisters();
        vic.EnableOverlay(true);
        vic.FillScreen(0);
    }
    std::string PanelLine(int32_t row) { return ReadOverlayText(-2, row, 34, Colour(1)); }
    // The instruction text the register panel shows for the bytes at an address.
    std::string Listed(uint16_t pc) {
        cpu.SetPc(pc);
        vic.FillScreen(0);
        vic.DrawCpuState(cpu, 0);
        const std::string line = PanelLine(-2);
        const std::string head = "PRG CNT : $";
        if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + 6) return line;
        return line.substr(head.size() + 6);
    }

    CProcessor5610 cpu{&memory};
};

TEST_F(VicMonitor, RegisterPanelShowsFlagsRegistersAndInstruction) {
    Ram(0xC000) = 0x20; // JSR $FFD2
    Ram(0xC001) = 0xD2;
    Ram(0xC002) = 0xFF;
    cpu.SetPc(0xC000);
    cpu.SetStatus(0x24);
    cpu.SetSp(0xF0);
    cpu.SetA(0x01);
    cpu.SetX(0x02);
    cpu.SetY(0xAB);
    vic.DrawCpuState(cpu, 0);
    EXPECT_EQ(PanelLine(-4), "CPU FLAG: czIdbEvn");
    EXPECT_EQ(PanelLine(-3), "STACK PR: $F0");
    EXPECT_EQ(PanelLine(-2), "PRG CNT : $C000: JSR $FFD2");
    EXPECT_EQ(PanelLine(-1), "REGISTER: A:$01  X:$02  Y:$AB");
    EXPECT_EQ(PanelLine(0), "INT LINE: IRQ:NONE  NMI:NONE");
    // Panel 1 sits six rows lower; sources are listed by name.
    cpu.SetIrq(TInterruptSource::Cia1, true, 1);
    cpu.SetIrq(TInterruptSource::Vic, true, 1);
    cpu.SetNmi(TInterruptSource::Ext, true, 1);
    vic.DrawCpuState(cpu, 1);
    EXPECT_EQ(PanelLine(6), "INT LINE: IRQ:CIA1,VIC, NMI:EXT,");
    EXPECT_EQ(PanelLine(2), "CPU FLAG: czIdbEvn");
}

TEST_F(VicMonitor, BranchOperandIsItsTarget) {
    Ram(0x1000) = 0xD0; // BNE *
    Ram(0x1001) = 0xFE;
    EXPECT_EQ(Listed(0x1000), "BNE $1000");
}

TEST_F(VicMonitor, DisassemblyMatchesTheAssemblersListing) {
    if (std::system("command -v 64tass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "64tass not installed (tools/setup.sh installs it)";
    TTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string& base = folder.Path();
    // One instruction per addressing mode the records use.
    std::ofstream(base + "/t.asm") << "* = $c000\n"
                                      " rts\n"         // implied
                                      " lda $1234\n"   // absolute
                                      " lda $1234,x\n" // absolute,X
                                      " sta $1234,y\n" // absolute,Y
                                      " asl a\n"       // accumulator
                                      " ldx #$7f\n"    // immediate
                                      " jmp ($2345)\n" // indirect
                                      " eor ($12,x)\n" // (zero page,X)
                                      " cmp ($fe),y\n" // (zero page),Y
                                      " bcc *-20\n"    // relative, backwards
                                      " bmi *+$40\n"   // relative, forwards
                                      " inc $44\n"     // zero page
                                      " dec $45,x\n"   // zero page,X
                                      " ldx $46,y\n";  // zero page,Y
    const std::string command = "64tass -q --nostart -o " + base + "/t.bin -L " + base + "/t.lst " +
                                base + "/t.asm >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream listing(base + "/t.lst");
    std::string line;
    int checked = 0;
    while (std::getline(listing, line)) {
        // ".c000\t60\t\trts\t rts": address, bytes, the assembler's own monitor text.
        if (line.empty() || line[0] != '.') continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string f; std::getline(split, f, '\t');)
            if (!f.empty()) fields.push_back(f);
        ASSERT_GE(fields.size(), 3u) << line;
        const uint16_t address =
            static_cast<uint16_t>(std::stoul(fields[0].substr(1), nullptr, 16));
        std::stringstream bytes(fields[1]);
        uint16_t at = address;
        for (std::string b; bytes >> b;)
            Ram(at++) = static_cast<uint8_t>(std::stoul(b, nullptr, 16));
        std::string expected = fields[2];
        for (char& c : expected)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (expected == "ASL A") expected = "ASL"; // the accumulator has no operand text
        EXPECT_EQ(Listed(address), expected) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 14);
}

TEST_F(VicMonitor, MemoryViewStartsAtMostAtFF80AndInspects) {
    vic.DrawMemoryDump(cpu, memory, 0xFFF0);
    // The KERNAL's page: its lines in the KERNAL's colour.
    EXPECT_EQ(ReadOverlayText(-2, 12, 7, Colour(2)), "$FF80:");
    EXPECT_EQ(ReadOverlayText(-2, 27, 7, Colour(2)), "$FFF8:");
    // The legend: each word in its bank's colour.
    EXPECT_EQ(ReadOverlayText(2, 11, 5, Colour(4)), "CHIPS");
    EXPECT_EQ(ReadOverlayText(26, 11, 9, Colour(10)), "CARTRIDGE");
    // I/O lines in the chips' colour; reading them clears no collision.
    for (uint16_t a = 0x0400; a < 0x07E8; ++a)
        Ram(a) = 32;
    for (int i = 0; i < 2; ++i) {
        Write(static_cast<uint16_t>(0xD000 + 2 * i), 100);
        Write(static_cast<uint16_t>(0xD001 + 2 * i), 100);
        Ram(static_cast<uint16_t>(0x07F8 + i)) = 0x80;
    }
    for (uint16_t k = 0; k < 63; ++k)
        Ram(0x2000 + k) = 0xFF;
    Write(0xD015, 0x03);
    RunTo(102, 0);
    vic.FillScreen(0);
    vic.DrawMemoryDump(cpu, memory, 0xD018);
    EXPECT_EQ(ReadOverlayText(-2, 12, 39, Colour(4)).substr(0, 7), "$D018: ");
    EXPECT_EQ(ReadOverlayText(-2 + 7 + 6 * 4, 12, 3, Colour(4)), "$03");
    EXPECT_EQ(Read(0xD01E), 0x03);
}

TEST_F(VicMonitor, CartridgeLightsFromTheRightWithTheirLabel) {
    vic.DrawDeviceLights(0);
    EXPECT_EQ(ScreenPixel(24 + 8 * 38 + 3, 43 + 8 * 27 + 3), Colour(0));
    vic.DrawDeviceLights(0x00000205);
    EXPECT_EQ(ReadCell(24 + 8 * 38, 43 + 8 * 27, Colour(5), true), 'Q');
    EXPECT_EQ(ReadCell(24 + 8 * 37, 43 + 8 * 27, Colour(2), true), 'Q');
    std::string label;
    for (int32_t c = 33; c < 36; ++c)
        label += ReadCell(24 + 8 * c, 43 + 8 * 27, Colour(15), true);
    EXPECT_EQ(label, "CRT");
}

TEST_F(VicMonitor, DriveLightKeepsTheTrackNumberAndTapeShowsItsCounter) {
    const int32_t y = 43 + 8 * 27;
    auto digits = [&](int32_t from, int32_t n) {
        std::string s;
        for (int32_t c = from; c < from + n; ++c)
            s += ReadCell(24 + 8 * c, y, Colour(15), true);
        return s;
    };
    vic.DrawDriveLight(true, 18 | 1u << 28);
    EXPECT_EQ(ReadCell(24, y, Colour(13), true), 'Q');
    EXPECT_EQ(ReadCell(32, y, Colour(1), true), 'Q');
    EXPECT_EQ(digits(3, 2), "18");
    vic.FillScreen(0);
    vic.DrawDriveLight(true, 0); // no track number: the last one stays
    EXPECT_EQ(digits(3, 2), "18");
    EXPECT_EQ(ReadCell(32, y, Colour(2), true), 'Q');
    vic.DrawDriveLight(false, 0);
    vic.FillScreen(0);
    vic.DrawDriveLight(true, 0);
    EXPECT_EQ(digits(3, 2), "  ");
    // A tape: three digits, the first light in cyan.
    vic.DrawDriveLight(true, 123 | 1u << 26);
    EXPECT_EQ(ReadCell(24, y, Colour(3), true), 'Q');
    EXPECT_EQ(ReadCell(32, y, Colour(7), true), 'Q');
    EXPECT_EQ(digits(3, 3), "123");
}

} // namespace
} // namespace CPU::test
