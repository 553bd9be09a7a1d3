// Where the tune driver goes, and its bytes in each of its three forms against the same
// listing assembled by acme at the same address.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/psid/psid_file.h"
#include "media/psid/tune_driver.h"
#include "tests/media/psid/psid_fixtures.h"

namespace {

using CPU::PsidFile;
using psid_test::tTuneSpec;

using TuneDriverTest = psid_test::PsidTest;

TEST_F(TuneDriverTest, PlacedInTheFirstCandidateTheTuneLeavesFree) {
    struct tCase {
        const char* what;
        const char* magic;
        uint16_t version;
        uint16_t load;
        uint32_t length;
        uint8_t startPage, pageLength;
        uint16_t driver;
    } cases[] = {
        {"4 KB at $1000", "PSID", 2, 0x1000, 0x1000, 0, 0, 0x0200},
        {"over $0200-$9FFF", "PSID", 2, 0x0200, 0x9E00, 0, 0, 0xC000},
        {"$0200-$07FF", "PSID", 2, 0x0200, 0x0600, 0, 0, 0x0800},
        // The named range $0800-$1800 is kept free as well, its last page included.
        {"$0200-$07FF, pages $08+$10", "PSID", 2, 0x0200, 0x0600, 0x08, 0x10, 0x1900},
        {"pages $08+$10, start $FF", "PSID", 2, 0x0200, 0x0600, 0xFF, 0x10, 0x0800},
        {"driver would end on $0190", "PSID", 2, 0x0190, 0x0100, 0, 0, 0x0800},
        {"ends just below $0200", "PSID", 2, 0x0100, 0x0100, 0, 0, 0x0200},
        {"starts 72 bytes up", "PSID", 2, 0x0248, 0x0100, 0, 0, 0x0800},
        {"starts 73 bytes up", "PSID", 2, 0x0249, 0x0100, 0, 0, 0x0200},
        {"second form, 4 KB at $0800", "RSID", 2, 0x0800, 0x1000, 0, 0, 0x1800},
        {"second form, 4 KB at $1000", "RSID", 2, 0x1000, 0x1000, 0, 0, 0x0800},
        {"all 64 KB", "PSID", 2, 0x0000, 0x10000, 0, 0, 0xCF00},
        {"$0200-$CFFF", "PSID", 2, 0x0200, 0xCE00, 0, 0, 0xCF00},
    };
    std::vector<tTuneSpec> specs;
    for (const tCase& c : cases) {
        tTuneSpec spec;
        spec.magic = c.magic;
        spec.version = c.version;
        spec.load = c.load;
        spec.startPage = c.startPage;
        spec.pageLength = c.pageLength;
        spec.data.assign(c.length, 0xEA);
        if (c.load == 0) spec.data.insert(spec.data.begin(), {0x00, 0x00});
        specs.push_back(spec);
    }
    const std::vector<PsidFile> tunes = Tunes(specs);
    for (size_t i = 0; i < tunes.size(); ++i)
        EXPECT_EQ(CPU::ChooseDriverAddress(tunes[i]), cases[i].driver) << cases[i].what;
}

// The driver as its listing reads, for acme.
std::string Listing(uint16_t at, uint16_t play, uint16_t timer, bool entry) {
    auto hex = [](unsigned v) {
        char s[8];
        std::snprintf(s, sizeof s, "$%04X", v);
        return std::string(s);
    };
    std::string s = "D = " + hex(at) + "\nT = " + std::to_string(timer) + "\n* = D\n";
    if (play == 0) return s + "        jmp D\n";
    s += "        jsr " + hex(play) + "\n";
    s += R"(        lda $dc0d
        pla
        tay
        pla
        tax
        pla
        rti
        sei
        lda #<D
        sta $0314
        lda #>D
        sta $0315
        lda #<T
        sta $dc04
        lda #>T
        sta $dc05
        lda #$81
        sta $dc0d
        lda #$11
        sta $dc0e
        cli
wait    jmp wait
        brk
        brk
        brk
        brk
)";
    if (entry)
        s += R"(        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x
        and #$10
        beq irq
        jmp ($0316)
irq     jmp ($0314)
)";
    return s;
}

TEST_F(TuneDriverTest, EachFormEqualsItsListingAssembledByAcme) {
    PSID_NEEDS("acme");
    struct tForm {
        const char* magic;
        uint16_t play;
        uint32_t bytes;
    } forms[] = {{"PSID", 0x1003, 73 - 3}, {"RSID", 0x1003, 51}, {"PSID", 0, 3}};
    const uint16_t addresses[] = {0x0200, 0xC000, 0xCF00};
    const uint16_t timers[] = {CPU::kTuneTimer50Hz, CPU::kTuneTimer60Hz};
    std::vector<tTuneSpec> specs;
    for (const tForm& f : forms) {
        tTuneSpec spec;
        spec.magic = f.magic;
        spec.play = f.play;
        spec.data = {0x60, 0x00, 0x00, 0x60};
        specs.push_back(spec);
    }
    const std::vector<PsidFile> tunes = Tunes(specs);
    int n = 0;
    for (size_t f = 0; f < tunes.size(); ++f) {
        for (uint16_t at : addresses) {
            for (uint16_t timer : timers) {
                const std::vector<uint8_t> want = psid_test::Assemble(
                    folder, Listing(at, forms[f].play, timer, forms[f].magic[0] == 'P'),
                    "driver" + std::to_string(n++));
                ASSERT_EQ(want.size(), forms[f].bytes);
                std::vector<uint8_t> ram(0x10000, 0x77);
                EXPECT_EQ(CPU::WriteTuneDriver(ram.data(), at, tunes[f], timer), want.size());
                EXPECT_EQ(std::vector<uint8_t>(ram.begin() + at, ram.begin() + at + want.size()),
                          want)
                    << forms[f].magic << " play " << forms[f].play << " at " << at;
                // Nothing past the driver.
                EXPECT_EQ(ram[at + want.size()], 0x77);
                // The BRK vector leads to the installer; the processor's vectors to the
                // interrupt entry of a "PSID" tune.
                const uint16_t brk = uint16_t(ram[0x0316] | ram[0x0317] << 8);
                if (forms[f].play)
                    EXPECT_EQ(brk, at + CPU::kDriverInstaller);
                else
                    EXPECT_EQ(brk, 0x7777);
                for (uint32_t v = 0xFFFA; v < 0x10000; v += 2) {
                    const uint16_t vector = uint16_t(ram[v] | ram[v + 1] << 8);
                    if (forms[f].play && forms[f].magic[0] == 'P')
                        EXPECT_EQ(vector, at + CPU::kDriverEntry) << std::hex << v;
                    else
                        EXPECT_EQ(vector, 0x7777) << std::hex << v;
                }
            }
        }
    }
}

} // namespace
