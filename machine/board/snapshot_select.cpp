// The snapshot browser: filling the list from a container, the grid of pictures, keys,
// mouse and the two repeat timers, and loading the chosen snapshot.

#include "machine/board/snapshot_select.h"

#include <algorithm>

#include "base/png.h"
#include "machine/board/board.h"
#include "machine/state/stream.h"
#include "machine/vic/vic.h"
#include "platform/virtual_keys.h"

namespace CPU {

using namespace platform::virtual_keys;

namespace {

// The head fields the browser reads; older snapshots have no picture, newer ones may
// not be laid out alike.
constexpr uint32_t kFirstVersionWithPicture = 3;
constexpr uint8_t kModeWithPicture = 2;

constexpr uint32_t kRightButton = 2;

bool IsLoadKey(uint32_t key) {
    return key == kVkReturn || key == kVkSpace || key == kVkControl;
}

// The file name of a container entry: each UTF-16 unit cut to its low byte, the part
// after the last '/', cut at the last '.', at most the name field.
std::string EntryName(const char16_t* path) {
    std::string name;
    for (const char16_t* p = path; p && *p; ++p)
        name.push_back(char(uint8_t(*p)));
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    if (name.size() > TSnapshotEntry::kMaxName) name.resize(TSnapshotEntry::kMaxName);
    return name;
}

} // namespace

TSnapshotSelect::TSnapshotSelect(CBoard& board, CVic& screen, const IClock* clock)
    : board_(board), screen_(screen), hover_(clock), arrow_(clock) {}

// ---- the list --------------------------------------------------------------------------

void TSnapshotSelect::Clear(bool keepList) {
    entries_.clear();
    keepList_ = keepList;
    StopTimers();
    selected_ = -1;
    topRow_ = 0;
}

TBuffer TSnapshotSelect::ReadHeader(ISStream& s) {
    uint32_t magic = 0, version = 0;
    uint8_t mode = 0;
    uint16_t length = 0;
    s.ReadU32(&magic);
    if (s.Failed() || magic != CBoard::kSnapshotMagic) return TBuffer();
    s.ReadU32(&version);
    if (version < kFirstVersionWithPicture || version > CBoard::kSnapshotVersion) return TBuffer();
    s.ReadU8(&mode);
    s.ReadU16(&length);
    if (s.Failed() || length == 0 || mode != kModeWithPicture) return TBuffer();
    TBuffer picture;
    if (!s.ReadBuffer(&picture, length)) return TBuffer();
    return picture;
}

void TSnapshotSelect::Fill(ISStream& container) {
    const int count = container.EntryCount();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<ISStream> s = container.OpenEntry(i);
        if (!s || !s->IsOpen()) continue;
        TSnapshotEntry entry;
        entry.preview = ReadHeader(*s);
        if (entry.preview.IsEmpty()) continue;
        entry.contents = s->ReadAll();
        if (entry.contents.IsEmpty() || s->Failed()) continue;
        entry.index = i;
        entry.name = EntryName(s->Name());
        entries_.push_back(std::move(entry));
    }
    grid_ = entries_.size() <= kSmallGridMost ? kSmallGrid : kLargeGrid;
    selected_ = entries_.empty() ? -1 : 0;
}

// ---- drawing ---------------------------------------------------------------------------

void TSnapshotSelect::Select(int32_t n) {
    if (n >= 0 && size_t(n) < entries_.size()) selected_ = n;
    if (selected_ >= 0) {
        const int32_t row = selected_ / grid_;
        if (row < topRow_)
            topRow_ = row;
        else if (row >= topRow_ + grid_)
            topRow_ = row - grid_ + 1;
    }
    // Drawn only while shown: without the overlay the painter would draw on the frame.
    const bool shown = board_.ActiveBoard() == this;
    if (shown) screen_.FillScreen(kGround);
    const int32_t first = topRow_ * grid_;
    const int32_t last = first + grid_ * grid_ - 1;
    const int32_t cellWidth = screen_.GetWidth() / grid_;
    const int32_t cellHeight = screen_.GetHeight() / grid_;
    for (size_t i = 0; i < entries_.size(); ++i) {
        TSnapshotEntry& e = entries_[i];
        e.visible = false;
        const int32_t at = int32_t(i) - first;
        if (!shown || int32_t(i) < first || int32_t(i) > last) continue;
        int width = 0, height = 0;
        TBuffer pixels;
        if (!LoadPng(e.preview, width, height, pixels)) continue;
        e.x = cellWidth * (at % grid_);
        e.y = cellHeight * (at / grid_);
        e.width = width / grid_;
        e.height = height / grid_;
        // Rows of width + 1 bytes, each a filter byte and then the palette indexes.
        screen_.DrawBitmap(e.x, pixels.ConstData() + 1, width, height, e.y, grid_,
                           int32_t(i) == selected_ ? kFrameColour : -1);
        e.visible = true;
    }
    if (!shown) return;
    if (selected_ >= 0 && entries_[size_t(selected_)].visible)
        DrawName(entries_[size_t(selected_)]);
    board_.FrameDone();
}

void TSnapshotSelect::DrawName(const TSnapshotEntry& e) {
    // Centred over the bottom of the tile, inside the screen; a name wider than the screen
    // starts at its left edge.
    const int32_t textWidth = int32_t(e.name.size()) * 8;
    int32_t x = e.x + e.width / 2 - textWidth / 2;
    x = std::max(std::min(x, screen_.GetWidth() - textWidth), 0);
    // The painter puts a long text's column 0 at x = 0, not at the text grid's left edge:
    // the column counts from where it will start.
    const size_t beforeAt = std::min(e.name.find('@'), e.name.size());
    const int32_t origin = beforeAt >= kWideText ? 0 : kTextLeft;
    const int32_t column = (x - origin) / 8;
    const int32_t row = (e.y + e.height - kNameLift) / 8;
    screen_.DrawText(e.name.c_str(), column, row, kNameColour, kGround, false);
}

// ---- the page --------------------------------------------------------------------------

void TSnapshotSelect::StopTimers() {
    hover_.Stop();
    arrow_.Stop();
}

void TSnapshotSelect::Close() {
    StopTimers();
    if (!keepList_) {
        entries_.clear();
        selected_ = -1;
        topRow_ = 0;
    }
    if (board_.ActiveBoard() == this) board_.CloseMenu();
}

void TSnapshotSelect::Activated(bool active) {
    if (!active) {
        StopTimers();
        return;
    }
    hover_.Arm(kFirstHoverMs, 0);
    Select(-1);
}

bool TSnapshotSelect::Run(uint32_t ms) {
    // A due timer sends its key again and runs once more while the page stays.
    for (tRepeat* repeat : {&hover_, &arrow_}) {
        if (!repeat->Due()) continue;
        const uint32_t key = repeat->key;
        repeat->Stop();
        if (key == 0) continue;
        KeyDown(key);
        KeyUp(key);
        if (board_.ActiveBoard() == this) repeat->Arm(kRepeatMs, key);
    }
    return board_.Run(ms);
}

void TSnapshotSelect::MoveTo(int32_t n, uint32_t key) {
    Select(n);
    arrow_.Arm(kRepeatMs, key);
}

void TSnapshotSelect::KeyDown(uint32_t key) {
    if (key == kVkEscape) {
        Close();
        return;
    }
    const int32_t count = int32_t(entries_.size());
    if (selected_ < 0 || selected_ >= count) return;
    const int32_t column = selected_ % grid_;
    const int32_t row = selected_ / grid_;
    const int32_t lastRow = (count - 1) / grid_;
    switch (key) {
    case kVkLeft:
        if (column > 0) MoveTo(selected_ - 1, key);
        break;
    case kVkRight:
        if (selected_ + 1 < count && column < grid_ - 1) MoveTo(selected_ + 1, key);
        break;
    case kVkUp:
        if (row > 0) MoveTo(selected_ - grid_, key);
        break;
    case kVkDown:
        // A shorter last row: the last tile.
        if (row < lastRow) MoveTo(std::min(selected_ + grid_, count - 1), key);
        break;
    default: break;
    }
}

void TSnapshotSelect::KeyUp(uint32_t key) {
    arrow_.Stop();
    if (IsLoadKey(key) && selected_ >= 0 && size_t(selected_) < entries_.size()) LoadSelected();
}

void TSnapshotSelect::LoadSelected() {
    // The bytes are shared before the list may go with the page.
    CSMem stream(entries_[size_t(selected_)].contents);
    Close();
    screen_.FillScreen(kGround);
    if (!board_.LoadState(&stream)) board_.ShowStatus("Error Loading Snapshot");
}

int32_t TSnapshotSelect::TileAt(int32_t x, int32_t y) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Holds(x, y)) return int32_t(i);
    return -1;
}

void TSnapshotSelect::OnMouseMove(int32_t x, int32_t y, int32_t, int32_t, uint32_t) {
    const int32_t tile = TileAt(x, y);
    uint32_t key = 0;
    if (tile >= 0) {
        if (tile != selected_) Select(tile);
        const TSnapshotEntry& e = entries_[size_t(tile)];
        const int32_t row = tile / grid_;
        if (row == topRow_ && y < e.y + e.height / kHoverBand)
            key = kVkUp;
        else if (row == topRow_ + grid_ - 1 && y >= e.y + (kHoverBand - 1) * e.height / kHoverBand)
            key = kVkDown;
    }
    hover_.key = key;
    if (key != 0 && hover_.Idle()) {
        KeyDown(key);
        KeyUp(key);
        hover_.Arm(kRepeatMs, key);
    }
}

void TSnapshotSelect::OnMouseDown(int32_t x, int32_t y, int32_t, int32_t, uint32_t button,
                                  uint32_t) {
    if (button == kRightButton) {
        Close();
        return;
    }
    const int32_t tile = TileAt(x, y);
    if (tile < 0) return;
    Select(tile);
    KeyDown(kVkReturn);
    KeyUp(kVkReturn);
}

bool TSnapshotSelect::Command(uint32_t id) {
    return board_.Command(id);
}

void TSnapshotSelect::OpenDroppedFiles(const tFileList& files) {
    Close();
    board_.OpenDroppedFiles(files);
}

} // namespace CPU
