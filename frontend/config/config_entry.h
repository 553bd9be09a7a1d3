#pragma once

// CPU::CConfigEntry: one entry of the configuration menu tree: a folder that opens into a
// list, a choice that cycles through its value texts, an action (one empty text) or the
// back entry "..". An entry keeps no value: it asks its CPU::IConfig for the value of its
// id and reports every change there.
//
// State: -2 closed (a line in its parent's list), -1 active (the level that takes input
// and draws the screen), 0 or more the index of the open child, to which input and
// drawing pass. Selected: in the active folder the index of the selected child; in an
// entry listed by the active folder -1 while it is the selected line, else -2.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "frontend/config/iconfig.h"

namespace CPU {

// What the menu draws on: the page's text screen (the VIC-II's overlay), or a recorder.
class IConfigScreen {
public:
    virtual ~IConfigScreen() = default;
    virtual void FillScreen(int32_t colour) = 0;
    // 8-bit text in 8 x 8 cells of the 40-column grid; rows and columns may be negative.
    virtual void DrawText(const char* text, int32_t column, int32_t row, int32_t foreground,
                          int32_t background) = 0;
    // Presents the drawn screen.
    virtual void FrameDone() = 0;
};

// The menu's palette colours.
enum TMenuColour : int32_t {
    kColourBlack = 0,
    kColourWhite = 1,
    kColourRed = 2,
    kColourCyan = 3,
    kColourGreen = 5,
    kColourBlue = 6,
    kColourYellow = 7,
    kColourGrey = 12,
};

using TTextList = std::vector<std::string>;
TTextList MakeTextList(std::initializer_list<const char*> texts);

class CConfigEntry {
public:
    static constexpr int32_t kClosed = -2;
    static constexpr int32_t kActive = -1;
    static constexpr int32_t kMarked = -1;
    static constexpr int32_t kUnmarked = -2;
    // Where lines are drawn.
    static constexpr int32_t kNameColumn = 6;
    static constexpr int32_t kValueColumn = 26;
    static constexpr int32_t kScreenMiddleRow = 12;
    static constexpr int32_t kTitleCentre = 20;
    static constexpr const char* kWrongIndex = "<wrong index>";

    // State -1 (it becomes -2 when added to a parent), selected -2, no children.
    CConfigEntry(std::string name, int32_t id, TTextList values, IConfig* config);
    // Virtual, unlike a plain entry of the design: the key map editor derives from it and
    // is destroyed through its parent's list.
    virtual ~CConfigEntry();
    CConfigEntry(const CConfigEntry&) = delete;
    CConfigEntry& operator=(const CConfigEntry&) = delete;

    // The seven operations; each passes to the open child while there is one.
    virtual void Draw(IConfigScreen& screen, int32_t row);
    virtual void MoveSelection(int32_t delta);
    virtual bool HitTest(int32_t column, int32_t row);
    virtual bool Step(int32_t delta);
    virtual void ChangeSelectedValue(int32_t delta);
    virtual void KeyDown(uint32_t key);
    virtual bool ChangeValue(int32_t delta);

    // Appends the child (owned by the parent), which takes the parent's config; state -2.
    static CConfigEntry* AddChild(CConfigEntry* parent, std::unique_ptr<CConfigEntry> child);
    void SetParent(CConfigEntry* parent);
    // Destroys the children; selected becomes -1.
    void DeleteChildren();

    const std::string& Name() const { return name_; }
    int32_t Id() const { return id_; }
    const TTextList& Values() const { return values_; }
    void SetValues(TTextList values) { values_ = std::move(values); }
    size_t ChildCount() const { return children_.size(); }
    CConfigEntry* Child(size_t index) const {
        return index < children_.size() ? children_[index].get() : nullptr;
    }
    CConfigEntry* Parent() const { return parent_; }
    IConfig* Config() const { return config_; }
    int32_t Selected() const { return selected_; }
    int32_t State() const { return state_; }
    void SetState(int32_t state) { state_ = state; }
    void SetSelected(int32_t selected) { selected_ = selected; }
    bool IsFolder() const { return !children_.empty(); }
    // The first row of the active list's lines.
    int32_t TopRow() const;
    // The value text of the entry's current value, or "<wrong index>".
    const char* ValueText() const;

protected:
    // The open child, or null.
    CConfigEntry* OpenChild() const { return state_ >= 0 ? Child(size_t(state_)) : nullptr; }
    // The entry drawn as a line of its parent's list.
    void DrawLine(IConfigScreen& screen, int32_t row);

private:
    std::string name_;
    int32_t id_;
    TTextList values_;
    std::vector<std::unique_ptr<CConfigEntry>> children_;
    CConfigEntry* parent_ = nullptr;
    IConfig* config_;
    int32_t selected_ = kUnmarked;
    int32_t state_ = kActive;
};

// The configuration menu's whole tree, every entry reporting to config; the key map editor
// starts from keyMap. "Help" is selected.
std::unique_ptr<CConfigEntry> BuildConfigTree(IConfig* config, const uint32_t keyMap[64]);
// The first entry of that id under entry (entry itself included), or null.
CConfigEntry* FindEntry(CConfigEntry* entry, int32_t id);
// "Port 1"/"Port 2" texts: 7, or 9 with the two extension ports while plugins exist.
TTextList PortTexts(bool withPlugins);

} // namespace CPU
