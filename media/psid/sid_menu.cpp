#include "media/psid/sid_menu.h"

#include <cstdio>
#include <cstring>

#include "machine/cia/cia_chip.h"
#include "machine/cpu/processor.h"
#include "machine/interfaces/rom_module.h"
#include "machine/memory/memory.h"
#include "machine/sid/sid.h"
#include "machine/vic/vic.h"
#include "media/psid/tune_driver.h"
#include "platform/virtual_keys.h"

namespace CPU {

namespace {

// The chips' register windows.
constexpr uint16_t kVicBase = 0xD000;
constexpr uint16_t kCia1Base = 0xDC00;
constexpr uint16_t kCia2Base = 0xDD00;
constexpr uint16_t kPortDirection = 0x0000;
constexpr uint16_t kPortData = 0x0001;
// Where a BASIC tune's song number goes.
constexpr uint16_t kBasicSong = 0x030C;

constexpr uint8_t kIcrAllOff = 0x7F;
constexpr uint8_t kControlStoppedOneShot = 0x08;
constexpr uint8_t kAcknowledgeAll = 0xFF;
constexpr uint8_t kPortDirectionDefault = 0x2F;
constexpr uint8_t kPortBasicKernalIo = 0x37;
// A tune of the second form gets a raster interrupt line of $137.
constexpr uint8_t kRasterLineLow = 0x37;

void WriteIo(CMemory& memory, uint32_t address, uint8_t value) {
    tAddress a{uint16_t(address)};
    memory.WriteIo(&a, value);
}

uint8_t ReadIo(CMemory& memory, uint32_t address) {
    tAddress a{uint16_t(address)};
    return memory.ReadIo(&a);
}

} // namespace

CSIDMenu::CSIDMenu(ITuneMachine* machine, CSid* sid, CMemory* memory, CProcessor* processor)
    : machine_(machine), sid_(sid), memory_(memory), processor_(processor) {}

void CSIDMenu::SetTune(const PsidFile& tune, int32_t song, bool show) {
    const TBuffer& theirs = tune.Data();
    const TBuffer& ours = tune_.Data();
    if (theirs.ConstData() != ours.ConstData() || theirs.Size() != ours.Size())
        tune_.LoadBuffer(theirs.ConstData(), theirs.Size());
    sid_->SetStereo(tune_.SidCount() >= 2);
    std::memset(levels_, 0, sizeof levels_);
    if (show) RebuildList();
    current_ = PlaySong(song);
    if (show) Draw(-1);
}

void CSIDMenu::RebuildList() {
    entries_.clear();
    const uint32_t songs = tune_.SongCount();
    entries_.reserve(songs + 1);
    entries_.push_back(tEntry{"EXIT", kExitId, kColourEntry, 0, kExitRow});
    char text[16];
    for (uint32_t k = 1; k <= songs; ++k) {
        std::snprintf(text, sizeof text, "Song %u", k);
        entries_.push_back(tEntry{text, int32_t(k), kColourEntry, 0, int32_t(k) + kSongRowOffset});
    }
}

int32_t CSIDMenu::PlaySong(int32_t song) {
    CMemory& memory = *memory_;
    const bool psid = tune_.HasMagic();
    const uint16_t play = tune_.PlayAddress();
    const uint16_t timer = tune_.Uses60Hz(song) ? kTuneTimer60Hz : kTuneTimer50Hz;

    // A "PSID" tune with a play address may use all of RAM: the marker cartridge maps RAM
    // everywhere with the I/O area at $D000. Anything else runs on the plain machine.
    if (psid && play != 0)
        memory.AttachCartridge(nullptr, IRomModule::kTypeSid, true);
    else
        memory.RemoveCartridge();

    driver_ = ChooseDriverAddress(tune_);

    // Nothing of the machine before may interrupt the tune.
    WriteIo(memory, kVicBase + kVicIrqMask, 0x00);
    WriteIo(memory, kVicBase + kVicIrqLatch, kAcknowledgeAll);
    WriteIo(memory, kCia1Base + kCiaIcr, kIcrAllOff);
    WriteIo(memory, kCia2Base + kCiaIcr, kIcrAllOff);
    for (uint16_t cia : {kCia1Base, kCia2Base}) {
        WriteIo(memory, cia + kCiaCra, kControlStoppedOneShot);
        WriteIo(memory, cia + kCiaCrb, kControlStoppedOneShot);
    }
    ReadIo(memory, kCia1Base + kCiaIcr);
    ReadIo(memory, kCia2Base + kCiaIcr);
    memory.WriteByte(kPortDirection, kPortDirectionDefault);
    memory.WriteByte(kPortData, kPortBasicKernalIo);

    uint8_t* ram = memory.Ram();
    if (ram) WriteTuneDriver(ram, driver_, tune_, timer);
    if (play != 0) {
        processor_->SetPc(uint16_t(driver_ + kDriverAfterInit));
    } else {
        processor_->SetPc(driver_);
        memory.WriteByte(kCia1Base + kCiaTaLo, uint8_t(timer));
        memory.WriteByte(kCia1Base + kCiaTaHi, uint8_t(timer >> 8));
        memory.WriteByte(kCia1Base + kCiaIcr, kCiaIcrSetTimerA);
        memory.WriteByte(kCia1Base + kCiaCra, kCiaCraStartLoad);
    }
    if (!psid) {
        const uint16_t control = kVicBase + kVicControl1;
        WriteIo(memory, control, uint8_t(ReadIo(memory, control) | kVicRst8));
        WriteIo(memory, kVicBase + kVicRaster, kRasterLineLow);
    }
    tune_.CopyToMemory(ram);
    const int32_t started = tune_.StartSong(*processor_, song);
    if (!psid && tune_.Version() >= 2 && (tune_.Flags() & PsidFile::kFlagBasic) != 0)
        memory.WriteByte(kBasicSong, uint8_t(started - 1));
    return started;
}

void CSIDMenu::Draw(int32_t selection) {
    CVic& vic = machine_->Screen();
    vic.FillScreen(kColourBackground);
    vic.DrawText("SID SONGS", kTitleColumn, kTitleRow, kColourTitle, kColourBackground, false);
    for (const tEntry& e : entries_) {
        // Rows grow with the list: the rest lies below the text area.
        if (e.row >= kTextRows) break;
        vic.DrawText(e.text.c_str(), kEntryColumn, e.row, int32_t(e.colour), kColourBackground,
                     e.flag != 0);
        if (e.id == current_)
            vic.DrawText("*", kMarkColumn, e.row, int32_t(e.colour), kColourBackground,
                         e.flag != 0);
    }
    if (selection != -1) selected_ = selection;
    if (selected_ >= int32_t(entries_.size())) {
        selected_ = -1;
    } else if (selected_ >= 0) {
        const tEntry& e = entries_[size_t(selected_)];
        if (e.row < kTextRows)
            vic.DrawText(e.text.c_str(), kEntryColumn, e.row, int32_t(e.colour), kColourSelection,
                         e.flag != 0);
    }
    const std::string texts[3] = {tune_.Name(), tune_.Author(), tune_.Released()};
    const int32_t rows[3] = {kNameRow, kAuthorRow, kReleasedRow};
    for (int i = 0; i < 3; ++i)
        vic.DrawText(texts[i].c_str(), kTuneTextColumn, rows[i], kColourTuneText, kColourBackground,
                     false);
    FrameTick();
}

bool CSIDMenu::FrameTick() {
    CVic& vic = machine_->Screen();
    if (tune_.SidCount() >= 2) {
        sid_->DrawScope(levels_[0], kLevelBars, kLevelLowHz, kLevelHighHz, 0);
        sid_->DrawScope(levels_[1], kLevelBars, kLevelLowHz, kLevelHighHz, 1);
        vic.DrawLevelBars(levels_[0], kLevelColumnFirst, kLevelRow);
        vic.DrawLevelBars(levels_[1], kLevelColumnSecond, kLevelRow);
    } else {
        sid_->DrawScope(levels_[0], kLevelBars, kLevelLowHz, kLevelHighHz, 0);
        vic.DrawLevelBars(levels_[0], kLevelColumn, kLevelRow);
    }
    machine_->MachineFrameDone();
    return true;
}

void CSIDMenu::Close() {
    machine_->CloseMenu();
    machine_->HardResetMachine();
}

void CSIDMenu::Pick() {
    if (selected_ < 0 || selected_ >= int32_t(entries_.size())) return;
    const int32_t id = entries_[size_t(selected_)].id;
    if (id == kExitId)
        Close();
    else
        machine_->PlaySidFile(tune_, id, true);
}

void CSIDMenu::KeyDown(uint32_t virtualKey) {
    using namespace platform::virtual_keys;
    switch (virtualKey) {
    case kVkEscape: Close(); break;
    case kVkDown:
        if (selected_ + 1 < int32_t(entries_.size())) Draw(selected_ + 1);
        break;
    case kVkUp:
        if (selected_ > 0) Draw(selected_ - 1);
        break;
    case kVkControl:
    case kVkReturn:
    case kVkSpace: Pick(); break;
    default: break;
    }
}

int32_t CSIDMenu::EntryOnRow(int32_t row) const {
    if (row < 0) return -1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].row == row) return int32_t(i);
        if (entries_[i].row > row) break; // rows only grow down the list
    }
    return -1;
}

void CSIDMenu::OnMouseMove(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t keys) {
    (void)x, (void)y, (void)column, (void)keys;
    const int32_t entry = EntryOnRow(row);
    if (entry >= 0 && entry != selected_) Draw(entry);
}

void CSIDMenu::OnMouseDown(int32_t x, int32_t y, int32_t column, int32_t row, uint32_t button,
                           uint32_t keys) {
    (void)x, (void)y, (void)column, (void)keys;
    if (button == kButtonRight) {
        Close();
        return;
    }
    if (EntryOnRow(row) >= 0) Pick();
}

bool CSIDMenu::Command(uint32_t id) {
    if (id != kCommandOpenFiles) return false;
    return machine_->MachineCommand(id);
}

} // namespace CPU
