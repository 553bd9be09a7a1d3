// The board's KERNAL traps. LOAD and SAVE: with a drive that offers whole-file access, a
// LOAD or SAVE from a disk device takes one step instead of thousands of serial-bus bytes.
// The KERNAL's own messages ("SEARCHING FOR", "LOADING", "SAVING") still appear: in direct
// mode the trap calls the KERNAL's message routines as subroutines that return into the
// trap, counting its visits in $95. The serial input traps are TKernalSerialTraps'; the
// fast-loading mode decides which are installed.

#include "machine/board/board.h"
#include "machine/interfaces/channel_data.h"
#include "machine/interfaces/serial.h"
#include "media/disk/disk64_dos.h"

namespace CPU {

namespace {

// Zero page cells of the standard KERNAL.
constexpr uint16_t kZpStatus = 0x90;
constexpr uint16_t kZpVerify = 0x93;
constexpr uint16_t kZpStep = 0x95; // the KERNAL's serial buffer byte, free at this point
constexpr uint16_t kZpMessageMode = 0x9D;
constexpr uint16_t kZpSaveEnd = 0xAC; // $AC/$AD
constexpr uint16_t kZpEnd = 0xAE;     // $AE/$AF
constexpr uint16_t kZpNameLength = 0xB7;
constexpr uint16_t kZpSecondary = 0xB9;
constexpr uint16_t kZpDevice = 0xBA;
constexpr uint16_t kZpName = 0xBB; // $BB/$BC
constexpr uint16_t kZpSaveStart = 0xC1;
constexpr uint16_t kZpLoadAddress = 0xC3;

// LOAD: the trap replaces STA $93 at $F4A5; $F4A6 (inside it) is where the simulated
// subroutine calls return to.
constexpr uint16_t kLoadEntry = 0xF4A5;
constexpr uint16_t kLoadReturn = 0xF4A6;
constexpr uint16_t kLoadKernal = 0xF4A7; // LDA #0: the KERNAL's own LOAD goes on
constexpr uint16_t kLoadFailed = 0xF530;
constexpr uint16_t kLoadDone = 0xF5A9; // CLC, LDX $AE, LDY $AF, RTS
constexpr uint16_t kMessageSearching = 0xF5AF;
constexpr uint16_t kMessageLoading = 0xF5D2;
// SAVE: the trap replaces LDA $BA at $F5ED.
constexpr uint16_t kSaveEntry = 0xF5ED;
constexpr uint16_t kSaveReturn = 0xF5EE;
constexpr uint16_t kSaveKernal = 0xF5EF;
constexpr uint16_t kSaveDone = 0xF657;
constexpr uint16_t kSaveFailed = 0xF638;
constexpr uint16_t kMessageSaving = 0xF68F;

constexpr uint32_t kPostLoadCycles = 100000;
constexpr uint16_t kLowestLoadAddress = 0x0400;
// The KERNAL's LOAD reads secondary address 0.
constexpr uint32_t kLoadChannel = 0;
// Room for a file that fills the whole address space, load address included; a larger
// file is read again with the room the device asks for.
constexpr uint32_t kLoadRoom = 0x10000 + 2;

uint16_t ReadWord(CMemory& memory, uint16_t address) {
    return uint16_t(memory.ReadByte(address) | (memory.ReadByte(uint16_t(address + 1)) << 8));
}

void WriteWord(CMemory& memory, uint16_t address, uint16_t value) {
    memory.WriteByte(address, uint8_t(value));
    memory.WriteByte(uint16_t(address + 1), uint8_t(value >> 8));
}

// The file name as the KERNAL holds it: $B7 bytes from the address in $BB/$BC.
void ReadName(CMemory& memory, char (&name)[256]) {
    const uint8_t length = memory.ReadByte(kZpNameLength);
    const uint16_t at = ReadWord(memory, kZpName);
    for (uint32_t i = 0; i < length; ++i)
        name[i] = char(memory.ReadByte(uint16_t(at + i)));
    name[length] = 0;
}

// A JSR from the return point: the routine's RTS comes back to the trap.
void CallKernal(CProcessor& cpu, uint16_t returnPoint, uint16_t routine) {
    cpu.SetPc(returnPoint);
    cpu.PushPc(-1);
    cpu.SetPc(routine);
}

bool IsDiskDevice(uint8_t device) {
    return device >= 4 && device <= 11;
}

// Every trap at the addresses of the disk traps, whoever installed it.
constexpr uint16_t kTrapAddresses[] = {TKernalSerialTraps::kAcptrAddress,
                                       TKernalSerialTraps::kReceiveLoopAddress,
                                       kLoadEntry,
                                       kLoadReturn,
                                       kSaveEntry,
                                       kSaveReturn};

void RemoveAllTraps(CProcessor& cpu, uint16_t address) {
    for (bool found = true; found;) {
        found = false;
        for (uint32_t i = 0; i < cpu.TrapCount(); ++i)
            if (cpu.TrapAt(i)->address == address) found = true;
        if (found) cpu.RemoveTrap(address);
    }
}

} // namespace

bool CBoard::SetupDiskTraps(uint32_t mode) {
    for (uint16_t address : kTrapAddresses)
        RemoveAllTraps(cpu_, address);
    if (mode == 0) return true;
    // Each fires only while the KERNAL ROM is mapped at its address.
    const tTrap load = tTrap::Of<&CBoard::LoadTrap>(this);
    const tTrap save = tTrap::Of<&CBoard::SaveTrap>(this);
    cpu_.AddTrap(kLoadEntry, load, true);
    cpu_.AddTrap(kLoadReturn, load, true);
    cpu_.AddTrap(kSaveEntry, save, true);
    cpu_.AddTrap(kSaveReturn, save, true);
    using T = TKernalSerialTraps;
    if (mode == 1)
        cpu_.AddTrap(T::kReceiveLoopAddress, tTrap::Of<&T::KernalReceiveByteTrap>(&kernalTraps_),
                     true);
    if (mode == 2)
        cpu_.AddTrap(T::kAcptrAddress, tTrap::Of<&T::KernalAcptrTrap>(&kernalTraps_), true);
    return true;
}

// What LOAD and SAVE share once their entry's own work is done: the step of the message
// sequence ($95; -1 outside direct mode, where the KERNAL shows no messages), the file
// name and the whole-file access of the drive for the device in $BA. Null when the
// KERNAL's own routine goes on at `kernal` (no name, not a disk device, refused, or a
// drive without that access); the program counter is then set there.
ISerialChannelData* CBoard::TrapAccess(CProcessor& cpu, uint16_t kernal, uint32_t medium,
                                       bool refused, tTrapFile& file) {
    const uint8_t device = memory_.ReadByte(kZpDevice);
    file.drive = nullptr;
    if (memory_.ReadByte(kZpNameLength) == 0 || !IsDiskDevice(device) || refused) {
        cpu.SetPc(kernal);
        return nullptr;
    }
    if (!(memory_.ReadByte(kZpMessageMode) & 0x80)) file.step = -1;
    ReadName(memory_, file.name);
    file.drive = GetDevice(device);
    auto* access =
        file.drive ? static_cast<ISerialChannelData*>(file.drive->Medium(medium)) : nullptr;
    if (!access) cpu.SetPc(kernal);
    return access;
}

void CBoard::LoadTrap(CProcessor& cpu, const TInstruction&, tContext& context) {
    tTrapFile file;
    if (context.address == kLoadEntry) {
        // Stands in for STA $93.
        memory_.WriteByte(kZpVerify, cpu.Registers().a);
        memory_.WriteByte(kZpStatus, 0);
        memory_.WriteByte(kZpStep, 0);
        context.extra += 3;
        file.step = 0;
    } else {
        file.step = memory_.ReadByte(kZpStep);
    }
    ISerialChannelData* reader = TrapAccess(cpu, kLoadKernal, ISerial::kMediumReader,
                                            memory_.ReadByte(kZpVerify) != 0, file);
    // A drive without channel data may offer its disk's sector image (a true 1541 in Super
    // Fast mode): the file is read from there when the image holds it. Every road below
    // sets the program counter again.
    const Disk64Dos* image =
        !reader && file.drive
            ? static_cast<const Disk64Dos*>(file.drive->Medium(ISerial::kMediumImage))
            : nullptr;
    const uint8_t* entry = image ? image->FindFile(file.name) : nullptr;
    if (!reader && !entry) return;
    const int32_t step = file.step;
    const char* name = file.name;
    ISerial* drive = file.drive;
    const uint8_t secondary = memory_.ReadByte(kZpSecondary);
    uint16_t loadAddress = 0; // 0: the file's own, known once it is read
    if (secondary == 0)
        loadAddress = ReadWord(memory_, kZpLoadAddress);
    else if (entry)
        loadAddress = image->LoadAddress(entry);
    if ((secondary == 0 || entry) && loadAddress < kLowestLoadAddress) {
        cpu.SetPc(kLoadKernal);
        return;
    }

    if (step == 0) {
        memory_.WriteByte(kZpStep, 1);
        cpu.SetX(secondary);
        CallKernal(cpu, kLoadReturn, kMessageSearching);
        return;
    }
    if (step == 1) {
        WriteWord(memory_, kZpEnd, loadAddress);
        memory_.WriteByte(kZpStep, 2);
        CallKernal(cpu, kLoadReturn, kMessageLoading);
        return;
    }

    TBuffer bytes;
    uint32_t skip = 2; // the load address in front of the file's bytes
    bool read;
    if (entry) {
        bytes.Reserve(Disk64Dos::kReadRoom);
        bytes.SetSize(image->ReadFile(entry, bytes.Data(), true));
        skip = 0;
        read = true;
    } else {
        bytes.Reserve(kLoadRoom);
        uint32_t size = bytes.Size();
        read = reader->ReadChannelData(kLoadChannel, name, bytes.Data(), &size);
        if (!read && size > bytes.Size()) {
            bytes.SetSize(size);
            read = reader->ReadChannelData(kLoadChannel, name, bytes.Data(), &size);
        }
        if (read) bytes.SetSize(size);
        read = read && bytes.Size() > 2;
    }
    if (!read) {
        cpu.SetPc(kLoadFailed);
        return;
    }
    const uint8_t* data = bytes.ConstData();
    if (loadAddress == 0) loadAddress = uint16_t(data[0] | (data[1] << 8));
    // Bytes that would run past $FFFF are dropped rather than wrapped into zero page.
    uint32_t count = bytes.Size() - skip;
    if (loadAddress + count > 0x10000) count = 0x10000 - loadAddress;
    for (uint32_t i = 0; i < count; ++i)
        memory_.WriteByte(uint16_t(loadAddress + i), data[skip + i]);
    WriteWord(memory_, kZpEnd, uint16_t(loadAddress + count));
    memory_.WriteByte(kZpStatus, 0x40);
    memory_.WriteByte(kZpVerify, 0);
    cpu.SetA(0);
    cpu.SetPc(kLoadDone);

    if (!drive->Events().IsEmpty()) {
        // An earlier load's event still pending is told at once: its device has finished.
        const TCallback postLoad = TCallback::Of<&CBoard::OnPostLoad>(this);
        if (cpu.Timers().Cancel(postLoad)) OnPostLoad(0);
        cpu.Timers().Arm(postLoad, kPostLoadCycles);
    }
}

intptr_t CBoard::OnPostLoad(intptr_t) {
    const uint8_t device = memory_.ReadByte(kZpDevice);
    if (device >= 8 && device <= 11)
        if (ISerial* drive = GetDevice(device)) drive->Events().Fire(1);
    return 0;
}

void CBoard::SaveTrap(CProcessor& cpu, const TInstruction&, tContext& context) {
    tTrapFile file;
    if (context.address == kSaveEntry) {
        // Stands in for LDA $BA, flags included: the KERNAL's BNE after it decides
        // between the keyboard and the other devices when the trap lets it go on.
        const uint8_t a = memory_.ReadByte(kZpDevice);
        cpu.SetA(a);
        uint8_t p = uint8_t(cpu.Registers().p & ~(CProcessor::kFlagN | CProcessor::kFlagZ));
        if (a == 0) p |= CProcessor::kFlagZ;
        if (a & 0x80) p |= CProcessor::kFlagN;
        cpu.SetStatus(p);
        memory_.WriteByte(kZpStep, 0);
        context.extra += 3;
        file.step = 0;
    } else {
        file.step = memory_.ReadByte(kZpStep);
    }
    ISerialChannelData* writer = TrapAccess(cpu, kSaveKernal, ISerial::kMediumWriter, false, file);
    if (!writer) return;
    const int32_t step = file.step;
    const char* name = file.name;
    if (step == 0 || step == -1) memory_.WriteByte(kZpSecondary, 0x61);
    if (step == 0) {
        memory_.WriteByte(kZpStep, 1);
        CallKernal(cpu, kSaveReturn, kMessageSaving);
        return;
    }

    const uint16_t start = ReadWord(memory_, kZpSaveStart);
    WriteWord(memory_, kZpSaveEnd, start);
    const uint16_t end = ReadWord(memory_, kZpEnd);
    const uint32_t length = end > start ? uint32_t(end - start) : 0;
    WriteWord(memory_, kZpSaveEnd, end);
    TBuffer data;
    data.AppendByte(uint8_t(start));
    data.AppendByte(uint8_t(start >> 8));
    for (uint32_t i = 0; i < length; ++i)
        data.AppendByte(memory_.ReadByte(uint16_t(start + i)));
    const bool saved = writer->WriteChannelData(1, name, data.ConstData(), data.Size());
    cpu.SetA(saved ? 0 : 2);
    cpu.SetPc(saved ? kSaveDone : kSaveFailed);
}

} // namespace CPU
