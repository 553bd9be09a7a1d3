// The processor core: a public functional test program, the decimal mode, the bus
// cycles of each kind of instruction and the undocumented opcodes' quirks.

#include <gtest/gtest.h>

#include <ostream>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/machine/cpu/cpu_fixture.h"

namespace CPU::test {
namespace {

constexpr uint8_t C = CProcessor::kFlagC, Z = CProcessor::kFlagZ, I = CProcessor::kFlagI,
                  D = CProcessor::kFlagD, V = CProcessor::kFlagV, N = CProcessor::kFlagN;

// ---- The functional test program ----------------------------------------------------------

// Once through Read and Write only, once with the RAM offered as direct pages (the
// processor's fast path on the board's memory map).
class FunctionalTest : public ::testing::TestWithParam<bool> {};

TEST_P(FunctionalTest, ReachesItsSuccessAddressOnFlatMemory) {
    std::string path = std::string(OMBREL_SHARED_DIR) + "/testdata/cpu/6502_functional_test.bin";
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << "test program not found: " << path;
    std::vector<char> image((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(image.size(), 65536u);

    TFlatMemory mem;
    std::copy(image.begin(), image.end(), mem.ram);
    if (GetParam()) mem.OfferDirectPages();
    CProcessor5610 cpu(&mem);
    cpu.ResetRegisters();
    cpu.SetPc(0x0400);

    // The program ends in a jump to itself: at $3469 when every check passed, anywhere
    // else at the failed check.
    uint16_t last = 0xFFFF;
    uint64_t cycles = 0;
    for (uint64_t steps = 0; steps < 200'000'000; ++steps) {
        TStepResult result = cpu.Step();
        cycles += cpu.TakeStepCycles();
        ASSERT_LE(result, TStepResult::Interrupt);
        if (result != TStepResult::Decoded) continue;
        uint16_t pc = cpu.Registers().pc;
        if (pc == last) break;
        last = pc;
    }
    EXPECT_EQ(last, 0x3469) << std::hex << "stopped at $" << last;
    EXPECT_GT(cycles, 10'000'000u);
}

INSTANTIATE_TEST_SUITE_P(Memory, FunctionalTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "DirectPages" : "ReadAndWrite";
                         });

// ---- Decimal mode ----------------------------------------------------------------------

// An independent model of NMOS decimal arithmetic (the digit-wise algorithm documented for
// the NMOS 6502): the sum digit by digit with the usual +6 / +$60 corrections, C from the
// corrected high digit, N and V from the signed high digit before its +$60, Z from the
// binary sum; subtraction takes all flags from the binary difference.
struct tDecimal {
    uint8_t a;
    bool c, z, n, v;
};

tDecimal ModelAdc(uint8_t a, uint8_t b, bool carry) {
    int al = (a & 0x0F) + (b & 0x0F) + carry;
    if (al >= 0x0A) al = ((al + 0x06) & 0x0F) + 0x10;
    int sum = (a & 0xF0) + (b & 0xF0) + al;
    int signedSum = static_cast<int8_t>(a & 0xF0) + static_cast<int8_t>(b & 0xF0) + al;
    tDecimal r{};
    r.n = (sum & 0x80) != 0;
    r.v = signedSum < -128 || signedSum > 127;
    if (sum >= 0xA0) sum += 0x60;
    r.a = static_cast<uint8_t>(sum);
    r.c = sum >= 0x100;
    r.z = static_cast<uint8_t>(a + b + carry) == 0;
    return r;
}

tDecimal ModelSbc(uint8_t a, uint8_t b, bool carry) {
    int al = (a & 0x0F) - (b & 0x0F) + carry - 1;
    if (al < 0) al = ((al - 0x06) & 0x0F) - 0x10;
    int diff = (a & 0xF0) - (b & 0xF0) + al;
    if (diff < 0) diff -= 0x60;
    int binary = a - b - (carry ? 0 : 1);
    tDecimal r{};
    r.a = static_cast<uint8_t>(diff);
    r.c = binary >= 0;
    r.z = static_cast<uint8_t>(binary) == 0;
    r.n = (binary & 0x80) != 0;
    r.v = ((a ^ b) & (a ^ binary) & 0x80) != 0;
    return r;
}

class DecimalMode : public CpuTest {
protected:
    // Runs "opcode #b" with A = a, D set and the given carry; the result register state.
    tDecimal Run(uint8_t opcode, uint8_t a, uint8_t b, bool carry) {
        mem.trace.clear();
        mem.ram[0x0200] = opcode;
        mem.ram[0x0201] = b;
        cpu.SetA(a);
        cpu.SetStatus(static_cast<uint8_t>(D | I | (carry ? C : 0)));
        cpu.SetPc(0x0200);
        Step();
        Step();
        uint8_t p = cpu.Registers().p;
        return {cpu.Registers().a, (p & C) != 0, (p & Z) != 0, (p & N) != 0, (p & V) != 0};
    }
};

TEST_F(DecimalMode, AdcAndSbcFollowTheNmosRulesForEveryOperand) {
    mem.ram[0x0202] = 0xEA;
    int failures = 0;
    for (int carry = 0; carry < 2 && failures < 10; ++carry) {
        for (int a = 0; a < 256 && failures < 10; ++a) {
            for (int b = 0; b < 256 && failures < 10; ++b) {
                for (uint8_t opcode : {0x69, 0xE9}) {
                    tDecimal want = opcode == 0x69 ? ModelAdc(a, b, carry) : ModelSbc(a, b, carry);
                    tDecimal got =
                        Run(opcode, static_cast<uint8_t>(a), static_cast<uint8_t>(b), carry != 0);
                    bool same = got.a == want.a && got.c == want.c && got.z == want.z &&
                                got.n == want.n && got.v == want.v;
                    if (!same) {
                        ++failures;
                        ADD_FAILURE() << (opcode == 0x69 ? "ADC " : "SBC ") << std::hex << a << " "
                                      << b << " C=" << carry << ": A=" << int(got.a) << " want "
                                      << int(want.a) << " CZNV " << got.c << got.z << got.n << got.v
                                      << " want " << want.c << want.z << want.n << want.v;
                    }
                }
            }
        }
    }
}

TEST_F(DecimalMode, DocumentedExamples) {
    tDecimal r = Run(0x69, 0x09, 0x01, false);
    EXPECT_EQ(r.a, 0x10);
    EXPECT_FALSE(r.c);
    r = Run(0x69, 0x99, 0x01, false);
    EXPECT_EQ(r.a, 0x00);
    EXPECT_TRUE(r.c);
    EXPECT_FALSE(r.z) << "Z follows the binary sum $9A";
    r = Run(0xE9, 0x10, 0x01, true);
    EXPECT_EQ(r.a, 0x09);
    EXPECT_TRUE(r.c);
    EXPECT_FALSE(r.z);
    EXPECT_FALSE(r.n) << "flags follow the binary difference $0F";
}

// ---- Bus cycles ------------------------------------------------------------------------

struct tBusCase {
    const char* name;
    std::vector<uint8_t> code; // at $0200
    uint8_t x, y, p;
    std::vector<std::pair<uint16_t, uint8_t>> memory;
    std::vector<tAccess> trace; // from the opcode fetch to the next opcode fetch
    uint32_t cycles;
};

class BusCycles : public CpuTest, public ::testing::WithParamInterface<tBusCase> {};

TEST_P(BusCycles, AccessesInOrderAndCycleCount) {
    const tBusCase& c = GetParam();
    uint16_t at = 0x0200;
    for (uint8_t b : c.code)
        mem.ram[at++] = b;
    for (auto [address, value] : c.memory)
        mem.ram[address] = value;
    cpu.SetX(c.x);
    cpu.SetY(c.y);
    cpu.SetStatus(c.p);
    StartAt(0x0200);
    uint32_t cycles = RunInstruction();
    EXPECT_EQ(mem.trace, c.trace);
    EXPECT_EQ(cycles, c.cycles);
}

constexpr uint8_t P0 = 0x20 | CProcessor::kFlagI;

// CTest lists a case by its name, not by a dump of its bytes.
void PrintTo(const tBusCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const tBusCase kBusCases[] = {
    {"LdaAbsXCrossingPageReadsTheUncorrectedAddressFirst",
     {0xBD, 0xFF, 0x12}, 1, 0, P0, {{0x1300, 0x42}},
     {R(0x200, 0xBD), R(0x201, 0xFF), R(0x202, 0x12), R(0x1200, 0), R(0x1300, 0x42),
      R(0x203, 0)}, 5},
    {"LdaAbsXInPageReadsOnce",
     {0xBD, 0x00, 0x12}, 1, 0, P0, {{0x1201, 7}},
     {R(0x200, 0xBD), R(0x201, 0), R(0x202, 0x12), R(0x1201, 7), R(0x203, 0)}, 4},
    {"LaxAbsYCrossingTakesTheExtraCycle",
     {0xBF, 0xF0, 0x12}, 0, 0x20, P0, {{0x1310, 3}},
     {R(0x200, 0xBF), R(0x201, 0xF0), R(0x202, 0x12), R(0x1210, 0), R(0x1310, 3),
      R(0x203, 0)}, 5},
    {"NopAbsXCrossingReadsAndTakesTheExtraCycle",
     {0x1C, 0xFF, 0x12}, 1, 0, P0, {},
     {R(0x200, 0x1C), R(0x201, 0xFF), R(0x202, 0x12), R(0x1200, 0), R(0x1300, 0),
      R(0x203, 0)}, 5},
    {"StaAbsXCrossingReadsThenWrites",
     {0x9D, 0xFF, 0x12}, 1, 0, P0, {},
     {R(0x200, 0x9D), R(0x201, 0xFF), R(0x202, 0x12), R(0x1200, 0), W(0x1300, 0),
      R(0x203, 0)}, 5},
    {"StaAbsXInPageStillReadsItsTarget",
     {0x9D, 0x00, 0x12}, 1, 0, P0, {},
     {R(0x200, 0x9D), R(0x201, 0), R(0x202, 0x12), R(0x1201, 0), W(0x1201, 0), R(0x203, 0)},
     5},
    {"StaIndirectYInPageStillReadsItsTarget",
     {0x91, 0x10}, 0, 1, P0, {{0x10, 0x00}, {0x11, 0x20}},
     {R(0x200, 0x91), R(0x201, 0x10), R(0x10, 0), R(0x11, 0x20), R(0x2001, 0), W(0x2001, 0),
      R(0x202, 0)}, 6},
    {"IncWritesTheOldValueThenTheNew",
     {0xEE, 0x19, 0xD0}, 0, 0, P0, {{0xD019, 0x81}},
     {R(0x200, 0xEE), R(0x201, 0x19), R(0x202, 0xD0), R(0xD019, 0x81), W(0xD019, 0x81),
      W(0xD019, 0x82), R(0x203, 0)}, 6},
    {"AslAbsXAlwaysReadsTheUncorrectedAddress",
     {0x1E, 0x00, 0x12}, 1, 0, P0, {{0x1201, 0x40}},
     {R(0x200, 0x1E), R(0x201, 0), R(0x202, 0x12), R(0x1201, 0x40), R(0x1201, 0x40),
      W(0x1201, 0x40), W(0x1201, 0x80), R(0x203, 0)}, 7},
    {"AsoIndirectYDoubleWritesBeforeItsOr",
     {0x13, 0x10}, 0, 2, P0, {{0x10, 0xFF}, {0x11, 0x20}, {0x2101, 0x01}},
     {R(0x200, 0x13), R(0x201, 0x10), R(0x10, 0xFF), R(0x11, 0x20), R(0x2001, 0),
      R(0x2101, 0x01), W(0x2101, 0x01), W(0x2101, 0x02), R(0x202, 0)}, 8},
    {"JmpIndirectTakesTheHighByteFromTheSamePage",
     {0x6C, 0xFF, 0x10}, 0, 0, P0, {{0x10FF, 0x34}, {0x1000, 0x12}, {0x1100, 0x99}},
     {R(0x200, 0x6C), R(0x201, 0xFF), R(0x202, 0x10), R(0x10FF, 0x34), R(0x1000, 0x12),
      R(0x1234, 0)}, 5},
    {"LdaIndirectYWrapsThePointerInZeroPage",
     {0xB1, 0xFF}, 0, 0, P0, {{0xFF, 0x00}, {0x00, 0x30}, {0x3000, 5}},
     {R(0x200, 0xB1), R(0x201, 0xFF), R(0xFF, 0), R(0x00, 0x30), R(0x3000, 5), R(0x202, 0)},
     5},
    {"LdaIndirectXWrapsInZeroPage",
     {0xA1, 0xFE}, 1, 0, P0, {{0xFF, 0x00}, {0x00, 0x30}, {0x3000, 5}},
     {R(0x200, 0xA1), R(0x201, 0xFE), R(0xFF, 0), R(0x00, 0x30), R(0x3000, 5), R(0x202, 0)},
     6},
    {"LdaZeroPageXStaysInPageZero",
     {0xB5, 0xF0}, 0x20, 0, P0, {{0x10, 9}},
     {R(0x200, 0xB5), R(0x201, 0xF0), R(0x10, 9), R(0x202, 0)}, 4},
    {"BranchNotTakenCostsTwo",
     {0xD0, 0x10}, 0, 0, P0 | CProcessor::kFlagZ, {},
     {R(0x200, 0xD0), R(0x201, 0x10), R(0x202, 0)}, 2},
    {"BranchTakenInPageReadsTheNextOpcodeOnce",
     {0xD0, 0x10}, 0, 0, P0, {},
     {R(0x200, 0xD0), R(0x201, 0x10), R(0x202, 0), R(0x212, 0)}, 3},
    {"BranchTakenIntoAnotherPageReadsTheUncorrectedTarget",
     {0xD0, 0xF0}, 0, 0, P0, {},
     {R(0x200, 0xD0), R(0x201, 0xF0), R(0x202, 0), R(0x2F2, 0), R(0x1F2, 0)}, 4},
    {"JsrPushesTheAddressOfItsLastByte",
     {0x20, 0x34, 0x12}, 0, 0, P0, {},
     {R(0x200, 0x20), R(0x201, 0x34), R(0x202, 0x12), W(0x1FF, 0x02), W(0x1FE, 0x02),
      R(0x1234, 0)}, 6},
    {"PhpPushesBAndBit5",
     {0x08}, 0, 0, 0x20 | CProcessor::kFlagC, {},
     {R(0x200, 0x08), W(0x1FF, 0x31), R(0x201, 0)}, 3},
    {"BrkPushesPcPastItsSignatureAndPWithB",
     {0x00, 0x77}, 0, 0, 0x20, {{0xFFFE, 0x00}, {0xFFFF, 0x30}},
     {R(0x200, 0x00), R(0x201, 0x77), W(0x1FF, 0x02), W(0x1FE, 0x02), W(0x1FD, 0x30),
      R(0xFFFE, 0x00), R(0xFFFF, 0x30), R(0x3000, 0)}, 7},
    {"JamCostsOneCycleAndRunsOn",
     {0x02, 0xEA}, 0, 0, P0, {},
     {R(0x200, 0x02), R(0x201, 0xEA)}, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Processor, BusCycles, ::testing::ValuesIn(kBusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CpuTest, RtsPullsTheReturnAddressAndAddsOne) {
    mem.Load(0x0200, {0x20, 0x00, 0x30}); // JSR $3000
    mem.Load(0x3000, {0x60});             // RTS
    StartAt(0x0200);
    RunInstruction();
    EXPECT_EQ(cpu.Registers().pc, 0x3000);
    EXPECT_EQ(cpu.Registers().sp, 0xFD);
    EXPECT_EQ(RunInstruction(), 6u);
    EXPECT_EQ(cpu.Registers().pc, 0x0203);
    EXPECT_EQ(cpu.Registers().sp, 0xFF);
}

// ---- Undocumented opcodes ----------------------------------------------------------------

struct tOpCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, x, y, p;
    std::vector<std::pair<uint16_t, uint8_t>> memory;
    uint8_t wantA, wantX, wantP;
    int32_t writeAt; // address of the last write, -1 none
    uint8_t written;
    uint8_t wantSp = 0xFF;
};

class Undocumented : public CpuTest, public ::testing::WithParamInterface<tOpCase> {};

TEST_P(Undocumented, Effect) {
    const tOpCase& c = GetParam();
    uint16_t at = 0x0200;
    for (uint8_t b : c.code)
        mem.ram[at++] = b;
    for (auto [address, value] : c.memory)
        mem.ram[address] = value;
    cpu.SetA(c.a);
    cpu.SetX(c.x);
    cpu.SetY(c.y);
    cpu.SetStatus(c.p);
    StartAt(0x0200);
    RunInstruction();
    EXPECT_EQ(cpu.Registers().a, c.wantA);
    EXPECT_EQ(cpu.Registers().x, c.wantX);
    EXPECT_EQ(cpu.Registers().p, c.wantP);
    EXPECT_EQ(cpu.Registers().sp, c.wantSp);
    int32_t lastWrite = -1;
    uint8_t written = 0;
    for (const tAccess& a : mem.trace) {
        if (a.write) lastWrite = a.address, written = a.value;
    }
    EXPECT_EQ(lastWrite, c.writeAt);
    if (c.writeAt >= 0) {
        EXPECT_EQ(written, c.written);
    }
}

constexpr uint8_t kP = 0x20 | CProcessor::kFlagI;

void PrintTo(const tOpCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const tOpCase kOpCases[] = {
    {"ArrAllOnesWithCarry", {0x6B, 0xFF}, 0xFF, 0, 0, kP | C, {},
     0xFF, 0, kP | C | N, -1, 0},
    {"ArrDecimalCorrectsBothDigits", {0x6B, 0xFF}, 0xFF, 0, 0, kP | D, {},
     0xD5, 0, kP | D | C, -1, 0},
    {"SaxSubtractsFromAAndXWithoutBorrow", {0xCB, 0x10}, 0xF0, 0x3C, 0, kP, {},
     0xF0, 0x20, kP | C, -1, 0},
    {"SaxIgnoresDecimalAndCarryIn", {0xCB, 0x31}, 0xF0, 0x3C, 0, kP | D, {},
     0xF0, 0xFF, kP | D | N, -1, 0},
    {"XaaUsesTheFixedConstant", {0x8B, 0xFF}, 0x00, 0x13, 0, kP, {},
     0x02, 0x13, kP, -1, 0},
    {"OalLoadsAAndX", {0xAB, 0x35}, 0x00, 0x99, 0, kP, {},
     0x24, 0x24, kP, -1, 0},
    {"AncCopiesBit7IntoCarry", {0x0B, 0x80}, 0xC0, 0, 0, kP, {},
     0x80, 0, kP | N | C, -1, 0},
    {"AlrShiftsTheAnd", {0x4B, 0x03}, 0x01, 0, 0, kP, {},
     0x00, 0, kP | Z | C, -1, 0},
    {"LasAndsWithTheStackPointer", {0xBB, 0x00, 0x30}, 0, 0, 0, kP, {{0x3000, 0x0F}},
     0x0F, 0x0F, kP, -1, 0, 0x0F},
    {"AxsStoresAAndX", {0x87, 0x40}, 0xF0, 0x3C, 0, kP, {},
     0xF0, 0x3C, kP, 0x40, 0x30},
    {"SayReplacesTheHighByteOnACarry", {0x9C, 0xF0, 0x10}, 0, 0x20, 0xFF, kP, {},
     0, 0x20, kP, 0x1110, 0x11},
    {"SayWithoutCarryWritesTheNormalAddress", {0x9C, 0x00, 0x10}, 0, 0x20, 0xFF, kP, {},
     0, 0x20, kP, 0x1020, 0x11},
    {"XasUsesXAndIndexesWithY", {0x9E, 0xF0, 0x10}, 0, 0xFF, 0x20, kP, {},
     0, 0xFF, kP, 0x1110, 0x11},
    {"TasSetsTheStackPointer", {0x9B, 0x00, 0x30}, 0xF3, 0x3F, 0x01, kP, {},
     0xF3, 0x3F, kP, 0x3001, 0x31, 0x33},
    {"AxaAbsYAndsWithTheOperandHighByte", {0x9F, 0x00, 0x30}, 0xFF, 0xF5, 0x01, kP, {},
     0xFF, 0xF5, kP, 0x3001, 0x31},
    {"AxaIndirectYAndsWithThePointerHighByte", {0x93, 0x10}, 0xFF, 0xFF, 0x01, kP,
     {{0x10, 0x00}, {0x11, 0x41}}, 0xFF, 0xFF, kP, 0x4101, 0x42},
    {"RraAddsTheRotatedValue", {0x67, 0x40}, 0x10, 0, 0, kP | C, {{0x40, 0x02}},
     0x91, 0, kP | N, 0x40, 0x81},
    {"InsSubtractsTheIncrementedValue", {0xE7, 0x40}, 0x10, 0, 0, kP | C, {{0x40, 0x0F}},
     0x00, 0, kP | C | Z, 0x40, 0x10},
    {"DcmComparesWithTheDecrementedValue", {0xC7, 0x40}, 0x10, 0, 0, kP, {{0x40, 0x11}},
     0x10, 0, kP | C | Z, 0x40, 0x10},
    {"LseShiftsAndEors", {0x47, 0x40}, 0xFF, 0, 0, kP, {{0x40, 0x03}},
     0xFE, 0, kP | N | C, 0x40, 0x01},
    {"RlaRotatesAndAnds", {0x27, 0x40}, 0x0F, 0, 0, kP | C, {{0x40, 0x81}},
     0x03, 0, kP | C, 0x40, 0x03},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Processor, Undocumented, ::testing::ValuesIn(kOpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Step results ------------------------------------------------------------------------

TEST_F(CpuTest, AMemoryRefusalEndsTheStepWithItsResult) {
    mem.Load(0x0200, {0xEE, 0x00, 0x40, 0xEA}); // INC $4000
    mem.ram[0x4000] = 5;
    mem.refuseAt = 0x4000;
    mem.refusal = 0x77;
    StartAt(0x0200);
    EXPECT_EQ(static_cast<uint32_t>(cpu.Step()), 0x77u);
    // The write-back and the result never happened; nothing is decoded ahead.
    EXPECT_EQ(mem.ram[0x4000], 5);
    int writes = 0;
    for (const tAccess& a : mem.trace)
        writes += a.write;
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(cpu.Ahead(), nullptr);
}

// On direct pages the bytes are read and written in place; the 6510 port's two bytes and
// the pages left out still reach the memory's Read and Write, in bus order.
TEST_F(CpuTest, DirectPagesLeaveThePortBytesAndOtherPagesToTheMemory) {
    mem.OfferDirectPages(0x00, 0xCF);
    cpu.ResetRegisters();
    // LDA $01; STA $00; INC $D020; LDA $0002; LDA ($FE),Y; STA $01FF; NOP
    mem.Load(0x0200, {0xA5, 0x01, 0x85, 0x00, 0xEE, 0x20, 0xD0, 0xAD, 0x02, 0x00, 0xB1, 0xFE, 0x8D,
                      0xFF, 0x01, 0xEA});
    mem.ram[0x01] = 0x37;
    mem.ram[0x02] = 0x5A;
    mem.SetWord(0xFE, 0xD0FF); // ($FE),Y with Y = 1 crosses into $D100
    mem.ram[0xD020] = 0x0E;
    mem.ram[0xD100] = 0x99;
    cpu.SetY(1);
    StartAt(0x0200);
    for (int i = 0; i < 6; ++i)
        RunInstruction();
    EXPECT_EQ(mem.trace, (std::vector<tAccess>{R(0x0001, 0x37), W(0x0000, 0x37), R(0xD020, 0x0E),
                                               W(0xD020, 0x0E), W(0xD020, 0x0F), R(0xD000, 0),
                                               R(0xD100, 0x99)}));
    EXPECT_EQ(cpu.Registers().a, 0x99);
    EXPECT_EQ(mem.ram[0x0000], 0x37);
    EXPECT_EQ(mem.ram[0x01FF], 0x99); // written in place
    EXPECT_EQ(cpu.Registers().pc, 0x020F);
}

TEST_F(CpuTest, AHaltedProcessorDoesNothingUntilItsRegistersAreReset) {
    mem.Load(0x0200, {0xEA, 0xEA});
    StartAt(0x0200);
    cpu.Halt();
    EXPECT_EQ(cpu.Step(), TStepResult::Halted);
    EXPECT_EQ(cpu.Step(), TStepResult::Halted);
    EXPECT_EQ(cpu.StepCycles(), 0u);
    EXPECT_EQ(cpu.Registers().pc, 0x0200);
    cpu.ResetRegisters();
    EXPECT_FALSE(cpu.IsHalted());
}

TEST_F(CpuTest, UntakenStepCyclesHoldTheProcessor) {
    mem.Load(0x0200, {0xE8, 0xE8});
    cpu.SetPc(0x0200);
    EXPECT_EQ(cpu.Step(), TStepResult::Decoded);
    EXPECT_EQ(cpu.Step(), TStepResult::NothingDecoded); // the 2 cycles were not taken
    EXPECT_EQ(cpu.Registers().x, 0);
    EXPECT_EQ(cpu.TakeStepCycles(), 2u);
    EXPECT_EQ(cpu.Step(), TStepResult::Decoded);
    EXPECT_EQ(cpu.Registers().x, 1);
    EXPECT_EQ(cpu.SliceCycles(), 4u);
}

} // namespace
} // namespace CPU::test
