#pragma once

// Fakes of the menu's surroundings: an IConfig that records what entries report, and a
// text screen that records what is drawn.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frontend/config/config_entry.h"

namespace config_test {

class TFakeConfig : public CPU::IConfig {
public:
    int32_t Value(int32_t id) override {
        auto it = values.find(id);
        return it == values.end() ? 0 : it->second;
    }
    bool OnValueChanged(int32_t id, int32_t value, const uint32_t* data) override {
        values[id] = value;
        reports.push_back({id, value});
        if (data) keyMap.assign(data, data + 64);
        return true;
    }
    void Close() override { ++closes; }

    struct tReport {
        int32_t id, value;
        bool operator==(const tReport& o) const { return id == o.id && value == o.value; }
    };
    std::map<int32_t, int32_t> values;
    std::vector<tReport> reports;
    std::vector<uint32_t> keyMap;
    int closes = 0;
};

class TTextRecorder : public CPU::IConfigScreen {
public:
    struct tText {
        std::string text;
        int32_t column, row, foreground, background;
    };
    void FillScreen(int32_t colour) override {
        fills.push_back(colour);
        texts.clear();
    }
    void DrawText(const char* text, int32_t column, int32_t row, int32_t foreground,
                  int32_t background) override {
        texts.push_back({text, column, row, foreground, background});
    }
    void FrameDone() override { ++frames; }

    // The last text drawn at the place, or null.
    const tText* At(int32_t column, int32_t row) const {
        for (auto it = texts.rbegin(); it != texts.rend(); ++it)
            if (it->column == column && it->row == row) return &*it;
        return nullptr;
    }
    // The last text with these characters, or null.
    const tText* Find(const std::string& text) const {
        for (auto it = texts.rbegin(); it != texts.rend(); ++it)
            if (it->text == text) return &*it;
        return nullptr;
    }

    std::vector<int32_t> fills;
    std::vector<tText> texts; // since the last fill
    int frames = 0;
};

} // namespace config_test
