#pragma once

// The front end's board on fakes of its host: a window that records what the board asks
// of it, a message loop, a clock that moves when told, and stand-ins for the pages,
// plugins, netplay client and host joystick that the board talks to. The machine boots
// from the built-in ROM images.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frontend/app/board_screen.h"
#include "machine/interfaces/joystick.h"
#include "machine/interfaces/net.h"
#include "platform/resources.h"
#include "tests/machine/board/board_rig.h"

namespace CPU::front_test {

using board_test::TFakeClock;
using board_test::TFakeLoop;
using board_test::TFakePlugins;

inline bool HaveRoms() {
    return platform::HasBuiltinRom(platform::kRomKernal) &&
           platform::HasBuiltinRom(platform::kRomBasic) &&
           platform::HasBuiltinRom(platform::kRomCharacters);
}

class TFrontWindow : public board_test::TFakeWindow {
public:
    void Present(uint32_t toolbar) override {
        ++presents;
        toolbars.push_back(toolbar);
    }
    void PostCommand(uint32_t id) override { posted.push_back(id); }
    void SetCursor(const char* name) override {
        TFakeWindow::SetCursor(name);
        cursor = name ? name : "";
    }
    void* Handle() override { return handle; }
    bool IsMinimised() override { return minimised; }
    int32_t ClientWidth() override { return clientWidth; }
    int32_t ClientHeight() override { return clientHeight; }
    // Show commands: 1 normal, 2 minimised, 3 maximised.
    void Show(int32_t command) override {
        shows.push_back(command);
        maximised = command == 3;
        minimised = command == 2;
    }

    int32_t clientWidth = 400, clientHeight = 300;
    std::vector<int32_t> shows;
    std::vector<uint32_t> toolbars;
    std::vector<uint32_t> posted;
    std::string cursor;
    void* handle = nullptr; // non-null: a window that dialogs may belong to
    bool minimised = false;
};

// A page that counts what reaches it; FrameTick answers `draws`.
class TFakePage : public IBoard {
public:
    explicit TFakePage(uint32_t kind) : kind_(kind) {}
    bool Run(uint32_t) override { return true; }
    uint32_t Kind() override { return kind_; }
    bool FrameTick() override {
        ++frames;
        return draws;
    }
    void KeyDown(uint32_t key) override { keys.push_back(key); }
    void OpenDroppedFiles(const tFileList& files) override { dropped += files.count; }
    int frames = 0;
    bool draws = true;
    uint32_t dropped = 0;
    std::vector<uint32_t> keys;

private:
    uint32_t kind_;
};

class TFakeNetClient : public INetClient {
public:
    explicit TFakeNetClient(bool* alive = nullptr) : alive_(alive) {
        if (alive_) *alive_ = true;
    }
    ~TFakeNetClient() override {
        if (alive_) *alive_ = false;
    }
    bool Run(uint32_t) override { return true; }
    uint32_t Kind() override { return kKindNetClient; }
    void OpenChat() override { ++chats; }
    void DrawChat() override { ++chatDraws; }
    int chats = 0;
    int chatDraws = 0;

private:
    bool* alive_;
};

// A host joystick whose buttons call the board's button handler.
class TFakeJoystick : public IJoystick {
public:
    explicit TFakeJoystick(const TCallback& onButton) : onButton_(onButton) {}
    void PressButton(uint32_t button) { onButton_(intptr_t(button)); }

private:
    TCallback onButton_;
};

// The front end's board with the pages that do not exist yet stood in for, and with its
// questions and dialogs answered by the test unless it asks for the real ones.
class TTestBoard : public CBoardSave {
public:
    using CBoardSave::CBoardSave;

    IBoard* LoadGameList() override {
        ++gameListLoads;
        return gameList;
    }
    IBoard* SnapshotChooser() override { return snapshots; }
    bool DiskBoxHoldsDisks() override { return disks; }
    bool AskSaveDiskChanges(bool mayCancel) override {
        if (realQuestion) return CBoardSave::AskSaveDiskChanges(mayCancel);
        asked.push_back(mayCancel);
        return agree;
    }
    // The question as the board puts it, answered by the test.
    platform::MessageAnswer AskUser(const platform::tMessageBox& box) override {
        if (realMessageBox) return CBoardSave::AskUser(box);
        boxes.push_back(box);
        return answer;
    }
    bool DiskBoxModified() override { return diskChanged; }
    bool IsKeyDown(uint32_t key) override {
        return std::find(keysDown.begin(), keysDown.end(), key) != keysDown.end();
    }
    bool FileDialog(std::u16string& path, const tFileFilter& filter, const char* title,
                    bool save) override {
        if (realDialogs || !recordFileDialogs)
            return CBoardSave::FileDialog(path, filter, title, save);
        fileDialogs.push_back({title ? title : "", filter.patterns, save, path});
        if (fileAnswer.empty()) return false;
        path = fileAnswer;
        return true;
    }
    // The pages of the caption's optional buttons, where the test gives them.
    IBoard* GetSubBoard(uint32_t kind) override {
        for (const auto& [k, page] : pages)
            if (k == kind) return page;
        return CBoardSave::GetSubBoard(kind);
    }
    uint32_t MultiFileDialog(std::vector<std::u16string>& paths, uint32_t max,
                             const tFileFilter& filter, const char* title) override {
        if (realDialogs) return CBoardSave::MultiFileDialog(paths, max, filter, title);
        ++dialogs;
        heldDuringDialog = Sid().IsHeld();
        runningDuringDialog = Sid().IsRunning();
        dialogMax = max;
        dialogFilter = filter;
        paths = chosen;
        return uint32_t(paths.size());
    }

    bool OpenFiles(const std::u16string* names, uint32_t count) override {
        if (!recordOpened) return CBoardSave::OpenFiles(names, count);
        opened.assign(names, names + count);
        return true;
    }

    IBoard* gameList = nullptr;
    IBoard* snapshots = nullptr;
    bool disks = false;
    int gameListLoads = 0;
    bool agree = true;
    std::vector<bool> asked;
    bool realDialogs = false;
    std::vector<std::u16string> chosen;
    int dialogs = 0;
    bool heldDuringDialog = false;
    bool runningDuringDialog = true;
    uint32_t dialogMax = 0;
    platform::tFileFilter dialogFilter;
    bool recordOpened = false;
    std::vector<std::u16string> opened;
    bool realQuestion = false;
    bool realMessageBox = false;
    std::vector<platform::tMessageBox> boxes;
    platform::MessageAnswer answer = platform::MessageAnswer::No;
    bool diskChanged = false;
    std::vector<uint32_t> keysDown;
    struct tFileDialogCall {
        std::string title, patterns;
        bool save;
        std::u16string offered;
    };
    bool recordFileDialogs = false;
    std::vector<tFileDialogCall> fileDialogs;
    std::u16string fileAnswer; // empty: cancelled
    std::vector<std::pair<uint32_t, IBoard*>> pages;
};

class FrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveRoms()) GTEST_SKIP() << "the build has no ROM images (OMBREL_ROM_DIR)";
        board = std::make_unique<TTestBoard>(&window, &loop, false, &clock);
    }
    void TearDown() override { board.reset(); }

    // A fast power-on and a second at the READY prompt: the machine is idle there.
    void BootToReady() {
        board->Config().Record().SetValue(kIdFastStartup, 1);
        board->PowerOn(true, nullptr);
        RunMs(1000);
    }
    void RunMs(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 20)
            board->Run(20);
    }
    // A program that loops in RAM: the machine is busy, not at the prompt.
    void RunBusyLoop() {
        static constexpr uint16_t kLoop = 0xC000;
        board->Memory().WriteByte(kLoop, 0x4C); // JMP $C000
        board->Memory().WriteByte(kLoop + 1, uint8_t(kLoop));
        board->Memory().WriteByte(kLoop + 2, uint8_t(kLoop >> 8));
        board->Processor().SetPc(kLoop);
        RunMs(100);
    }
    bool AnyMatrixKeyDown() const {
        for (uint32_t row = 0; row < 8; ++row)
            for (uint32_t column = 0; column < 8; ++column)
                if (board->Cias().Matrix().IsDown(row, column)) return true;
        return false;
    }

    TFrontWindow window;
    TFakeLoop loop;
    TFakeClock clock;
    std::unique_ptr<TTestBoard> board;
};

} // namespace CPU::front_test
