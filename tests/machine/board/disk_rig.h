#pragma once

// The disk box and the disk browser on a whole machine: drives 8-11 made as stand-ins
// for a true 1541 (a kind-3 device whose medium is a CPU::Disk64), a board whose host
// dialogs answer what the test says, disks made in a temporary folder, and a reader of
// the text that a page drew on the overlay, cell by cell against the character ROM.

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "machine/board/disk_box.h"
#include "machine/board/disk_select.h"
#include "machine/interfaces/channel_data.h"
#include "media/disk/disk64.h"
#include "media/disk/disk64_dos.h"
#include "platform/virtual_keys.h"
#include "tests/machine/board/board_rig.h"
#include "tests/media/disk/disk_fixtures.h"

namespace CPU::board_test {

using namespace platform::virtual_keys;

// A true drive as far as the disk box and the browser can tell: kind 3, a Disk64 as its
// disk, an event list, and a count of the medium changes it was told of. It also hands
// whole files of its disk to the KERNAL's LOAD and SAVE traps (as a channel-level drive
// does), so that the real ROMs load and save through it without a drive's processor.
class TFake1541 : public ISerial, public ISerialChannelData {
public:
    explicit TFake1541(uint32_t number) : number(number) {}
    void* Medium(uint32_t index) override {
        if (index == kMediumDisk) return &disk;
        if (index == kMediumReader || index == kMediumWriter)
            return static_cast<ISerialChannelData*>(this);
        return nullptr;
    }
    bool ReadChannelData(uint32_t, const char* name, uint8_t* destination,
                         uint32_t* size) override {
        Disk64Dos spare;
        const Disk64Dos& sectors = disk.SyncSectors(spare);
        const uint8_t* entry = sectors.FindFile(name);
        if (!entry) {
            *size = 0;
            return false;
        }
        std::vector<uint8_t> bytes(Disk64Dos::kReadRoom);
        bytes.resize(sectors.ReadFile(entry, bytes.data(), false));
        const uint32_t room = *size;
        *size = uint32_t(bytes.size());
        if (*size > room) return false;
        std::copy(bytes.begin(), bytes.end(), destination);
        ++loads;
        return true;
    }
    bool WriteChannelData(uint32_t, const char* name, const uint8_t* data, uint32_t size) override {
        return WriteFile(name, std::vector<uint8_t>(data, data + size));
    }
    uint32_t GetType() override { return kType1541; }
    bool IsIdle() override { return true; }
    void MediumChanged() override { ++mediumChanges; }
    // The disk's own block, as the true drive keeps it in its snapshot block.
    void SaveState(ISStream* stream) override { disk.SaveState(*stream); }
    void LoadState(ISStream* stream) override { disk.LoadState(*stream); }

    // What the drive's head does when the computer SAVEs: a file written into the GCR
    // tracks, the disk marked dirty (the sector image does not see it yet).
    bool WriteFile(const char* name, const std::vector<uint8_t>& data) {
        Disk64Dos spare;
        Disk64Dos sectors = disk.SyncSectors(spare);
        if (!sectors.WriteFile(name, data.data(), uint32_t(data.size()),
                               Disk64Dos::kTypePrg | Disk64Dos::kTypeClosed))
            return false;
        if (!disk.EncodeImage(sectors)) return false;
        disk.SetDirty(true);
        return true;
    }

    uint32_t number;
    Disk64 disk;
    int mediumChanges = 0;
    int loads = 0;
};

inline ISerial* MakeFake1541(uint32_t number) {
    return new TFake1541(number);
}

// The machine with the front end's dialogs and disk editor stood in for.
class TDiskBoard : public CBoard {
public:
    using CBoard::CBoard;
    bool FileDialog(std::u16string& path, const platform::tFileFilter& filter, const char*,
                    bool save) override {
        ++dialogs;
        proposed = path;
        filterName = filter.description;
        patterns = filter.patterns;
        saving = save;
        if (!answer) return false;
        path = *answer;
        return true;
    }
    uint32_t MultiFileDialog(std::vector<std::u16string>& paths, uint32_t maximum,
                             const platform::tFileFilter& filter, const char*) override {
        ++dialogs;
        filterName = filter.description;
        patterns = filter.patterns;
        maximumAsked = maximum;
        paths = chosen;
        return uint32_t(chosen.size());
    }
    void OpenDiskModPage(int32_t drive, int32_t entry) override {
        editorDrive = drive;
        editorEntry = entry;
    }
    // Every key that reaches the machine's key road, with the cycle it came at as the
    // processor's timers count them (executed instructions; bus stalls are not counted).
    struct tKey {
        uint64_t cycle;
        uint32_t key;
        bool down;
    };
    void KeyDown(uint32_t key) override {
        keys.push_back({Cycle(), key, true});
        CBoard::KeyDown(key);
    }
    void KeyUp(uint32_t key) override {
        keys.push_back({Cycle(), key, false});
        CBoard::KeyUp(key);
    }
    // A stopwatch on the timers: a client whose event lies further off than any test runs.
    static constexpr uint32_t kStopwatch = 0xF0000000u;
    intptr_t Never(intptr_t) { return 0; }
    TCallback Stopwatch() { return TCallback::Of<&TDiskBoard::Never>(this); }
    void StartStopwatch() { Processor().Timers().Arm(Stopwatch(), kStopwatch); }
    uint64_t Cycle() {
        const uint32_t left = Processor().Timers().Remaining(Stopwatch());
        return left ? kStopwatch - left : 0;
    }
    std::vector<tKey> keys;

    // What the next save dialog answers (nothing: cancelled), the files an open dialog
    // chooses, and what the dialogs were shown.
    std::optional<std::u16string> answer;
    std::vector<std::u16string> chosen;
    int dialogs = 0;
    std::u16string proposed;
    std::string filterName, patterns;
    bool saving = false;
    uint32_t maximumAsked = 0;
    int32_t editorDrive = -2, editorEntry = -2;
};

// One character cell of the overlay as a page drew it.
struct tCell {
    int code = -1; // the glyph's screen code in the lower-case set, -1 when none matches
    int foreground = -1;
    int background = -1;
};

// Reads the 40-column text grid of the overlay (cell (0, 0) at x 24, y 43).
class TOverlayText {
public:
    static constexpr int kTextLeft = 24;
    static constexpr int kTextTop = 43;

    TOverlayText(CVic& vic, const std::vector<uint8_t>& chargen) : vic_(vic), chargen_(chargen) {}

    tCell Cell(int column, int row) const {
        tCell cell;
        const uint32_t* pixels = vic_.GetScreenBuffer();
        const int width = vic_.GetWidth(), height = vic_.GetHeight();
        if (!pixels || chargen_.size() != 4096) return cell;
        uint8_t bits[8] = {};
        uint32_t first = 0, other = 0;
        bool haveOther = false;
        for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 8; ++b) {
                const int x = kTextLeft + 8 * column + b, y = kTextTop + 8 * row + g;
                if (x < 0 || x >= width || y < 0 || y >= height) return cell;
                const uint32_t p = pixels[(height - 1 - y) * width + x];
                if (g == 0 && b == 0) first = p;
                if (p != first) {
                    bits[g] |= uint8_t(0x80 >> b);
                    other = p;
                    haveOther = true;
                }
            }
        // The cell's top-left pixel is taken as background; a glyph whose top-left bit is
        // set then reads as its reverse (codes 128-255 of the set), which is turned back.
        cell.background = Index(first);
        cell.foreground = haveOther ? Index(other) : -1;
        for (int code = 0; code < 256; ++code) {
            if (std::memcmp(&chargen_[2048 + code * 8], bits, 8) != 0) continue;
            cell.code = code;
            break;
        }
        if (cell.code >= 128) {
            cell.code -= 128;
            std::swap(cell.foreground, cell.background);
        }
        return cell;
    }

    // A row's text from a column on, up to the screen's right edge, screen codes turned
    // back into ASCII (capitals as capitals, 1-26 as small letters); an unknown cell
    // reads as '?'.
    std::string Row(int row, int column = 0, int count = 40) const {
        std::string text;
        for (int c = column; c < column + count && kTextLeft + 8 * (c + 1) <= vic_.GetWidth();
             ++c) {
            const int code = Cell(c, row).code;
            if (code < 0)
                text += '?';
            else if (code == 0)
                text += '@';
            else if (code >= 1 && code <= 26)
                text += char('a' + code - 1);
            else
                text += char(code);
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }

private:
    int Index(uint32_t colour) const {
        for (int i = 0; i < 16; ++i)
            if (vic_.Palette()[i] == colour) return i;
        return -1;
    }
    CVic& vic_;
    const std::vector<uint8_t>& chargen_;
};

class DiskTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        if (!board) return;
        board.reset();
        dboard = new TDiskBoard(&window, &loop, false);
        board.reset(dboard);
        // Set after the board is built: the board registers its own makers.
        SetSerialDeviceMaker(ISerial::kType1541, &MakeFake1541);
        board->Reset(true, nullptr);
        ASSERT_TRUE(dir.Ok());
    }
    void TearDown() override {
        SetSerialDeviceMaker(ISerial::kType1541, nullptr);
        BoardTest::TearDown();
    }

    CDiskBox& Box() { return board->DiskBox(); }
    TFake1541* Drive(int32_t number) {
        ISerial* device = board->GetDevice(number);
        return device && device->GetType() == ISerial::kType1541 ? static_cast<TFake1541*>(device)
                                                                 : nullptr;
    }
    TOverlayText Text() { return TOverlayText(board->Vic(), chargen); }

    // A formatted disk with one program file per name (its bytes made from the name).
    static Disk64Dos MakeDisk(const char* diskName, const std::vector<std::string>& files) {
        Disk64Dos disk;
        disk.NewFormatted(diskName);
        for (const std::string& f : files) {
            const std::vector<uint8_t> data = Program(f);
            disk.WriteFile(f.c_str(), data.data(), uint32_t(data.size()),
                           Disk64Dos::kTypePrg | Disk64Dos::kTypeClosed);
        }
        return disk;
    }
    static std::vector<uint8_t> Program(const std::string& name, size_t size = 300) {
        std::vector<uint8_t> data = {0x01, 0x08};
        for (size_t i = 0; data.size() < size; ++i)
            data.push_back(uint8_t(name[i % name.size()] + i));
        return data;
    }
    // Writes the bytes as a file of the temporary folder and adds it to the box.
    bool AddToBox(const std::string& file, const std::vector<uint8_t>& bytes) {
        dir.Write(file, bytes);
        CSFile stream(dir.WidePath(file).c_str());
        return Box().AddFile(stream);
    }
    bool AddDisk(const std::string& file, const Disk64Dos& disk) {
        return AddToBox(file, disk_test::ToVector(disk.Bytes()));
    }

    // Opens the box as the front end's button does.
    void OpenBox() {
        board->Vic().EnableOverlay(true);
        Box().SyncWithDrives();
        board->SetActiveBoard(&Box());
        board->ActiveBoard()->Run(20);
    }
    void Down(uint32_t vk) { window.KeyDownEvents.Fire(intptr_t(vk)); }
    void Up(uint32_t vk) { window.KeyUpEvents.Fire(intptr_t(vk)); }
    void Press(uint32_t vk) {
        Down(vk);
        Up(vk);
    }
    void Type(const std::string& text) {
        for (char c : text)
            window.CharEvents.Fire(intptr_t(uint8_t(c)));
    }

    TDiskBoard* dboard = nullptr;
    disk_test::TempDir dir;
};

} // namespace CPU::board_test
