#pragma once

// Plugins under test: the probe variants (tests/plugins), opened by the test as well so
// that it reaches the probe's state, and the front end's board to load them into.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "frontend/plugins/plugin.h"
#include "frontend/plugins/plugin_container.h"
#include "platform/path.h"
#include "tests/frontend/app/front_rig.h"
#include "tests/plugins/probe_plugin.h"

namespace CPU::plugin_test {

inline std::string PluginPath(const std::string& name) {
    return std::string(OMBREL_TEST_PLUGIN_DIR) + "/" + name + ".so";
}

// One probe variant. The test's own handle keeps the file loaded, so that its state
// survives the host unloading it and the next load finds it again.
class TProbe {
public:
    explicit TProbe(const std::string& name) : path_(PluginPath(name)) {
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        state_ = reinterpret_cast<probe::tState* (*)()>(dlsym(handle_, "Probe_State"));
        reset_ = reinterpret_cast<void (*)()>(dlsym(handle_, "Probe_Reset"));
    }
    ~TProbe() {
        if (handle_) dlclose(handle_);
    }
    TProbe(const TProbe&) = delete;
    TProbe& operator=(const TProbe&) = delete;

    bool IsOpen() const { return state_ && reset_; }
    probe::tState& State() const { return *state_(); }
    void Reset() const { reset_(); }
    std::u16string Path() const { return platform::FromUtf8(path_.c_str()); }

private:
    std::string path_;
    void* handle_ = nullptr;
    probe::tState* (*state_)() = nullptr;
    void (*reset_)() = nullptr;
};

// The variants by name, opened once for the test program.
inline TProbe& Probe(const std::string& name) {
    static std::map<std::string, std::unique_ptr<TProbe>> probes;
    auto& probe = probes[name];
    if (!probe) probe = std::make_unique<TProbe>(name);
    return *probe;
}

inline TPluginContainer& Container() {
    return TPluginContainer::Instance();
}

// The front end's board with the built-in ROMs; every test starts with fresh probes and
// no plugin loaded.
class PluginTest : public front_test::FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        for (const char* name :
             {"probe_basic", "probe_second", "probe_lines", "probe_channels", "probe_channels2",
              "probe_both", "probe_plain", "probe_no_init", "probe_no_version"}) {
            ASSERT_TRUE(Probe(name).IsOpen()) << PluginPath(name) << ": " << dlerror();
            Probe(name).Reset();
        }
    }
    void TearDown() override {
        if (board) board->LoadPlugin(nullptr, false);
        Container().UnloadAll();
        FrontTest::TearDown();
    }

    probe::tState& State(const std::string& name) { return Probe(name).State(); }
    // Loads the variant through the board; the plugin object, or null.
    TPlugin* Load(const std::string& name, bool attach = true) {
        const uint32_t before = Container().Count();
        if (!board->LoadPlugin(Probe(name).Path().c_str(), attach)) return nullptr;
        return Container().Count() > before ? Container().Plugins().back() : nullptr;
    }
    // A plugin object loaded by the test itself, outside the board's hooks.
    std::unique_ptr<TPlugin> LoadAlone(const std::string& name) {
        auto plugin = std::make_unique<TPlugin>(board.get(), &board->Memory(), nullptr);
        if (!plugin->Load(Probe(name).Path().c_str())) return nullptr;
        return plugin;
    }
};

} // namespace CPU::plugin_test
