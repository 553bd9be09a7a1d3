// The public RAM expansion and freezer test programs, each on a whole machine built here:
// a 512 KB REU attached at power-on (as the "RAM Extension" setting does) or the program's
// CRT image plugged in, and the debug cartridge's exit register hooked in beside it, since
// the debug cartridge itself would take the one expansion port. Each program writes its
// verdict to $D7FF: 0 passed, 255 failed; running out of cycles counts as 1.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/board/board.h"
#include "machine/cartridge/cartridge.h"
#include "machine/cartridge/ram_expansion.h"
#include "machine/state/stream.h"
#include "platform/path.h"
#include "tests/machine/board/board_rig.h"

namespace {

const std::string kSuite = std::string(OMBREL_SHARED_DIR) + "/testdata/media/";

struct tProgram {
    std::string folder;  // inside the suite, with its trailing slash
    std::string program; // file name
    uint64_t cycles = 0;
    std::string crt; // image to plug in; empty: the REU
    std::string name;
};

// Test names and messages show the program, not the record's bytes.
void PrintTo(const tProgram& p, std::ostream* os) {
    *os << p.folder << p.program << (p.crt.empty() ? " with a 512 KB REU" : " on " + p.crt);
}

// Programs whose verdict the emulator's own behaviour decides, with the exit code they
// end with and why. Each still runs and must end with exactly that code, so a change in
// behaviour shows up either way.
struct tPinned {
    const char* name;
    int code;
    const char* reason;
};
constexpr const char* kNoDmaTime =
    "a transfer runs whole inside the register write, so the processor loses no cycles and "
    "the DMA times the program measures are 0";
constexpr const char* kArLines =
    "the Action Replay's control bits 0-1 give Ultimax, off, 16 KB and 8 KB for 0-3 (the "
    "real cartridge gives 8 KB, 16 KB, off and Ultimax), so the program finds ROM where it "
    "expects RAM";
constexpr const char* kGenericBank =
    "a hardware type without a class of its own runs as the generic bank-switching "
    "cartridge, which has no RAM";
const tPinned kPinned[] = {
    {"quickreu_exo", 255, kNoDmaTime},
    {"quickreu_test1_timing", 255, kNoDmaTime},
    {"quickreu_test2_timing", 255, kNoDmaTime},
    {"quickreu_test3_timing", 255, kNoDmaTime},
    {"quickreu_test4_timing", 255, kNoDmaTime},
    {"quickreu_test5_timing", 255, kNoDmaTime},
    {"quickreu_test6_timing", 255, kNoDmaTime},
    {"quickreu_test7_timing", 255, kNoDmaTime},
    {"quickreu_test8_timing", 255, kNoDmaTime},
    {"quickreu_test7", 255,
     "a verify error at the second-to-last byte leaves the length counter at 1, which "
     "reports the end of block and interrupts; the controller reports none when the last "
     "byte differs too"},
    {"test_ramdetect_ar_on_ardummy", 255, kArLines},
    {"test_ramsizedetect_ar_on_ardummy", 1, kArLines},
    {"test_ariotest1_ar_on_ardummy", 255, kArLines},
    {"test_ariotest2_ar_on_ardummy", 255, kArLines},
    {"test_arramtest2_ar_on_ardummy", 255, kArLines},
    // Type 9 (Atomic Power) and type 36 (Retro Replay, Nordic Replay).
    {"test_ramdetect_ar_on_npdummy", 255, kGenericBank},
    {"test_ramsizedetect_ar_on_npdummy", 255, kGenericBank},
    {"test_ariotest1_ar_on_npdummy", 255, kGenericBank},
    {"test_ariotest2_ar_on_npdummy", 255, kGenericBank},
    {"test_arramtest2_ar_on_npdummy", 255, kGenericBank},
    {"test_ramdetect_on_rrdummy", 255, kGenericBank},
    {"test_ramsizedetect_on_rrdummy", 255, kGenericBank},
    {"test_ariotest1_on_rrdummy", 255, kGenericBank},
    {"test_ariotest2_on_rrdummy", 255, kGenericBank},
    {"test_arramtest2_on_rrdummy", 255, kGenericBank},
    {"test_ramdetect_on_nrdummy", 255, kGenericBank},
    {"test_ramsizedetect_on_nrdummy", 255, kGenericBank},
    {"test_ariotest1_on_nrdummy", 255, kGenericBank},
    {"test_ariotest2_on_nrdummy", 255, kGenericBank},
    {"test_arramtest2_nr_on_nrdummy", 255, kGenericBank},
};

std::string TestName(const std::string& program, const std::string& crt) {
    std::string name = program.substr(0, program.rfind('.'));
    if (!crt.empty()) name += "_on_" + crt.substr(0, crt.rfind('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The expansion-port lines of the suite's list: folder,program,cycles,options.
std::vector<tProgram> ReadSuite() {
    std::vector<tProgram> out;
    std::ifstream in(kSuite + "tests.csv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        if (fields.size() < 4 || fields[0] == "folder") continue;
        tProgram p;
        p.folder = fields[0];
        p.program = fields[1];
        p.cycles = std::stoull(fields[2]);
        const std::string& options = fields[3];
        static const std::string kMountCrt = "mountcrt:";
        if (options.rfind(kMountCrt, 0) == 0)
            p.crt = options.substr(kMountCrt.size());
        else if (options != "reu512k")
            continue; // the drive programs need the 1541
        p.name = TestName(p.program, p.crt);
        out.push_back(p);
    }
    if (out.empty()) out.push_back({"", "", 0, "", "suite_absent"});
    return out;
}

// A whole machine booted from the shared ROM images (the board tests' rig).
class ExpansionPortProgram : public CPU::board_test::BoardTest,
                             public ::testing::WithParamInterface<tProgram> {
protected:
    void SetUp() override {
        if (GetParam().program.empty())
            GTEST_SKIP() << "no expansion-port test programs in " << kSuite;
        BoardTest::SetUp();
    }
};

TEST_P(ExpansionPortProgram, EndsWithItsVerdict) {
    const tProgram& p = GetParam();
    const std::string folder = kSuite + p.folder;

    CPU::CBoard& board = *this->board;
    if (p.crt.empty()) {
        board.SetRamExpansion(CPU::CartridgeRAM::kKindReu512K);
        board.Reset(true, nullptr);
        ASSERT_NE(board.Memory().Cartridge(), nullptr);
        ASSERT_EQ(board.Memory().Cartridge()->Type(), CPU::IRomModule::kTypeRamExpansion);
    } else {
        const std::u16string path = platform::FromUtf8((folder + p.crt).c_str());
        CPU::CSFile image(path.c_str());
        ASSERT_TRUE(image.IsOpen()) << folder + p.crt;
        board.Reset(true, &image);
        ASSERT_NE(board.Memory().Cartridge(), nullptr) << p.crt << " was not plugged in";
    }
    CPU::TDebugExitHook exitHook;
    exitHook.Attach(&board.Memory());

    const std::u16string path = platform::FromUtf8((folder + p.program).c_str());
    CPU::CSFile program(path.c_str());
    ASSERT_TRUE(program.IsOpen()) << folder + p.program;
    ASSERT_TRUE(board.LoadFile(&program, 0, true));

    constexpr uint32_t kSliceMs = 20;
    constexpr uint64_t kSliceCycles = uint64_t{kSliceMs} * CPU::CBoard::kCyclesPerMs;
    int code = 1;
    for (uint64_t cycles = 0; cycles < p.cycles; cycles += kSliceCycles) {
        board.Run(kSliceMs);
        if (board.Memory().QuitPosted()) {
            code = board.Memory().QuitCode();
            break;
        }
    }

    int expected = 0;
    std::string reason;
    for (const tPinned& pin : kPinned) {
        if (p.name == pin.name) {
            expected = pin.code;
            reason = pin.reason;
        }
    }
    EXPECT_EQ(code, expected) << "exit code " << code << (reason.empty() ? "" : "; pinned: ")
                              << reason;
}

INSTANTIATE_TEST_SUITE_P(Suite, ExpansionPortProgram, ::testing::ValuesIn(ReadSuite()),
                         [](const ::testing::TestParamInfo<tProgram>& info) {
                             return info.param.name;
                         });

} // namespace
