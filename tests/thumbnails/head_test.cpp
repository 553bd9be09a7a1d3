// The snapshot head the thumbnail object accepts and refuses, read from memory streams,
// and the picture in a snapshot saved by the emulator's own board.

#include "tests/thumbnails/thumbnail_rig.h"

#include "machine/state/stream.h"
#include "tests/machine/board/board_rig.h"

namespace thumbnail_test {
namespace {

// A 24 x 8 picture of two colour bands.
tBytes Bands() {
    return PictureOf(24, 8, [](int, int y) { return y < 4 ? 2 : 5; });
}

// The picture padded behind its end chunk to exactly n bytes (the decoder reads only the
// first three chunks, so the padding is harmless).
tBytes PaddedTo(tBytes picture, size_t n) {
    picture.resize(n, 0xEE);
    return picture;
}

struct tHeadCase {
    const char* name;
    tBytes file;
    HRESULT expected;
};

TEST(ThumbnailHead, RefusesWhatIsNoSnapshotPictureAndLoadsTheRest) {
    const tBytes good = Snapshot(Bands());
    tBytes wrongTag = good;
    wrongTag[3] = '[';
    tBytes cutShort = Snapshot(Bands(), {.length = int64_t(Bands().size()) + 100});
    cutShort.resize(11 + Bands().size());
    const tBytes longHead = Snapshot(Bands(), {.length = 40000});
    const tHeadCase cases[] = {
        {"the emulator's head", good, S_OK},
        {"version 3, the first with a picture", Snapshot(Bands(), {.version = 3}), S_OK},
        {"a later version", Snapshot(Bands(), {.version = 7}), S_OK},
        {"constant 255", Snapshot(Bands(), {.constant = 255}), S_OK},
        {"a picture of 51199 bytes", Snapshot(PaddedTo(Bands(), 51199)), S_OK},
        {"version 2, before pictures", Snapshot(Bands(), {.version = 2}), E_FAIL},
        {"version 0", Snapshot(Bands(), {.version = 0}), E_FAIL},
        {"constant 1", Snapshot(Bands(), {.constant = 1}), E_FAIL},
        {"length 0", Snapshot(Bands(), {.length = 0}), E_FAIL},
        {"length 51200", Snapshot(PaddedTo(Bands(), 51200)), E_FAIL},
        {"length 65535", Snapshot(PaddedTo(Bands(), 65535)), E_FAIL},
        {"another tag", wrongTag, E_FAIL},
        {"a picture cut short", cutShort, E_FAIL},
        {"a head longer than the file", longHead, E_FAIL},
        {"ten bytes", tBytes(good.begin(), good.begin() + 10), E_FAIL},
        {"an empty file", {}, E_FAIL},
    };
    for (const tHeadCase& c : cases) {
        TThumbnail thumbnail;
        EXPECT_EQ(thumbnail.Load(c.file), c.expected) << c.name;
        // A refused file keeps nothing to draw.
        EXPECT_EQ(thumbnail.Object()->PictureHeader() != nullptr, c.expected == S_OK) << c.name;
        EXPECT_EQ(thumbnail.Render(64, 64) != nullptr, c.expected == S_OK) << c.name;
    }
}

// A stream that fails on its first read, or after the head.
class TFailingStream : public IStream {
public:
    explicit TFailingStream(tBytes head) : head_(std::move(head)) {}
    HRESULT QueryInterface(const IID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT Read(void* bytes, uint32_t count, uint32_t* done) override {
        *done = 0;
        if (head_.empty() || count != head_.size()) return E_FAIL;
        std::memcpy(bytes, head_.data(), count);
        *done = count;
        head_.clear();
        return S_OK;
    }
    uint32_t refs = 1;

private:
    tBytes head_;
};

TEST(ThumbnailHead, StreamErrorsAndAMissingStreamFail) {
    const tBytes file = Snapshot(Bands());
    const tBytes head(file.begin(), file.begin() + 11);
    for (const tBytes& first : {tBytes{}, head}) {
        TFailingStream stream(first);
        TThumbnail thumbnail;
        auto* init = thumbnail.As<IInitializeWithStream>(IID_IInitializeWithStream);
        EXPECT_EQ(init->Initialize(&stream, 0), E_FAIL) << first.size();
        EXPECT_EQ(stream.refs, 2u) << "the object holds the stream";
        init->Release();
        EXPECT_EQ(thumbnail.Render(64, 64), nullptr);
        EXPECT_EQ(init->Initialize(nullptr, 0), E_FAIL);
        EXPECT_EQ(stream.refs, 1u) << "a new initialisation lets the old stream go";
    }
}

class ThumbnailOfBoard : public CPU::board_test::BoardTest {};

TEST_F(ThumbnailOfBoard, SnapshotSavedByTheBoardShowsItsScreen) {
    Boot();
    ASSERT_GE(FindRow("READY."), 0);
    CPU::CSMem out;
    ASSERT_TRUE(board->SaveState(&out));
    const TBuffer saved = out.ReadAll();
    const tBytes file(saved.ConstData(), saved.ConstData() + saved.Size());

    TThumbnail thumbnail;
    ASSERT_EQ(thumbnail.Load(file), S_OK);
    const tBitmapInfo* header = thumbnail.Object()->PictureHeader();
    ASSERT_NE(header, nullptr);
    CPU::CVic& vic = board->Vic();
    ASSERT_EQ(header->header.width, CPU::CVic::kWidth);
    ASSERT_EQ(header->header.height, vic.GetHeight());
    // Both are stored bottom row first: pixel for pixel, the index names the frame's colour.
    const uint32_t* screen = vic.GetScreenBuffer();
    const TBuffer& pixels = thumbnail.Object()->PictureBytes();
    ASSERT_EQ(pixels.Size(), uint32_t(header->header.width * header->header.height));
    int mismatches = 0;
    for (uint32_t i = 0; i < pixels.Size(); ++i)
        mismatches += header->colours[pixels[i]] != screen[i];
    EXPECT_EQ(mismatches, 0);
    // The booted screen: light blue border around a blue text area.
    EXPECT_EQ(pixels[0], 14);
    EXPECT_EQ(pixels[(header->header.height / 2) * header->header.width + CPU::CVic::kWidth / 2],
              6);
}

} // namespace
} // namespace thumbnail_test
