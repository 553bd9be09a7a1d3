// Construction with the defaults, and turning the record into machine state: ApplyAll
// with its floppy, port and joystick steps.

#include <algorithm>

#include "frontend/app/board_screen.h"
#include "frontend/config/config.h"
#include "machine/cia/cia.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/window.h"
#include "machine/memory/memory.h"
#include "machine/sid/sid.h"
#include "machine/state/stream.h"
#include "machine/vic/vic.h"

namespace CPU {

namespace {

// Defaults that differ from 0.
constexpr struct {
    int32_t id;
    int32_t value;
} kDefaults[] = {
    {kIdPort1, CConfig::kPortAutoSelect},
    {kIdFunctionKeys, 1},
    {kIdFastLoading, 1},
    {kIdVolume, CConfig::kVolumeDefault},
    {kIdFramesPerSecond, 1},
    {kIdIdleMode, 1},
    {kIdModificationAlert, 1},
};

// Functions of buttons 1-6 (7 and 8 are off): fire, Space, quick save, quick load,
// paddle buttons X and Y.
constexpr int32_t kButtonDefaults[] = {1, 5, 2, 3, 7, 8};

// How many texts the choices have that ApplyAll acts on; a value outside them is left
// alone.
constexpr struct {
    int32_t id;
    int32_t choices;
} kChoiceCounts[] = {
    {kIdPalette, 2},      {kIdWriteProtection, 3}, {kIdFastLoading, 3}, {kIdVolume, 6},
    {kIdKeepAspect, 2},   {kIdFramesPerSecond, 2}, {kIdHideBorder, 2},  {kIdIdleMode, 2},
    {kIdRamExtension, 4}, {kIdDualSid, 2},         {kIdMainSwitch, 3},  {kIdPrinter, 2},
};

// Control-port sources of the port source indexes (the index 6 "Auto Select" adds the
// port number).
constexpr uint32_t kPortDevices[CConfig::kPortSources] = {
    CiaJoyPort::kOff,       CiaJoyPort::kKeySet1,    CiaJoyPort::kKeySet2,
    CiaJoyPort::kJoystick1, CiaJoyPort::kJoystick2,  CiaJoyPort::kMouse1351,
    CiaJoyPort::kAuto1,     CiaJoyPort::kExtension1, CiaJoyPort::kExtension2,
};

constexpr const char* kJoystickStatus[] = {"Joystick OFF", "Joystick ON", "Joystick Toggled"};
constexpr int32_t kMainSwitchSwapped = 2;

} // namespace

int32_t CConfig::ChoiceCount(int32_t id) {
    for (const auto& c : kChoiceCounts)
        if (c.id == id) return c.choices;
    return 0;
}

bool CConfig::InList(int32_t id) const {
    const int32_t v = record_.Value(id);
    return v >= 0 && v < ChoiceCount(id);
}

CConfig::CConfig(CBoardScreen& board, IWindow* window, CMemory& memory, CCia& cia, CSid& sid,
                 CVic& vic)
    : board_(board), window_(window), memory_(memory), cia_(cia), sid_(sid), vic_(vic),
      loader_(&board, TCallback::Of<&CConfig::CloseForMedium>(this)), vicScreen_(board, vic) {
    for (const auto& d : kDefaults)
        record_.SetValue(d.id, d.value);
    for (uint32_t k = 0; k < std::size(kButtonDefaults); ++k)
        OnValueChanged(kIdButton1 + int32_t(k), kButtonDefaults[k], nullptr);
    record_.SetKeyMap(cia.KeyMap());
    record_.MarkSaved();
}

CConfig::~CConfig() = default;

bool CConfig::Run(uint32_t) {
    // The machine does not run while the page is active.
    return true;
}

bool CConfig::SaveState(ISStream* stream) {
    return stream && record_.SaveState(*stream);
}

bool CConfig::LoadSettings(ISStream* stream) {
    if (stream) record_.LoadState(*stream);
    return true;
}

uint32_t CConfig::PortSourceToDevice(int32_t index, uint32_t port) {
    if (index < 0 || index >= kPortSources) return CiaJoyPort::kOff;
    const uint32_t device = kPortDevices[index];
    return index == kPortAutoSelect ? device + (port & 1) : device;
}

bool CConfig::PrinterAt(int32_t number) {
    ISerial* device = board_.GetDevice(number);
    return device && device->GetType() == ISerial::kTypePrinter;
}

void CConfig::ApplyAll() {
    ApplySteps(true);
}

void CConfig::ApplyAfterReset() {
    ApplySteps(false);
}

void CConfig::ApplySteps(bool ramExpansion) {
    board_.CreateJoystick();

    // Control ports: the main switch off leaves both without a source.
    const int32_t main = record_.Value(kIdMainSwitch);
    if (InList(kIdMainSwitch)) {
        for (uint32_t port = 0; port < 2; ++port)
            cia_.SetPortSource(
                port, main == 0
                          ? CiaJoyPort::kOff
                          : PortSourceToDevice(record_.Value(kIdPort1 + int32_t(port)), port));
        cia_.SetPortSwap(main == kMainSwitchSwapped);
    }
    cia_.SetKeyMap(record_.KeyMap());

    // The printer on device 4: only a printer is ever taken off the bus.
    if (InList(kIdPrinter)) {
        const bool wanted = record_.Value(kIdPrinter) != 0;
        if (wanted && !board_.GetDevice(kPrinterNumber))
            cia_.AttachSerialDevice(int32_t(ISerial::kTypePrinter), kPrinterNumber);
        else if (!wanted && PrinterAt(kPrinterNumber))
            cia_.AttachSerialDevice(0, kPrinterNumber);
    }

    if (InList(kIdRamExtension)) {
        const uint32_t kind = uint32_t(record_.Value(kIdRamExtension));
        // The machine's own hard resets plug the same expansion in.
        board_.SetRamExpansion(kind);
        if (ramExpansion) board_.ApplyRamExpansion(kind);
    }
    if (InList(kIdDualSid)) sid_.SetStereo(record_.Value(kIdDualSid) != 0);
    ApplyVolume();
    if (InList(kIdPalette)) vic_.SetPalette(record_.Value(kIdPalette));
    if (InList(kIdFramesPerSecond)) {
        const int32_t divisor = record_.Value(kIdFramesPerSecond) == 1 ? 1 : 2;
        board_.SetNormalFrameDivisor(divisor);
        vic_.SetFrameDivisor(divisor);
    }
    if (window_) {
        if (InList(kIdKeepAspect)) window_->SetKeepAspect(record_.Value(kIdKeepAspect) != 0);
        if (InList(kIdHideBorder)) {
            const bool hide = record_.Value(kIdHideBorder) != 0;
            window_->SetVisibleAreaOnly(hide);
            if (!hide) vic_.ClearVisibleAreaFlag();
        }
    }
    if (InList(kIdFastLoading)) board_.SetupDiskTraps(uint32_t(record_.Value(kIdFastLoading)));
    ApplyFloppySettings(kAllDrives);
}

void CConfig::ApplyVolume() {
    if (!InList(kIdVolume)) return;
    const int32_t step = record_.Value(kIdVolume);
    // Muting stops the sound thread; unmuting wakes it again.
    sid_.SetPaused(step == 0);
    sid_.SetVolume(step * kVolumePercentStep);
}

void CConfig::ApplyFloppySettings(int32_t number) {
    const int32_t first = number == kAllDrives ? kFirstDrive : number;
    const int32_t last = number == kAllDrives ? kLastDrive : number;
    // The drive modes the machine's own resets and newly attached drives use.
    if (InList(kIdFastLoading) && InList(kIdWriteProtection))
        board_.SetDiskModes(record_.Value(kIdFastLoading), record_.Value(kIdWriteProtection));
    tDriveSettings settings;
    const std::u16string& rom = record_.Text(kSlotFloppy);
    // A path the block cannot hold whole stays out: a cut path would name another file.
    if (rom.size() < tDriveSettings::kRomPathUnits)
        std::copy(rom.begin(), rom.end(), settings.romPath);
    settings.idleMode = record_.Value(kIdIdleMode) == 0 ? 0 : 1;
    for (int32_t n = first; n <= last; ++n) {
        ISerial* device = board_.GetDevice(n);
        if (!device) continue;
        if (InList(kIdWriteProtection))
            device->SetWriteProtection(uint32_t(record_.Value(kIdWriteProtection)));
        if (InList(kIdFastLoading)) device->SetFastLoading(uint32_t(record_.Value(kIdFastLoading)));
        device->SetRomFile(&settings);
    }
    board_.RouteUserPort();
    OnValueChanged(kIdPrinter, PrinterAt(kPrinterNumber) ? 1 : 0, nullptr);
}

void CConfig::ApplyJoystickPorts() {
    int32_t main = 0;
    if (cia_.GetPortSource(0) != CiaJoyPort::kOff || cia_.GetPortSource(1) != CiaJoyPort::kOff) {
        main = cia_.IsPortSwapped() ? kMainSwitchSwapped : 1;
        for (uint32_t port = 0; port < 2; ++port)
            cia_.SetPortSource(port,
                               PortSourceToDevice(record_.Value(kIdPort1 + int32_t(port)), port));
    }
    OnValueChanged(kIdMainSwitch, main, nullptr);
    OnValueChanged(kIdPrinter, PrinterAt(kPrinterNumber) ? 1 : 0, nullptr);
}

void CConfig::ToggleJoystick() {
    int32_t main = record_.Value(kIdMainSwitch) + 1;
    if (main < 0 || main >= int32_t(std::size(kJoystickStatus))) main = 0;
    record_.SetValue(kIdMainSwitch, main);
    ApplyAll();
    board_.ShowStatus(kJoystickStatus[main]);
}

} // namespace CPU
