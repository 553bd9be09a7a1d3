// Reset, disk settings and devices, commands and keys.

#include <cstdio>

#include "machine/board/board.h"
#include "machine/cartridge/ram_expansion.h"
#include "machine/interfaces/plugin.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/tape.h"
#include "media/disk/disk64.h"
#include "media/drive/drive_board.h"
#include "media/files/cbm_file.h"
#include "media/files/t64_archive.h"
#include "media/serial/dos_drives.h"
#include "media/tape/tape_sound.h"
#include "platform/resources.h"

namespace CPU {

namespace {

// The process-wide tape flag: the tape drive may be made on PLAY. Its sound switch is the
// tape drive's own (CTapeSound::SoundSetting).
bool gTapeEnabled = true;

constexpr uint32_t kVkRestore = 46; // the PC's Delete key stands in for RESTORE
constexpr uint32_t kVkShiftKey = 16;
constexpr uint32_t kVkControlKey = 17;

// The memory's cartridge when it is a RAM expansion.
CartridgeRAM* RamExpansionIn(CMemory& memory) {
    IRomModule* cart = memory.Cartridge();
    return cart && cart->Type() == IRomModule::kTypeRamExpansion ? static_cast<CartridgeRAM*>(cart)
                                                                 : nullptr;
}

CartridgeRAM* AttachRamExpansion(CMemory& memory, uint32_t kind, bool hard = true) {
    auto* cart = static_cast<CartridgeRAM*>(
        memory.AttachCartridge(nullptr, IRomModule::kTypeRamExpansion, hard));
    if (cart) cart->SetMode(kind, false);
    return cart;
}

ISerial* MakeFloppy(uint32_t number) {
    return new CFloppy(uint8_t(number));
}

ISerial* MakeFloppyTape(uint32_t number) {
    return new CFloppyTape(uint8_t(number));
}

ISerial* MakeTrueDrive(uint32_t number) {
    return new C1541Board(uint8_t(number));
}

} // namespace

void CBoard::RegisterDriveMakers() {
    SetSerialDeviceMaker(ISerial::kTypeFloppy, &MakeFloppy);
    SetSerialDeviceMaker(ISerial::kTypeFloppyTape, &MakeFloppyTape);
    SetSerialDeviceMaker(ISerial::kType1541, &MakeTrueDrive);
}

bool CBoard::TapeEnabled() {
    return gTapeEnabled;
}
bool CBoard::TapeSoundOn() {
    return CTapeSound::SoundSetting();
}

void CBoard::SetTapeFlags(bool sound, bool enabled) {
    CTapeSound::SetSoundSetting(sound);
    gTapeEnabled = enabled;
}

void CBoard::Reset(bool hard, ISStream* cartridge) {
    // What was being typed, and a RUN still waiting for a drive, belong to the machine
    // that goes.
    diskSelect_.StopTyping();
    vic_.EnableOverlay(false);
    SetActiveBoard(this);
    previousMenu_ = 0;
    RestartPointerTimer();

    char missing[80] = {};
    if (hard) {
        memory_.UnloadRoms();
        memory_.AllocateRam();
        struct tRom {
            int kind;
            uint32_t id;
        };
        static constexpr tRom kRoms[] = {{kBankKernal, platform::kRomKernal},
                                         {kBankBasic, platform::kRomBasic},
                                         {kBankCharacters, platform::kRomCharacters}};
        for (const tRom& rom : kRoms) {
            if (memory_.LoadRomResource(rom.kind, "rom", rom.id) >= 0) continue;
            const platform::tRomDescription* d = platform::RomDescription(rom.id);
            if (!d) continue;
            std::fprintf(stderr,
                         "Ombrel: the %s ROM is missing; put %s into the ROM folder "
                         "(OMBREL_ROM_DIR) and build again\n",
                         d->role, d->file);
            if (!missing[0]) std::snprintf(missing, sizeof missing, "ROM missing: %s", d->file);
        }
    }
    memory_.PowerOn();

    status_.Clear();
    if (missing[0]) status_.Show(missing);
    speed_ = 1;
    countdown_ = kCountdownFree;
    breakpoint_ = 0;
    monitorAddress_ = -1;

    cpu_.ResetRegisters();
    cpu_.Reset();
    vic_.Reset();
    cia_.Reset(hard);
    kernalTraps_.Reset();
    sid_.Reset();
    if (plugins_) plugins_->MachineReset();

    cartridgeLoaded_ = hard && cartridge && memory_.LoadCrtStream(cartridge);
    if (hard && !cartridgeLoaded_ && ramExpansion_) AttachRamExpansion(memory_, ramExpansion_);
    if (hard && !cartridgeLoaded_ && snapshotSelect_.Count() > 0) {
        vic_.EnableOverlay(true);
        toolbarShown_ = 1;
        SetActiveBoard(&snapshotSelect_);
    }

    loop_->ResetNotify(&cia_);
    SetupDiskTraps(uint32_t(fastLoading_));
}

void CBoard::SetRamExpansion(uint32_t kind) {
    ramExpansion_ = kind < CartridgeRAM::kKinds ? kind : CartridgeRAM::kKindNone;
}

CartridgeRAM* CBoard::ApplyRamExpansion(uint32_t kind) {
    if (kind >= CartridgeRAM::kKinds) kind = CartridgeRAM::kKindNone;
    auto* current = RamExpansionIn(memory_);
    if ((current ? current->Kind() : CartridgeRAM::kKindNone) == kind) return current;
    if (kind == CartridgeRAM::kKindNone) {
        if (current) memory_.RemoveCartridge();
        return nullptr;
    }
    // The running program goes on: no reset vector is fetched again.
    return AttachRamExpansion(memory_, kind, false);
}

void CBoard::RouteUserPort() {
    ISerial* drive = cia_.SerialDevice();
    IUserPort* port = drive ? drive->UserPortDevice() : nullptr;
    if (!port && plugins_) port = plugins_;
    cia_.SetUserPortDevice(port);
}

void CBoard::ApplyDiskSettings(bool leaveWriteProtection) {
    SetupDiskTraps(uint32_t(fastLoading_));
    for (int32_t number = 8; number <= 11; ++number) {
        ISerial* device = GetDevice(number);
        if (!device) continue;
        if (!leaveWriteProtection) device->SetWriteProtection(uint32_t(writeProtection_));
        device->SetFastLoading(uint32_t(fastLoading_));
    }
    RouteUserPort();
}

ISerial* CBoard::GetDevice(int32_t number) {
    ISerial* current = cia_.SerialDevice();
    if (!current) return nullptr;
    if (number == -1) return current;
    if (number < 0) return nullptr;
    if (CSerialBridge* bridge = current->Bridge()) return bridge->Find(uint32_t(number));
    return number == 8 ? current : nullptr;
}

void* CBoard::MountOnDrive(uint32_t kind, int32_t number) {
    if (number == -1) number = 8;
    ISerial* device = GetDevice(number);
    if (!device || device->GetType() != kind) {
        cia_.AttachSerialDevice(int32_t(kind), number);
        device = GetDevice(number);
        if (device) {
            device->SetWriteProtection(uint32_t(writeProtection_));
            device->SetFastLoading(uint32_t(fastLoading_));
        }
        RouteUserPort();
    }
    return device ? device->Medium(ISerial::kMediumDisk) : nullptr;
}

bool CBoard::InsertDisk(ISStream* stream) {
    // No stream ejects: drive 8 leaves the bus. A stream that failed to open is a failed
    // insertion, not an eject: the drive stays as it is.
    if (!stream) {
        cia_.AttachSerialDevice(0, -1);
        return true;
    }
    // A disk of the disk box by that path goes into drive 8 from there, changes and all.
    const int32_t entry = diskBox_.FindEntry(stream->Name());
    if (entry >= 0) return diskBox_.InsertEntry(entry, -1, true);
    if (!stream->IsOpen()) return false;
    // The image is read aside first: one that cannot be used leaves the drive's disk.
    Disk64 incoming;
    if (!incoming.Open(*stream)) return false;
    // A box disk that leaves drive 8 takes what the drive wrote back into its entry.
    diskBox_.InsertFile(8);
    auto* disk = static_cast<Disk64*>(MountOnDrive(ISerial::kType1541, -1));
    if (!disk) return false;
    *disk = incoming;
    disk->SetMediumChanged(true);
    return true;
}

bool CBoard::InsertFile(ISStream* stream) {
    // No stream ejects: drive 8 leaves the bus. A stream that failed to open is a failed
    // insertion, not an eject: the drive stays as it is.
    if (!stream) {
        cia_.AttachSerialDevice(0, -1);
        return true;
    }
    if (!stream->IsOpen()) return false;
    // The archive becomes a disk aside first: one that holds no file leaves the drive's
    // disk as it was.
    TCbmFile file;
    Disk64Dos image;
    if (!file.LoadHostFile(*stream, true) || !T64Archive::ToDisk(file.Data(), image)) return false;
    const uint8_t* first = image.DirEntry(0);
    if (!first || first[Disk64Dos::kEntryTrack] == 0) return false;
    auto* disk = static_cast<Disk64*>(MountOnDrive(ISerial::kType1541, -1));
    if (!disk || !disk->SetImage(image, -1)) return false;
    if (ISerial* drive = GetDevice(8)) drive->MediumChanged();
    return true;
}

bool CBoard::LoadFile(ISStream* stream, int32_t entry, bool autostart) {
    if (!stream) return false;
    return loader_.LoadFile(*stream, entry, autostart);
}

void CBoard::SetTape(ITape* tape) {
    cia_.SetTape(tape);
}

void CBoard::DetachDevices() {
    diskBox_.Clear(false);
    cia_.SetSerialDevice(nullptr);
    cia_.SetTape(nullptr);
}

void CBoard::SetKernalLoadPointers(const uint8_t* bytes, uint32_t length) {
    if (!bytes || length < 2) return;
    const uint16_t start = uint16_t(bytes[0] | (bytes[1] << 8));
    // The bytes carry the load address in front: the KERNAL's LOAD leaves $AE/$AF one
    // past the last byte it stored, which is start + length - 2.
    const uint16_t end = uint16_t(start + (length - 2));
    memory_.WriteByte(0xBA, 8);
    memory_.WriteByte(0xAE, uint8_t(end));
    memory_.WriteByte(0xAF, uint8_t(end >> 8));
    memory_.WriteByte(0xC3, uint8_t(start));
    memory_.WriteByte(0xC4, uint8_t(start >> 8));
}

TBuffer CBoard::GetScreenImage(int32_t width, int32_t height) const {
    return vic_.EncodeScreenImage(width, height);
}

void CBoard::SetSpeed(int32_t speed) {
    SetSpeedFactor(speed);
    vic_.SetFrameDivisor(speed_ == 5 ? kHighSpeedDivisor : normalDivisor_);
}

// ---- commands --------------------------------------------------------------------------

bool CBoard::Command(uint32_t id) {
    ITape* tape = cia_.Tape();
    switch (id) {
    case kCommandTapePlay:
        if (!tape) {
            if (!gTapeEnabled) {
                IRomModule* cartridge = memory_.Cartridge();
                if (!cartridge) return false;
                cartridge->Freeze(0);
                return true;
            }
            tape = CreateTapeDevice();
            if (!tape) return true;
            cia_.SetTape(tape);
        }
        tape->Play();
        return true;
    case kCommandTapeRecord:
        if (!tape) {
            tape = CreateTapeDevice();
            if (!tape) return true;
            cia_.SetTape(tape);
        }
        tape->Record();
        return true;
    case kCommandTapeStop:
        if (tape) tape->Stop();
        return true;
    case kCommandTapeToMark:
        if (tape) tape->RewindToMark();
        return true;
    case kCommandTapeSetMark:
        if (tape) tape->SetMark();
        return true;
    case kCommandTapeRewind:
        if (tape) tape->Rewind();
        return true;
    case kCommandHardReset: Reset(true, nullptr); return true;
    default: return true;
    }
}

// ---- keys ------------------------------------------------------------------------------

bool CBoard::IsIdleAtPrompt() {
    if (cpu_.IdleCounter() < CProcessor::kIdleKernal) return false;
    tAddress at{cpu_.Registers().pc};
    return memory_.IsKernalAt(&at, false);
}

void CBoard::KeyDown(uint32_t virtualKey) {
    if (virtualKey == kVkRestore) cpu_.SetNmi(TInterruptSource::Res, true, 0);
    const bool idle = IsIdleAtPrompt();
    // At the prompt F1-F5 type the disk commands; while typing runs the user's Shift and
    // Ctrl are swallowed (the typer's own Shift is the left one, 0xA0).
    if (idle && diskSelect_.TypeFunctionKey(virtualKey, false, FunctionKeysEnabled())) return;
    if (!idle && cia_.PortKeyEvent(virtualKey, true)) return;
    cia_.SetPcKey(virtualKey, true);
}

void CBoard::KeyUp(uint32_t virtualKey) {
    if (virtualKey == kVkRestore) cpu_.SetNmi(TInterruptSource::Res, false, 0);
    if ((virtualKey == kVkShiftKey || virtualKey == kVkControlKey) &&
        !diskSelect_.Typer().IsIdle() && IsIdleAtPrompt())
        return;
    if (cia_.PortKeyEvent(virtualKey, false)) return;
    cia_.SetPcKey(virtualKey, false);
}

} // namespace CPU
