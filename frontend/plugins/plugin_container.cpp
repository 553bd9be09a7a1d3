#include "frontend/plugins/plugin_container.h"

#include <algorithm>

#include "frontend/plugins/plugin.h"
#include "platform/clock.h"

namespace CPU {

TPluginContainer& TPluginContainer::Instance() {
    static TPluginContainer container;
    return container;
}

TPluginContainer::TPluginContainer() = default;

TPluginContainer::~TPluginContainer() {
    UnloadAll();
}

void TPluginContainer::UnloadAll() {
    // Each plugin leaves the list and takes its device off the bus as it unloads.
    while (!plugins_.empty())
        delete plugins_.front();
    {
        TLock lock(lock_);
        registry_.clear();
        ClearCache();
    }
    bus_.DetachAll();
}

// ---- the thread registry ---------------------------------------------------------------

size_t TPluginContainer::FindHook(uint32_t key, bool* found) const {
    // Halving search over the records sorted by key; an even range splits at its upper
    // middle.
    size_t low = 0, high = registry_.size();
    while (low < high) {
        const size_t at = low + (high - low) / 2;
        if (registry_[at].key == key) {
            *found = true;
            return at;
        }
        if (registry_[at].key < key)
            low = at + 1;
        else
            high = at;
    }
    *found = false;
    return low;
}

TPlugin* TPluginContainer::GetHook(uint32_t key) {
    TLock lock(lock_);
    bool found = false;
    const size_t at = FindHook(key, &found);
    if (found) {
        const auto& handlers = registry_[at].handlers;
        return handlers.empty() ? nullptr : handlers.back();
    }
    return plugins_.size() == 1 ? plugins_.front() : nullptr;
}

void TPluginContainer::PushHook(uint32_t key, TPlugin* plugin) {
    TLock lock(lock_);
    bool found = false;
    const size_t at = FindHook(key, &found);
    if (!found) {
        TPluginHook hook;
        hook.key = key;
        hook.handlers.reserve(TPluginHook::kReserved);
        registry_.insert(registry_.begin() + ptrdiff_t(at), std::move(hook));
    }
    registry_[at].handlers.push_back(plugin);
    cacheKey_ = key;
    cachePlugin_ = plugin;
}

void TPluginContainer::PopHook(uint32_t key, bool keep) {
    TLock lock(lock_);
    bool found = false;
    const size_t at = FindHook(key, &found);
    if (!found) return;
    auto& handlers = registry_[at].handlers;
    if (!handlers.empty()) handlers.pop_back();
    if (handlers.empty() && !keep) registry_.erase(registry_.begin() + ptrdiff_t(at));
    if (cacheKey_ == key) ClearCache();
}

TPlugin* TPluginContainer::Caller() {
    const uint32_t self = platform::CurrentThreadId();
    TLock lock(lock_);
    if (cacheKey_ == self && cachePlugin_) return cachePlugin_;
    return GetHook(self);
}

uint32_t TPluginContainer::HookCount() {
    TLock lock(lock_);
    return uint32_t(registry_.size());
}

// ---- the plugin list and the plugin bus --------------------------------------------------

bool TPluginContainer::NextFreeNumber(uint8_t& number) {
    const uint8_t upper = number <= kLastPrinterNumber ? kLastPrinterNumber : kLastDriveNumber;
    if (number > upper) return true;
    const uint8_t wanted = number;
    uint32_t i = 0;
    while (i < bus_.Count()) {
        if (bus_.NumberAt(i) == number && bus_.DeviceAt(i)) {
            ++number;
            if (number > upper) break;
            i = 0;
            continue;
        }
        ++i;
    }
    return number == wanted;
}

void TPluginContainer::DetachSerialOf(TPlugin* plugin) {
    if (plugin && plugin->IsSerialDevice()) bus_.Remove(uint8_t(plugin->DeviceNumber()));
}

bool TPluginContainer::AttachSerial(TPlugin* plugin, uint8_t number) {
    if (!plugin || !plugin->IsSerialDevice()) return false;
    DetachSerialOf(plugin);
    ISerial* device = plugin->CreateSerialDevice(number);
    if (!device) return false;
    if (!bus_.AttachDevice(device, number)) {
        device->Release();
        return false;
    }
    return true;
}

bool TPluginContainer::AttachSerialById(uint8_t number) {
    for (TPlugin* plugin : plugins_) {
        if (plugin->DeviceNumber() != number) continue;
        return plugin->IsSerialDevice() && AttachSerial(plugin, number);
    }
    return false;
}

void TPluginContainer::AttachSerialOf(TPlugin* plugin) {
    if (!plugin) return;
    if (std::find(plugins_.begin(), plugins_.end(), plugin) == plugins_.end())
        plugins_.push_back(plugin);
    if (plugin->IsSerialDevice()) AttachSerial(plugin, uint8_t(plugin->DeviceNumber()));
}

void TPluginContainer::Forget(TPlugin* plugin) {
    DetachSerialOf(plugin);
    plugins_.erase(std::remove(plugins_.begin(), plugins_.end(), plugin), plugins_.end());
    // A binding left behind (a thread the plugin started and never unbound) must not
    // lead a later callback to the deleted object.
    TLock lock(lock_);
    for (TPluginHook& hook : registry_)
        hook.handlers.erase(std::remove(hook.handlers.begin(), hook.handlers.end(), plugin),
                            hook.handlers.end());
    if (cachePlugin_ == plugin) ClearCache();
}

// ---- IPlugin ---------------------------------------------------------------------------

void TPluginContainer::SetHostJoystick(IJoystick* joystick) {
    for (TPlugin* plugin : plugins_)
        plugin->SetHostJoystick(joystick);
}

bool TPluginContainer::InitCartridge(uint32_t argument) {
    for (TPlugin* plugin : plugins_)
        if (plugin->InitCartridge(argument)) return true;
    return false;
}

bool TPluginContainer::HasSound() {
    bool sound = false;
    for (TPlugin* plugin : plugins_)
        sound = plugin->HasSound() || sound;
    return sound;
}

void TPluginContainer::InterruptChanged(CProcessor* processor, uint32_t line, uint32_t state) {
    for (TPlugin* plugin : plugins_)
        plugin->InterruptChanged(processor, line, state);
}

void TPluginContainer::Calc(uint32_t cycles, uint32_t stepResult) {
    for (TPlugin* plugin : plugins_)
        plugin->Calc(cycles, stepResult);
}

void TPluginContainer::MachineReset() {
    for (TPlugin* plugin : plugins_)
        plugin->MachineReset();
}

void TPluginContainer::Event(uint32_t code, uint32_t value) {
    for (TPlugin* plugin : plugins_)
        plugin->Event(code, value);
}

void TPluginContainer::Picture(uint32_t width, uint32_t height, const uint32_t* pixels,
                               bool frame) {
    for (TPlugin* plugin : plugins_)
        plugin->Picture(width, height, pixels, frame);
}

void TPluginContainer::Sound(uint32_t count, const int16_t* samples) {
    for (TPlugin* plugin : plugins_)
        plugin->Sound(count, samples);
}

void TPluginContainer::Configure(bool preview) {
    for (TPlugin* plugin : plugins_)
        plugin->Configure(preview);
}

TPlugin* TPluginContainer::GetPlugin(int32_t index) {
    if (index == -1) {
        for (TPlugin* plugin : plugins_)
            if (plugin->HasConfiguration()) return plugin;
        for (TPlugin* plugin : plugins_)
            if (plugin->IsSerialDevice()) return plugin;
        return nullptr;
    }
    if (index < 0 || uint32_t(index) >= plugins_.size()) return nullptr;
    return plugins_[size_t(index)];
}

void TPluginContainer::LoadSnapshot(ISStream* stream) {
    if (!plugins_.empty()) plugins_.front()->LoadSnapshot(stream);
}

void TPluginContainer::SaveSnapshot(ISStream* stream) {
    if (!plugins_.empty()) plugins_.front()->SaveSnapshot(stream);
}

// ---- ISerial -----------------------------------------------------------------------------

void TPluginContainer::LoadState(ISStream* stream) {
    TPluginDummy::SkipPluginBlock(stream);
}

void TPluginContainer::SaveState(ISStream* stream) {
    TPluginDummy::WritePluginBlock(stream);
}

// ---- IJoystick and IUserPort -------------------------------------------------------------

void TPluginContainer::Reset() {
    for (TPlugin* plugin : plugins_)
        plugin->Reset();
}

uint8_t TPluginContainer::Read(uint32_t source, uint8_t* a, uint8_t* b) {
    uint8_t lines = kIdle, first = kIdle, second = kIdle;
    for (TPlugin* plugin : plugins_) {
        uint8_t pa = kIdle, pb = kIdle;
        lines &= plugin->Read(source, &pa, &pb);
        first &= pa;
        second &= pb;
    }
    if (a) *a = first;
    if (b) *b = second;
    return lines;
}

void TPluginContainer::SetConfig(uint32_t index, uint32_t value) {
    for (TPlugin* plugin : plugins_)
        plugin->SetConfig(index, value);
}

uint16_t TPluginContainer::GetUserPort() {
    uint16_t lines = kUndriven;
    for (TPlugin* plugin : plugins_)
        lines &= plugin->GetUserPort();
    return lines;
}

void TPluginContainer::SetUserPort(uint32_t word, uint32_t second) {
    for (TPlugin* plugin : plugins_)
        plugin->SetUserPort(word, second);
}

} // namespace CPU
