// The snapshot browser fed a container of crafted files: it lists what it lists, draws
// the grid, and takes keys and the pointer over every tile without reading outside a
// buffer; a picture that does not decode leaves its tile undrawn and out of reach.
//
// Input: a count byte, then for each member a flag byte and a u16 length (little-endian)
// and that many bytes. Flag bit 0 puts a snapshot head before the bytes (version 6, mode
// 2, the bytes as its picture), bit 1 a PNG signature before the picture, so that the
// fuzzer reaches the picture decoder with little effort.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "machine/board/board.h"
#include "machine/state/stream.h"
#include "machine/vic/vic.h"
#include "platform/virtual_keys.h"

namespace {

using namespace platform::virtual_keys;

constexpr uint32_t kMaxMembers = 20;

class TContainer : public CPU::CSMem {
public:
    std::vector<TBuffer> members;
    int EntryCount() override { return int(members.size()); }
    std::unique_ptr<CPU::ISStream> OpenEntry(int i) override {
        if (i < 0 || size_t(i) >= members.size()) return nullptr;
        static const char16_t* kNames[] = {u"a.s64", u"dir/b.s64", u"c", u"", u"x.y.z.s64"};
        return std::make_unique<CPU::CSMem>(members[size_t(i)], kNames[i % 5]);
    }
};

CPU::CBoard& Machine() {
    static std::unique_ptr<CPU::CBoard> board = [] {
        auto b = std::make_unique<CPU::CBoard>(nullptr, nullptr, false);
        b->Reset(true, nullptr);
        b->Run(20);
        return b;
    }();
    return *board;
}

void Put32(TBuffer& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.AppendByte(uint8_t(v >> (8 * i)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1u << 20) return 0;
    TContainer container;
    const uint32_t count = data[0] % (kMaxMembers + 1);
    size_t at = 1;
    for (uint32_t i = 0; i < count && at + 3 <= size; ++i) {
        const uint8_t flag = data[at];
        size_t n = size_t(data[at + 1] | data[at + 2] << 8);
        at += 3;
        if (n > size - at) n = size - at;
        TBuffer member;
        const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        const size_t picture = n + ((flag & 2) ? sizeof png : 0);
        if ((flag & 1) && picture <= 0xFFFF) {
            Put32(member, CPU::CBoard::kSnapshotMagic);
            Put32(member, CPU::CBoard::kSnapshotVersion);
            member.AppendByte(CPU::CBoard::kSnapshotMode);
            member.AppendByte(uint8_t(picture));
            member.AppendByte(uint8_t(picture >> 8));
        }
        if (flag & 2) member.AppendBytes(png, sizeof png);
        member.AppendBytes(data + at, uint32_t(n));
        at += n;
        container.members.push_back(member);
    }

    CPU::CBoard& board = Machine();
    CPU::TSnapshotSelect& page = board.SnapshotBrowser();
    board.SelectSnapshot(container, false);
    if (board.ActiveBoard() != &page) std::abort();
    for (size_t i = 0; i < page.Count(); ++i) {
        const CPU::TSnapshotEntry& e = page.Entries()[i];
        if (e.name.size() > CPU::TSnapshotEntry::kMaxName || e.preview.IsEmpty()) std::abort();
    }
    // The pointer over the screen, then the arrows, then every tile selected.
    for (int32_t y = 0; y < CPU::CVic::kOverlayHeight; y += 23)
        for (int32_t x = 0; x < CPU::CVic::kWidth; x += 31)
            page.OnMouseMove(x, y, -1, -1, 0);
    for (uint32_t key : {kVkDown, kVkRight, kVkDown, kVkLeft, kVkUp, kVkDown, kVkDown}) {
        page.KeyDown(key);
        page.KeyUp(key);
    }
    for (size_t i = 0; i < page.Count(); ++i) {
        page.Select(int32_t(i));
        if (page.Selected() != int32_t(i)) std::abort();
        // A tile that shows lies on the screen.
        const CPU::TSnapshotEntry& e = page.Entries()[i];
        if (e.visible &&
            (e.x < 0 || e.y < 0 || e.x >= CPU::CVic::kWidth || e.y >= CPU::CVic::kOverlayHeight))
            std::abort();
    }
    page.KeyDown(kVkEscape);
    if (board.ActiveBoard() != &board) std::abort();
    return 0;
}
