#pragma once

// The guarded call into a plugin (the files of CPU::TPlugin include it): the calling
// thread is bound to the plugin for the call, and an exception the plugin lets escape is
// caught, reported once and replaced by the call's default.

#include <cxxabi.h>

#include "frontend/plugins/plugin.h"
#include "frontend/plugins/plugin_container.h"
#include "platform/clock.h"

namespace CPU {

class TPlugin::TBinding {
public:
    explicit TBinding(TPlugin* plugin) : key_(platform::CurrentThreadId()) {
        TPluginContainer::Instance().PushHook(key_, plugin);
    }
    // The thread keeps its record: only a plugin's own BindThread(…, 0) removes one.
    ~TBinding() { TPluginContainer::Instance().PopHook(key_, true); }
    TBinding(const TBinding&) = delete;
    TBinding& operator=(const TBinding&) = delete;

private:
    uint32_t key_;
};

template <typename R, typename... P, typename... A>
R TPlugin::Call(TEntry entry, R (*function)(P...), R fallback, A... arguments) {
    if (!function) return fallback;
    TBinding binding(this);
    try {
        return function(arguments...);
    } catch (abi::__forced_unwind&) {
        throw; // a thread being cancelled must go on unwinding
    } catch (...) {
        ReportException(entry);
        return fallback;
    }
}

template <typename... P, typename... A>
bool TPlugin::Call(TEntry entry, void (*function)(P...), A... arguments) {
    if (!function) return false;
    TBinding binding(this);
    try {
        function(arguments...);
        return true;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        ReportException(entry);
        return false;
    }
}

} // namespace CPU
