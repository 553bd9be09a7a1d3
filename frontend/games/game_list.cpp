#include "frontend/games/game_list.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "base/ascii.h"
#include "frontend/app/board_screen.h"
#include "machine/interfaces/serial.h"
#include "machine/state/stream.h"
#include "machine/vic/vic.h"
#include "media/disk/disk64.h"
#include "media/disk/disk64_dos.h"
#include "media/disk/g64.h"
#include "media/files/t64_archive.h"
#include "media/loader/char_to_pc_key.h"
#include "media/psid/psid_file.h"
#include "platform/resources.h"
#include "platform/virtual_keys.h"

namespace CPU {

using namespace platform::virtual_keys;
using R = TGameRecord;

namespace {

// Palette colours of the page.
constexpr int32_t kBlack = 0, kWhite = 1, kRed = 2, kBlue = 6, kYellow = 7, kLightRed = 10;
constexpr int32_t kTitleColumn = 12, kSingleColumn = 12, kRightColumn = 20;
// The header row: 4, or 6 for two columns of fewer than 16 rows.
constexpr int32_t kHeaderRow = 4, kLowHeaderRow = 6, kLowHeaderRows = 16;
constexpr uint32_t kLevelBars = 20;
constexpr int kScopeLowHz = 10, kScopeHighHz = 1500;
constexpr char kRunKeys[] = {'R', 'U', 'N', '\r'};
constexpr uint32_t kShiftedDigit2 = '2';
constexpr int32_t kNotSetDrive = -1;
constexpr uint32_t kEventIdle = 1;
constexpr uint8_t kShiftedSpace = 0xA0;
constexpr int32_t kFirstDrive = 8;
constexpr int32_t kLastDevice = 16;

// The directory entry of a file: an empty slot holds none to start.
const uint8_t* FileEntry(const Disk64Dos& image, uint32_t number) {
    if (number > uint32_t(INT32_MAX)) return nullptr;
    const uint8_t* e = image.DirEntry(int32_t(number));
    return e && e[Disk64Dos::kEntryType] != 0 ? e : nullptr;
}

} // namespace

CGameList::CGameList(CBoardScreen& board) : board_(board) {}

CGameList::~CGameList() {
    HookDrive(false);
    board_.Processor().Timers().CancelAll(this);
}

// ---- reading the list ---------------------------------------------------------------

void CGameList::FinishFade() {
    if (savedVolume_ != 0) board_.Sid().SetVolume(savedVolume_);
    savedVolume_ = 0;
    fadeMs_ = 0;
}

void CGameList::Clear() {
    shown_ = false;
    selection_ = -1;
    tune_ = -1;
    FinishFade();
    if (listRead_) {
        // A cartridge a started entry attached goes with the list.
        board_.Memory().RemoveCartridge();
        board_.Memory().UpdateMemoryMap();
    }
    games_.clear();
    tunes_.clear();
    // A start still under way ends with the list.
    HookDrive(false);
    board_.Processor().Timers().CancelAll(this);
    state_ = kIdle;
    std::memset(levels_, 0, sizeof levels_);
}

void CGameList::Load(bool netplay) {
    Clear();
    netplay_ = netplay;
    platform::tResource r;
    if (!platform::FindResource(kGameListType, kGameListResource, &r) ||
        r.size <= kNoGameListBytes || r.size > UINT32_MAX) {
        board_.Memory().LoadBuiltinCrt();
        return;
    }
    bool ok = false;
    const TBuffer inflated = TBuffer(r.data, uint32_t(r.size)).Uncompress(&ok);
    if (!ok) return; // a damaged list is no list
    LoadList(inflated, netplay);
}

void CGameList::LoadList(const TBuffer& records, bool netplay) {
    Clear();
    netplay_ = netplay;
    listRead_ = true;
    list_ = records;
    TGameRecord emulator;
    emulator.name = kEmulatorName;
    emulator.controller = 0;
    games_.push_back(emulator);
    for (TGameRecord& record : ReadGameList(list_))
        (IsTuneRecord(record) ? tunes_ : games_).push_back(std::move(record));
    shown_ = true;
    board_.DetachDevices();
    if (games_.size() == 2) {
        selection_ = 1;
        KeyDown(kVkReturn);
        return;
    }
    Draw(0);
    if (!tunes_.empty()) {
        std::mt19937 random(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
        PlayTune(int32_t(random() % tunes_.size()));
    }
}

// ---- the page -------------------------------------------------------------------------

int32_t CGameList::LeftRows() const {
    const int32_t n = int32_t(games_.size());
    return TwoColumns() ? (n + 1) / 2 : n;
}

int32_t CGameList::HeaderRow() const {
    return TwoColumns() && LeftRows() < kLowHeaderRows ? kLowHeaderRow : kHeaderRow;
}

int32_t CGameList::EntryAt(int32_t column, int32_t row) const {
    const int32_t line = row - HeaderRow();
    if (row < 0 || line < 0 || column < 0) return -1;
    const int32_t n = int32_t(games_.size());
    int32_t index = line;
    if (TwoColumns()) {
        if (column >= kRightColumn)
            index += LeftRows();
        else if (line >= LeftRows())
            return -1;
    }
    return index < n && (TwoColumns() || index < LeftRows()) ? index : -1;
}

void CGameList::Draw(int32_t selection) {
    selection_ = selection;
    // Only on the overlay the pages draw on: never over the machine's picture.
    CVic& vic = board_.Vic();
    if (!vic.HasOverlay()) return;
    vic.FillScreen(kBlack);
    vic.DrawText("GAME LIST", kTitleColumn, 0, kYellow, kBlack, false);
    const bool two = TwoColumns();
    const int32_t hintColumn = two ? 1 : 0, hintRow = two ? 24 : 9;
    vic.DrawText("Controller:", hintColumn, hintRow, kBlue, kBlack, false);
    vic.DrawText("Cursor Keys", hintColumn, hintRow + 2, kBlue, kBlack, false);
    vic.DrawText("Left Ctrl", hintColumn, hintRow + 4, kBlue, kBlack, false);
    const int32_t rows = LeftRows(), header = HeaderRow();
    auto place = [&](int32_t i, int32_t* column, int32_t* row) {
        const bool right = two && i >= rows;
        *column = two ? (right ? kRightColumn : 0) : kSingleColumn;
        *row = header + (right ? i - rows : i);
    };
    for (size_t i = 0; i < games_.size(); ++i) {
        int32_t column, row;
        place(int32_t(i), &column, &row);
        vic.DrawText(games_[i].name.c_str(), column, row, i == 0 ? kLightRed : kWhite, kBlack,
                     false);
    }
    if (selection >= 0 && size_t(selection) < games_.size()) {
        int32_t column, row;
        place(selection, &column, &row);
        vic.DrawText(games_[size_t(selection)].name.c_str(), column, row, kWhite, kRed, false);
    }
    if (tune_ >= 0) {
        board_.Sid().DrawScope(levels_, int(kLevelBars), kScopeLowHz, kScopeHighHz, 0);
        vic.DrawLevelBars(levels_, two ? 22 : 0, two ? 24 : 20);
    }
    board_.FrameDone();
}

bool CGameList::Run(uint32_t ms) {
    if (savedVolume_ != 0) {
        fadeMs_ += ms;
        while (fadeMs_ >= kFadeStepMs && savedVolume_ != 0) {
            fadeMs_ -= kFadeStepMs;
            const int volume = board_.Sid().MasterVolume() + 1;
            board_.Sid().SetVolume(volume);
            if (volume >= savedVolume_) savedVolume_ = 0, fadeMs_ = 0;
        }
    }
    if (tune_ >= 0 && !netplay_) return board_.CBoard::Run(ms);
    return true;
}

void CGameList::KeyDown(uint32_t key) {
    const int32_t n = int32_t(games_.size()), rows = LeftRows();
    switch (key) {
    case kVkDown:
        if (selection_ + 1 < n) Draw(selection_ + 1);
        return;
    case kVkUp:
        if (selection_ > 0) Draw(selection_ - 1);
        return;
    case kVkLeft:
        if (TwoColumns()) {
            if (selection_ - rows >= 0) Draw(selection_ - rows);
        } else if (tune_ > 0) {
            PlayTune(tune_ - 1);
        } else {
            StopTune();
        }
        return;
    case kVkRight:
        if (TwoColumns()) {
            if (selection_ + rows < n) Draw(selection_ + rows);
        } else if (tune_ < 0) {
            if (!tunes_.empty()) PlayTune(0);
        } else if (size_t(tune_ + 1) < tunes_.size()) {
            PlayTune(tune_ + 1);
        }
        return;
    case kVkControl:
    case kVkReturn:
    case kVkSpace: StartSelected(); return;
    case kVkF1: board_.Command(kCommandHelp); return;
    case kVkF9:
        board_.KeyDown(kVkF9);
        board_.KeyUp(kVkF9);
        return;
    default: return;
    }
}

void CGameList::OnMouseMove(int32_t, int32_t, int32_t column, int32_t row, uint32_t) {
    const int32_t at = EntryAt(column, row);
    if (at >= 0 && at != selection_) Draw(at);
}

void CGameList::OnMouseDown(int32_t, int32_t, int32_t column, int32_t row, uint32_t, uint32_t) {
    if (EntryAt(column, row) >= 0) KeyDown(kVkReturn);
}

bool CGameList::Command(uint32_t id) {
    switch (id) {
    case kCommandQuickLoad:
        if (board_.QuickLoad()) {
            shown_ = false;
            board_.DetachDevices();
            board_.PowerOn(false, nullptr);
            board_.QuickLoad();
        }
        return true;
    case kCommandOpenFile:
        selection_ = 0;
        KeyDown(kVkReturn);
        board_.Processor().Timers().Arm(TCallback::Of<&CGameList::OpenFileLater>(this),
                                        kBootCycles);
        return true;
    case kCommandHelp: return board_.Command(id);
    default: return true;
    }
}

intptr_t CGameList::OpenFileLater(intptr_t) {
    board_.Command(kCommandOpenFile);
    state_ = kIdle;
    return 0;
}

// ---- starting an entry --------------------------------------------------------------

void CGameList::StartSelected() {
    if (selection_ < 0 || size_t(selection_) >= games_.size()) return;
    const TGameRecord entry = games_[size_t(selection_)];
    HookDrive(false);
    board_.Processor().Timers().CancelAll(this);
    state_ = kIdle;
    shown_ = false;
    tune_ = -1;
    board_.DetachDevices();
    board_.PowerOn(false, nullptr);
    FinishFade();
    BeginEntry(entry);
    if (entry.controller != R::kLeaveJoystick) {
        board_.Config().Record().SetValue(kIdMainSwitch, entry.controller);
        board_.Config().ApplyAll();
    }
}

void CGameList::BeginEntry(const TGameRecord& entry) {
    if (!entry.data || entry.length == 0) return;
    switch (entry.type) {
    case R::kTypeCartridge: board_.Memory().LoadCrt(entry.data, entry.length); return;
    case R::kTypeSnapshot: {
        CSMem state(TBuffer(entry.data, entry.length));
        board_.LoadState(&state);
        return;
    }
    case R::kTypeTune: {
        PsidFile tune;
        tune.LoadBuffer(entry.data, entry.length);
        if (tune.IsValid()) board_.PlaySidFile(tune, -1, true);
        return;
    }
    default:
        state_ = kLoading;
        board_.Processor().Timers().Arm(TCallback::Of<&CGameList::StartEntry>(this), kBootCycles);
        return;
    }
}

void CGameList::Press(uint32_t key, bool down) {
    if (down)
        board_.KeyDown(key);
    else
        board_.KeyUp(key);
}

void CGameList::HookDrive(bool add) {
    const TCallback hook = TCallback::Of<&CGameList::OnDriveEvent>(this);
    if (hooked_) {
        // Only a drive still on the bus can hold the hook: a detached one is gone.
        for (int32_t number = kFirstDrive; number < kLastDevice; ++number)
            if (board_.GetDevice(number) == hooked_) hooked_->Events().Remove(hook);
        hooked_ = nullptr;
    }
    if (!add) return;
    if (ISerial* drive = board_.GetDevice(kNotSetDrive)) {
        drive->Events().Add(hook);
        hooked_ = drive;
    }
}

void CGameList::StartRunSoon() {
    state_ = kTypingRun;
    board_.Processor().Timers().Arm(TCallback::Of<&CGameList::StartEntry>(this), kKeyCycles);
}

void CGameList::DirectLoad(const Disk64Dos& image, const uint8_t* dirEntry) {
    const uint16_t address = image.LoadAddress(dirEntry);
    std::vector<uint8_t> bytes(Disk64Dos::kReadRoom + 2);
    bytes[0] = uint8_t(address), bytes[1] = uint8_t(address >> 8);
    const uint32_t n = image.ReadFile(dirEntry, bytes.data() + 2, true, Disk64Dos::kReadRoom);
    tAddress a{address};
    uint32_t room = 0;
    if (uint8_t* ram = board_.Memory().GetReadPointer(&a, &room))
        std::memcpy(ram, bytes.data() + 2, std::min(n, room));
    board_.SetKernalLoadPointers(bytes.data(), std::min(n, room) + 2);
    StartRunSoon();
}

void CGameList::TypeLoad(const uint8_t* dirEntry, uint32_t number) {
    if (number == 0) {
        typed_ = "LOAD\"*\",8,1\n";
    } else {
        const uint8_t* name = dirEntry + Disk64Dos::kEntryName;
        uint32_t n = 0;
        while (n < Disk64Dos::kNameBytes && name[n] != 0 && name[n] != kShiftedSpace)
            ++n;
        typed_ = "LOAD\"" + std::string(reinterpret_cast<const char*>(name), n) + "\",8,1\n";
    }
    state_ = kLoading;
    board_.Processor().Timers().Arm(TCallback::Of<&CGameList::TypeNextKey>(this), kKeyCycles);
    HookDrive(true);
}

void CGameList::CopyProgram(const TGameRecord& entry) {
    if (entry.length >= 2) {
        tAddress a{uint16_t(entry.data[0] | entry.data[1] << 8)};
        uint32_t room = 0;
        if (uint8_t* ram = board_.Memory().GetReadPointer(&a, &room))
            std::memcpy(ram, entry.data + 2, std::min(entry.length - 2, room));
    }
    StartRunSoon();
}

intptr_t CGameList::StartEntry(intptr_t) {
    if (selection_ < 0 || size_t(selection_) >= games_.size()) {
        state_ = kIdle;
        return 0;
    }
    const TGameRecord& entry = games_[size_t(selection_)];
    if (state_ == kLoading) {
        if (entry.type == R::kTypeProgram) {
            CopyProgram(entry);
            return 0;
        }
        Disk64Dos image;
        if (entry.type == R::kTypeDosDisk) {
            auto* dos = static_cast<Disk64Dos*>(board_.MountOnDrive(ISerial::kTypeFloppy, -1));
            if (!dos) return 0;
            dos->ResetImage(entry.data, entry.length);
            const uint8_t* e = FileEntry(*dos, entry.directoryEntry);
            if (!e) return 0;
            if (entry.flags != 0)
                DirectLoad(*dos, e);
            else
                TypeLoad(e, entry.directoryEntry);
            return 0;
        }
        if (entry.type == R::kTypeTape) {
            if (!T64Archive::ToDisk(TBuffer(entry.data, entry.length), image)) return 0;
        }
        auto* disk = static_cast<Disk64*>(board_.MountOnDrive(ISerial::kType1541, -1));
        if (!disk) return 0;
        if (entry.type == R::kTypeDisk && (entry.flags & R::kFlagG64)) {
            disk->Clear(entry.data, entry.length);
            if (!disk->DecodeImage(image, false)) return 0;
        } else {
            if (entry.type == R::kTypeDisk) image.ResetImage(entry.data, entry.length);
            if (!disk->SetImage(image, -1)) return 0;
        }
        if (ISerial* drive = board_.GetDevice(kFirstDrive)) drive->MediumChanged();
        const uint8_t* e = FileEntry(image, entry.directoryEntry);
        if (!e) return 0;
        if (entry.flags & R::kFlagDirect)
            DirectLoad(image, e);
        else
            TypeLoad(e, entry.directoryEntry);
        return 0;
    }
    if (state_ >= kTypingRun && state_ < kTypingRun + 2 * int32_t(sizeof kRunKeys)) {
        const int32_t k = state_ - kTypingRun;
        const char c = kRunKeys[k / 2];
        Press(c == '\r' ? kVkReturn : uint32_t(c), k % 2 == 0);
        ++state_;
        board_.Processor().Timers().Arm(TCallback::Of<&CGameList::StartEntry>(this), kKeyCycles);
        return 0;
    }
    state_ = kIdle;
    return 0;
}

intptr_t CGameList::TypeNextKey(intptr_t) {
    const int32_t steps = 2 * int32_t(typed_.size());
    if (state_ < 0 || state_ >= steps) return 0;
    const char c = typed_[size_t(state_ / 2)];
    bool shift = false;
    uint32_t key = 0;
    if (c == '"') {
        key = kShiftedDigit2;
        shift = true;
    } else if (c == '\n') {
        key = kVkReturn;
    } else {
        key = CharToPcKey(c, shift);
    }
    if (state_ % 2 == 0) {
        if (shift) Press(kVkLShift, true);
        Press(key, true);
    } else {
        Press(key, false);
        if (shift) Press(kVkLShift, false);
    }
    ++state_;
    if (state_ < steps)
        board_.Processor().Timers().Arm(TCallback::Of<&CGameList::TypeNextKey>(this), kKeyCycles);
    return 0;
}

intptr_t CGameList::OnDriveEvent(intptr_t event) {
    if (!hooked_ || uint32_t(event) != kEventIdle || state_ < 2 * int32_t(typed_.size())) return 0;
    HookDrive(false);
    StartRunSoon();
    return 0;
}

// ---- tunes ----------------------------------------------------------------------------

void CGameList::MuteForTune() {
    savedVolume_ = board_.Sid().MasterVolume();
    board_.Sid().SetVolume(0);
    fadeMs_ = 0;
}

void CGameList::ComeBack(bool wasActive) {
    // The soft power-on under a tune change forgets the page it was opened from: the
    // page that was showing comes back, with the tune to be heard.
    if (!wasActive || board_.ActiveBoard() == this) return;
    board_.ShowPage(this);
    board_.SetSoundPaused(false);
}

void CGameList::PlayTune(int32_t index) {
    if (index < 0 || size_t(index) >= tunes_.size()) return;
    const TGameRecord tune = tunes_[size_t(index)];
    if (!tune.data) return;
    const bool active = board_.ActiveBoard() == this;
    if (tune.type == R::kTypeSnapshot) {
        board_.OpenDummyPage();
        board_.PowerOn(false, nullptr);
        board_.CloseMenu();
        MuteForTune();
        CSMem state(TBuffer(tune.data, tune.length));
        if (board_.LoadState(&state)) tune_ = index;
        ComeBack(active);
        return;
    }
    if (tune.type == R::kTypeTune) {
        board_.OpenDummyPage();
        MuteForTune();
        PsidFile file;
        file.LoadBuffer(tune.data, tune.length);
        if (file.IsValid()) board_.PlaySidFile(file, tune.controller, false);
        board_.CloseMenu();
        tune_ = index;
        ComeBack(active);
    }
}

void CGameList::StopTune() {
    const bool active = board_.ActiveBoard() == this;
    tune_ = -1;
    board_.OpenDummyPage();
    board_.PowerOn(false, nullptr);
    board_.CloseMenu();
    FinishFade();
    ComeBack(active);
}

} // namespace CPU
