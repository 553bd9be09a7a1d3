// The configuration's settings by name, asked before the board's own names: the command
// line's "--joy", plugins and the netplay client use them.

#include "base/ascii.h"
#include "frontend/config/config.h"
#include "machine/vic/vic.h"

namespace CPU {

namespace {

// Names whose value is one record value as it stands.
constexpr struct {
    const char* name;
    int32_t id;
} kDirect[] = {
    {"joy_main", kIdMainSwitch},
    {"joy_config_main", kIdPort1},
    {"joy_config_alternate", kIdPort2},
};

constexpr int32_t kFpsHigh = 50;
constexpr int32_t kFpsLow = 25;

} // namespace

bool CConfig::SetSettingValue(const char* name, int32_t value, bool apply, bool currentOnly) {
    if (!name) return false;
    int32_t id = -1;
    for (const auto& d : kDirect)
        if (AsciiEqualsNoCase(name, d.name)) id = d.id;
    if (AsciiEqualsNoCase(name, "mute")) {
        // Unmuting gives 60 %, whatever the volume was before.
        id = kIdVolume;
        value = value != 0 ? 0 : kVolumeDefault;
    }
    if (id < 0) return false;
    if (currentOnly)
        record_.SetValueTemporary(id, value);
    else
        record_.SetValueAndSaved(id, value);
    if (apply) ApplyAll();
    return true;
}

bool CConfig::GetSettingValue(const char* name, int32_t* value) {
    if (!name) return false;
    int32_t answer = 0;
    bool known = false;
    for (const auto& d : kDirect)
        if (AsciiEqualsNoCase(name, d.name)) answer = record_.Value(d.id), known = true;
    if (AsciiEqualsNoCase(name, "mute")) {
        answer = record_.Value(kIdVolume) <= 0 ? 1 : 0;
        known = true;
    } else if (AsciiEqualsNoCase(name, "fps")) {
        answer = record_.Value(kIdFramesPerSecond) == 1 ? kFpsHigh : kFpsLow;
        known = true;
    } else if (AsciiEqualsNoCase(name, "aspectRatio")) {
        answer = record_.Value(kIdKeepAspect);
        known = true;
    } else if (AsciiEqualsNoCase(name, "pixelWidth")) {
        answer = vic_.GetWidth();
        known = true;
    } else if (AsciiEqualsNoCase(name, "pixelHeight")) {
        answer = vic_.GetHeight();
        known = true;
    }
    if (!known) return false;
    if (value) *value = answer;
    return true;
}

} // namespace CPU
