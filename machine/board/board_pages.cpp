// The active page and its switching, the routing of window input, the CIA pair's menu
// keys, netplay and plugin hooks.

#include "machine/board/board.h"
#include "machine/interfaces/joystick.h"
#include "machine/interfaces/net.h"
#include "machine/interfaces/plugin.h"

namespace CPU {

void CBoard::SetActiveBoard(IBoard* page) {
    if (!page) return;
    const uint32_t kind = active_->Kind();
    if (kind == kKindGameList || kind == kKindTune) previousMenu_ = kind;
    if (page->Kind() > kKindMachine) fastBoot_ = 0;
    active_->Activated(false);
    if (!active_->OnSwitchRequest(page)) active_ = page;
    active_->Activated(true);
    const bool menu = active_->Kind() > kKindMachine;
    cia_.SetForwardToMenu(menu);
    if (plugins_)
        plugins_->Event(active_ == this ? IPlugin::kEventMachineActive : IPlugin::kEventPageActive,
                        0);
}

void CBoard::CloseMenu() {
    if (previousMenu_ != 0) {
        vic_.EnableOverlay(true);
        SetActiveBoard(GetSubBoard(previousMenu_));
        RedrawFrame();
    } else {
        vic_.EnableOverlay(false);
        SetActiveBoard(this);
    }
    previousMenu_ = 0;
    if (sid_.IsHeld()) {
        sid_.SetHeld(false);
        if (!sid_.IsRunning()) sid_.Wake();
    }
    RestartPointerTimer();
}

IBoard* CBoard::GetSubBoard(uint32_t kind) {
    // The machine's own pages; the front end answers its pages' kinds.
    if (kind == kKindDiskBrowser) return &diskSelect_;
    if (kind == kKindSnapshots) return &snapshotSelect_;
    return this;
}

bool CBoard::SelectSnapshot(ISStream& container, bool keepList) {
    snapshotSelect_.Clear(keepList);
    snapshotSelect_.Fill(container);
    // The hard reset shows the browser when it holds snapshots.
    Reset(true, nullptr);
    if (snapshotSelect_.Count() == 0) {
        vic_.EnableOverlay(true);
        SetActiveBoard(&snapshotSelect_);
    }
    return true;
}

void CBoard::OpenDiskBrowser(int32_t drive, int32_t entry) {
    vic_.EnableOverlay(true);
    SetActiveBoard(&diskSelect_);
    diskSelect_.Open(drive, entry);
}

bool CBoard::ForwardKeyToMenu(uint32_t virtualKey, bool down) {
    if (active_->Kind() <= kKindMachine) return false;
    if (down)
        active_->KeyDown(virtualKey);
    else
        active_->KeyUp(virtualKey);
    return true;
}

intptr_t CBoard::OnMenuKey(intptr_t key, intptr_t down) {
    return ForwardKeyToMenu(uint32_t(key), down != 0) ? 1 : 0;
}

// ---- window input ----------------------------------------------------------------------

intptr_t CBoard::HandleKeyDown(intptr_t key) {
    active_->KeyDown(uint32_t(key));
    if (plugins_) plugins_->Event(IPlugin::kEventKeyDown, uint32_t(key));
    return 0;
}

intptr_t CBoard::HandleKeyUp(intptr_t key) {
    active_->KeyUp(uint32_t(key));
    if (plugins_) plugins_->Event(IPlugin::kEventKeyUp, uint32_t(key));
    return 0;
}

intptr_t CBoard::HandleChar(intptr_t character) {
    active_->Char(uint32_t(character));
    if (plugins_) plugins_->Event(IPlugin::kEventChar, uint32_t(character));
    return 0;
}

namespace {

// A window position as screen pixels and the text cell under it (-1 outside).
struct tMapped {
    int32_t x, y, column, row;
};

tMapped MapMouse(CVic& vic, IWindow& window, const tMouseEvent& e) {
    tMapped m{e.x, e.y, -1, -1};
    vic.WindowToScreen(window.PictureLeft(), window.PictureTop(), window.PictureWidth(),
                       window.PictureHeight(), &m.x, &m.y, &m.column, &m.row);
    return m;
}

} // namespace

intptr_t CBoard::HandleMouseMove(intptr_t event) {
    const tMouseEvent* e = reinterpret_cast<const tMouseEvent*>(event);
    if (!e) return 0;
    const tMapped m = MapMouse(vic_, *window_, *e);
    HostMouseMove(e->x, e->y, e->keys);
    active_->OnMouseMove(m.x, m.y, m.column, m.row, e->keys);
    return 0;
}

intptr_t CBoard::HandleMouseDown(intptr_t event) {
    const tMouseEvent* e = reinterpret_cast<const tMouseEvent*>(event);
    if (!e) return 0;
    const tMapped m = MapMouse(vic_, *window_, *e);
    if (plugins_)
        plugins_->Event(IPlugin::kEventMouse, (uint32_t(m.x) << 16) | (uint32_t(m.y) & 0xFFFF));
    if (!HostMouseDown(e->x, e->y, e->button, e->keys))
        active_->OnMouseDown(m.x, m.y, m.column, m.row, e->button, e->keys);
    return 0;
}

intptr_t CBoard::HandleMouseUp(intptr_t event) {
    const tMouseEvent* e = reinterpret_cast<const tMouseEvent*>(event);
    if (!e) return 0;
    const tMapped m = MapMouse(vic_, *window_, *e);
    HostMouseUp(e->x, e->y, e->button, e->keys);
    active_->OnMouseUp(m.x, m.y, m.column, m.row, e->button, e->keys);
    return 0;
}

intptr_t CBoard::HandleDoubleClick(intptr_t event) {
    const tMouseEvent* e = reinterpret_cast<const tMouseEvent*>(event);
    if (!e) return 0;
    const tMapped m = MapMouse(vic_, *window_, *e);
    active_->OnDoubleClick(m.x, m.y, m.column, m.row, e->button, e->keys);
    return 0;
}

intptr_t CBoard::HandleCommand(intptr_t id) {
    return active_->Command(uint32_t(id)) ? 1 : 0;
}

intptr_t CBoard::HandleSize(intptr_t event) {
    const tSizeEvent* e = reinterpret_cast<const tSizeEvent*>(event);
    // A 0 x 0 size is the window being minimised; anything else restores it.
    OnSize(0, e && (e->width != 0 || e->height != 0));
    return 0;
}

intptr_t CBoard::HandleDroppedFiles(intptr_t files) {
    const tFileList* list = reinterpret_cast<const tFileList*>(files);
    if (list) active_->OpenDroppedFiles(*list);
    return 0;
}

void CBoard::OnSize(uint32_t kind, bool restored) {
    (void)kind;
    if (restored && closeMenuOnRestore_) {
        closeMenuOnRestore_ = false;
        CloseMenu();
    }
}

// ---- sound, netplay, plugins -----------------------------------------------------------

void CBoard::SetSoundPaused(bool paused) {
    if (sid_.IsHeld() == paused) return;
    sid_.SetHeld(paused);
    if (!paused && !sid_.IsRunning()) sid_.Wake();
}

void CBoard::SetHostJoystick(IJoystick* joystick) {
    joystick_.reset(joystick);
    cia_.SetJoystick(joystick);
}

void CBoard::SetNetClient(INetClient* client) {
    if (net_ == client) return;
    DisconnectNet();
    net_ = client;
    netConnected_ = client != nullptr;
}

void CBoard::DisconnectNet() {
    if (net_) net_->RemoveSink(&cia_);
    cia_.SetNetSink(nullptr);
    if (net_) {
        net_->Detaching();
        delete net_;
    }
    net_ = nullptr;
    netConnected_ = false;
    active_ = this;
}

INetClient* CBoard::ReleaseNetClient() {
    INetClient* client = net_;
    net_ = nullptr;
    netConnected_ = false;
    if (client && active_ == static_cast<IBoard*>(client)) active_ = this;
    return client;
}

void CBoard::DetachPluginHooks() {
    if (plugins_) {
        if (ISerial* device = GetDevice(int32_t(plugins_->DeviceNumber())))
            if (device->GetType() == ISerial::kTypePlugin)
                cia_.AttachSerialDevice(0, int32_t(plugins_->DeviceNumber()));
    }
    if (joystick_) joystick_->SetNext(nullptr);
    if (plugins_) {
        if (IRomModule* cartridge = memory_.Cartridge())
            if (cartridge->Type() == IRomModule::kTypePlugin) memory_.RemoveCartridge();
        memory_.UpdateMemoryMap();
        plugins_->SetHostJoystick(nullptr);
    }
    sid_.SetListener({});
    cpu_.SetListener(nullptr);
    if (cia_.UserPortDevice() == static_cast<IUserPort*>(plugins_) && plugins_) {
        ISerial* drive = cia_.SerialDevice();
        cia_.SetUserPortDevice(drive ? drive->UserPortDevice() : nullptr);
    }
    plugins_ = nullptr;
}

} // namespace CPU
