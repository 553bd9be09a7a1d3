// The printer on the machine's serial bus as device 4: what BASIC prints reaches the
// paper and the documents folder, through the KERNAL's own bus routines.

#include <cstdlib>
#include <optional>
#include <string>

#include "base/png.h"
#include "machine/cia/serial_bridge.h"
#include "media/printer/printer.h"
#include "media/printer/printer_font.h"
#include "tests/machine/board/board_rig.h"
#include "tests/util/temp_folder.h"

namespace CPU::board_test {
namespace {

ISerial* MakePrinter(uint32_t kind, uint32_t number) {
    return kind == ISerial::kTypePrinter ? NewPrinter(number) : nullptr;
}

// HOME is the documents folder while the test runs (no user-dirs.dirs there).
class BoardPrinter : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(home_.Ok());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* v = std::getenv(name)) saved_[name[0] == 'H'] = v;
        setenv("HOME", home_.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home_.File("config").c_str(), 1);
        SetSerialDeviceHook(&MakePrinter);
    }
    void TearDown() override {
        board.reset(); // the printer's last words go to the test's folder
        SetSerialDeviceHook(nullptr);
        const char* names[2] = {"XDG_CONFIG_HOME", "HOME"};
        for (int i = 0; i < 2; ++i) {
            if (saved_[i])
                setenv(names[i], saved_[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
        BoardTest::TearDown();
    }

    // Types with the machine's typer; "#" (which it has no key for) as Shift and 3.
    void Type(const std::string& text) {
        size_t start = 0;
        for (size_t hash; start <= text.size(); start = hash + 1) {
            hash = text.find('#', start);
            const std::string part = text.substr(start, hash - start);
            if (!part.empty()) {
                board->Typer().Type(part.c_str(), 0);
                for (int i = 0; i < 300 && !board->Typer().IsIdle(); ++i)
                    RunMs(20);
                RunMs(100);
            }
            if (hash == std::string::npos) break;
            board->KeyDown(kVkShift);
            board->KeyDown('3');
            RunMs(60);
            board->KeyUp('3');
            board->KeyUp(kVkShift);
            RunMs(60);
        }
    }
    static constexpr uint32_t kVkShift = 0xA0;

    TTempFolder home_;
    std::optional<std::string> saved_[2];
};

TEST_F(BoardPrinter, PrintedLineReachesThePictureAndTheText) {
    Boot();
    ASSERT_TRUE(board->Cias().AttachSerialDevice(ISerial::kTypePrinter, 4));
    ISerial* device = board->GetDevice(4);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetType(), ISerial::kTypePrinter);
    auto* printer = static_cast<CPrinter*>(device);

    Type("OPEN4,4:PRINT#4,\"AB\":CLOSE4\n");
    RunMs(3000);
    ASSERT_GE(FindRow("READY."), 0);
    EXPECT_EQ(FindRow("?DEVICE NOT PRESENT"), -1);

    EXPECT_EQ(home_.Read(TPrinterPage::kTextName), "AB\r");
    const std::string png = home_.Read(TPrinterPage::kImageName);
    int width = 0, height = 0;
    TBuffer rows;
    ASSERT_TRUE(LoadPng(TBuffer(png.data(), uint32_t(png.size())), width, height, rows));
    EXPECT_EQ(width, 480);
    ASSERT_GE(height, 7);
    // A and B in the top-left corner: each row of the picture holds the glyphs' dots.
    const PrinterFont::TGlyph& a = PrinterFont::Glyph(33);
    const PrinterFont::TGlyph& b = PrinterFont::Glyph(34);
    for (int y = 0; y < 7; ++y) {
        const uint8_t* row = rows.ConstData() + size_t(y) * (1 + 480) + 1; // after the filter byte
        for (int x = 0; x < 12; ++x) {
            const uint8_t column = x < 6 ? a[size_t(x)] : b[size_t(x - 6)];
            EXPECT_EQ(row[x], (column >> y) & 1) << x << "," << y;
        }
    }
    EXPECT_EQ(printer->Page().X(), 0u) << "the carriage return";
    EXPECT_EQ(printer->Page().Y(), 10u);
}

} // namespace
} // namespace CPU::board_test
