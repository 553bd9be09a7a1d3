// Decoding the picture, fitting it into the thumbnail with the C64's pixel aspect,
// drawing it, and handing the bitmap and the location text over.

#include "tests/thumbnails/thumbnail_rig.h"

#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace thumbnail_test {
namespace {

constexpr uint32_t kGrey = 0xF0F0F0;

TEST(ThumbnailDecode, PictureRowsAreStoredBottomUpUnderAPositiveHeader) {
    tBytes indexes(16);
    for (int i = 0; i < 16; ++i)
        indexes[i] = uint8_t(i); // top row 0-7, bottom row 8-15
    TThumbnail thumbnail;
    ASSERT_EQ(thumbnail.Load(Snapshot(Picture(8, 2, indexes))), S_OK);
    const TBuffer& pixels = thumbnail.Object()->PictureBytes();
    const tBytes expected = {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(pixels.Size(), expected.size());
    EXPECT_EQ(tBytes(pixels.ConstData(), pixels.ConstData() + pixels.Size()), expected);

    const tBitmapInfo* info = thumbnail.Object()->PictureHeader();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->header.size, 40u);
    EXPECT_EQ(info->header.width, 8);
    EXPECT_EQ(info->header.height, 2);
    EXPECT_EQ(info->header.planes, 1);
    EXPECT_EQ(info->header.bitCount, 8);
    EXPECT_EQ(info->header.compression, 0u);
    // The sixteen colours, repeated up to 256 entries.
    EXPECT_EQ(info->colours[0], 0x000000u);
    EXPECT_EQ(info->colours[6], 0x352879u);
    EXPECT_EQ(info->colours[15], 0x959595u);
    EXPECT_EQ(info->colours[16 + 2], 0x68372Bu);
    EXPECT_EQ(info->colours[255], 0x959595u);
}

struct tFitCase {
    const char* name;
    int width, height; // the picture
    int32_t cx, cy;    // the thumbnail
    tRect fit;
};

// Computed by hand in single precision: the scaled width is W x 1.094f.
const tFitCase kFitCases[] = {
    // 384 x 1.094f = 420.096; 272 x 256 / 420.096 = 165.75 -> 165 rows from row 45.
    {"the snapshot's picture in 256 x 256", 384, 272, 256, 256, {0, 45, 255, 209}},
    // 368 x 1.094f = 402.592; 270 x 96 / 402.592 = 64.38 -> 64 rows from row 16.
    {"the bare frame in 96 x 96", 368, 270, 96, 96, {0, 16, 95, 79}},
    // 100 x 1.094f = 109.4; 109.4 x 128 / 300 = 46.68 -> 46 columns from column 41.
    {"a tall picture", 100, 300, 128, 128, {41, 0, 86, 127}},
    // 420.096 / 272 = 1.544 < 2: 420.096 x 100 / 272 = 154.45 -> 154 columns from 23.
    {"a 200 x 100 request", 384, 272, 200, 100, {23, 0, 176, 99}},
    // 500 x 1.094f rounds to exactly 547.0: the aspects are equal, the width rule fills.
    {"an exactly equal aspect", 500, 547, 128, 128, {0, 0, 127, 127}},
    // 8 x 1.094f = 8.752; 2 x 100 / 8.752 = 22.85 -> 22 rows from row 39.
    {"a thin strip", 8, 2, 100, 100, {0, 39, 99, 60}},
};

TEST(ThumbnailFit, PictureLandsInItsAspectRectangleOnGrey) {
    for (const tFitCase& c : kFitCases) {
        TThumbnail thumbnail;
        // No pixel of the picture is grey: every index is one of the C64's colours.
        ASSERT_EQ(thumbnail.Load(Snapshot(
                      PictureOf(c.width, c.height, [](int x, int y) { return (x + y) % 16; }))),
                  S_OK)
            << c.name;
        const auto bitmap = thumbnail.Render(c.cx, c.cy);
        ASSERT_NE(bitmap, nullptr) << c.name;
        EXPECT_EQ(thumbnail.Object()->GetFitRect(false), c.fit) << c.name;
        EXPECT_EQ(thumbnail.Object()->GetFitRect(true), (tRect{0, 0, c.cx - 1, c.cy - 1}))
            << c.name;
        ASSERT_EQ(bitmap->Width(), c.cx);
        ASSERT_EQ(bitmap->Height(), c.cy);
        int wrong = 0;
        for (int y = 0; y < c.cy; ++y)
            for (int x = 0; x < c.cx; ++x) {
                const bool inside =
                    x >= c.fit.left && x <= c.fit.right && y >= c.fit.top && y <= c.fit.bottom;
                wrong += (bitmap->Pixel(x, y) == kGrey) == inside;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// A 384 x 272 picture of four blocks: red, green / blue, yellow.
tBytes Quadrants() {
    return PictureOf(384, 272,
                     [](int x, int y) { return y < 136 ? (x < 192 ? 2 : 5) : (x < 192 ? 6 : 7); });
}

TEST(ThumbnailRender, CornersAreGreyAndEachBlockShowsItsColourUpright) {
    TThumbnail thumbnail;
    ASSERT_EQ(thumbnail.Load(Snapshot(Quadrants())), S_OK);
    const auto bitmap = thumbnail.Render(256, 256);
    ASSERT_NE(bitmap, nullptr);
    for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}, {128, 44}, {128, 210}})
        EXPECT_EQ(bitmap->Pixel(x, y), kGrey) << x << "," << y;
    // Rows 45-209 hold the picture: the blocks' centres are at rows 86 and 168.
    EXPECT_EQ(bitmap->Pixel(64, 86), Colours()[2]);
    EXPECT_EQ(bitmap->Pixel(192, 86), Colours()[5]);
    EXPECT_EQ(bitmap->Pixel(64, 168), Colours()[6]);
    EXPECT_EQ(bitmap->Pixel(192, 168), Colours()[7]);
    EXPECT_EQ(bitmap->Pixel(0, 45), Colours()[2]);
    EXPECT_EQ(bitmap->Pixel(255, 209), Colours()[7]);
}

TEST(ThumbnailRender, LocationTextDefaultSizeAndItsCut) {
    TThumbnail thumbnail;
    ASSERT_EQ(thumbnail.Load(Snapshot(Quadrants())), S_OK);
    char16_t text[32];
    uint32_t priority = 0, flags = 0xFFFF;
    ASSERT_EQ(thumbnail.Image()->GetLocation(text, 32, &priority, nullptr, 32, &flags), S_OK);
    EXPECT_EQ(std::u16string(text), u"ombrel_512512");
    EXPECT_EQ(priority, IEIT_PRIORITY_NORMAL);
    EXPECT_EQ(flags, 0u);
    HBITMAP bitmap = nullptr;
    ASSERT_EQ(thumbnail.Image()->Extract(&bitmap), S_OK);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 512);
    EXPECT_EQ(bitmap->Height(), 512);
    delete bitmap;

    // A short buffer gets what fits with its terminator, and nothing behind it.
    char16_t small[8];
    std::fill(std::begin(small), std::end(small), u'#');
    const tSize size{96, 64};
    ASSERT_EQ(thumbnail.Image()->GetLocation(small, 5, nullptr, &size, 32, nullptr), S_OK);
    EXPECT_EQ(std::u16string(small), u"ombr");
    EXPECT_EQ(small[5], u'#');
    // The size stays for a later request without one.
    ASSERT_EQ(thumbnail.Image()->GetLocation(text, 32, nullptr, nullptr, 32, nullptr), S_OK);
    EXPECT_EQ(std::u16string(text), u"ombrel_9664");
}

TEST(ThumbnailRender, SizesOutsideTheLimitsAreRefusedBeforeDrawing) {
    TThumbnail thumbnail;
    ASSERT_EQ(thumbnail.Load(Snapshot(Quadrants())), S_OK);
    const struct {
        tSize size;
        HRESULT expected;
    } cases[] = {
        {{1, 1}, S_OK},
        {{2048, 16}, S_OK},
        {{0, 7}, S_OK}, // 0: the default 512
        {{2049, 16}, E_INVALIDARG},
        {{16, 2049}, E_INVALIDARG},
        {{-1, 16}, E_INVALIDARG},
        {{16, INT32_MIN}, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thumbnail.Image()->GetLocation(nullptr, 0, nullptr, &c.size, 32, nullptr),
                  c.expected)
            << c.size.cx << " x " << c.size.cy;
        HBITMAP bitmap = nullptr;
        EXPECT_EQ(thumbnail.Image()->Extract(&bitmap), c.expected == S_OK ? S_OK : E_FAIL);
        delete bitmap;
    }
    auto* provider = thumbnail.As<IThumbnailProvider>(IID_IThumbnailProvider);
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    EXPECT_EQ(provider->GetThumbnail(0x80000000u, &bitmap, nullptr), E_INVALIDARG);
    EXPECT_EQ(bitmap, nullptr);
    provider->Release();
}

TEST(ThumbnailRender, BitmapIsHandedOverOnceAndGetThumbnailMakesASquare) {
    TThumbnail thumbnail;
    ASSERT_EQ(thumbnail.Load(Snapshot(Quadrants())), S_OK);
    HBITMAP first = nullptr, second = reinterpret_cast<HBITMAP>(1);
    const tSize size{64, 64};
    ASSERT_EQ(thumbnail.Image()->GetLocation(nullptr, 0, nullptr, &size, 32, nullptr), S_OK);
    EXPECT_EQ(thumbnail.Image()->Extract(&first), S_OK);
    EXPECT_EQ(thumbnail.Image()->Extract(&second), E_FAIL);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    delete first;

    auto* provider = thumbnail.As<IThumbnailProvider>(IID_IThumbnailProvider);
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    ASSERT_EQ(provider->GetThumbnail(96, &bitmap, &alpha), S_OK);
    std::unique_ptr<TBitmap> owned(bitmap);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->Width(), 96);
    EXPECT_EQ(owned->Height(), 96);
    EXPECT_EQ(alpha, WTSAT_RGB);
    EXPECT_EQ(thumbnail.Image()->Extract(&second), E_FAIL) << "GetThumbnail handed it over";
    provider->Release();
}

TEST(ThumbnailRender, RepeatedInitialisationReplacesThePicture) {
    TThumbnail thumbnail;
    const auto plain = [](int colour) {
        return Snapshot(PictureOf(32, 16, [colour](int, int) { return colour; }));
    };
    ASSERT_EQ(thumbnail.Load(plain(2)), S_OK);
    const auto red = thumbnail.Render(32, 32);
    ASSERT_EQ(thumbnail.Load(plain(5)), S_OK);
    const auto green = thumbnail.Render(32, 32);
    ASSERT_TRUE(red && green);
    EXPECT_EQ(red->Pixel(16, 16), Colours()[2]);
    EXPECT_EQ(green->Pixel(16, 16), Colours()[5]);
    // A rendered bitmap that was never handed over goes with the next initialisation,
    // and a failed one leaves nothing of the old picture.
    const tSize size{32, 32};
    ASSERT_EQ(thumbnail.Image()->GetLocation(nullptr, 0, nullptr, &size, 32, nullptr), S_OK);
    EXPECT_EQ(thumbnail.Load(tBytes{'n', 'o', 'n', 'e'}), E_FAIL);
    HBITMAP stale = nullptr;
    EXPECT_EQ(thumbnail.Image()->Extract(&stale), E_FAIL);
    EXPECT_EQ(thumbnail.Render(32, 32), nullptr);
}

TEST(ThumbnailObject, EveryInterfaceIsOneObjectAndTheLastReleaseFreesIt) {
    ASSERT_EQ(ModuleLockCount(), 0);
    IUnknown* identity = nullptr;
    ASSERT_EQ(CreateExtractImageInstance(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(ModuleLockCount(), 1) << "a living object holds the module";
    const IID* ids[] = {&IID_IInitializeWithStream, &IID_IInitializeWithFile,
                        &IID_IPersistFile,          &IID_IPersist,
                        &IID_IExtractImage,         &IID_IThumbnailProvider};
    std::vector<IUnknown*> faces;
    for (const IID* id : ids) {
        void* face = nullptr;
        ASSERT_EQ(identity->QueryInterface(*id, &face), S_OK);
        faces.push_back(static_cast<IUnknown*>(face));
        // Every face answers IUnknown with the same pointer.
        IUnknown* again = nullptr;
        ASSERT_EQ(faces.back()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)),
                  S_OK);
        EXPECT_EQ(again, identity);
        again->Release();
    }
    void* none = &none;
    EXPECT_EQ(identity->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(identity->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    // Calls through the faces reach one object: a stream loaded through one face is drawn
    // through another, and the object keeps its stream and a rendered bitmap to the end.
    IStream* stream = nullptr;
    const tBytes file = Snapshot(Quadrants());
    ASSERT_EQ(CreateMemoryStream(TBuffer(file.data(), uint32_t(file.size())), &stream), S_OK);
    ASSERT_EQ(
        static_cast<IInitializeWithStream*>(static_cast<void*>(faces[0]))->Initialize(stream, 0),
        S_OK);
    stream->Release();
    const tSize size{40, 40};
    ASSERT_EQ(static_cast<IExtractImage*>(static_cast<void*>(faces[4]))
                  ->GetLocation(nullptr, 0, nullptr, &size, 32, nullptr),
              S_OK);
    auto* persist = static_cast<IPersistFile*>(static_cast<void*>(faces[2]));
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    char16_t* current = reinterpret_cast<char16_t*>(1);
    EXPECT_EQ(persist->GetCurFile(&current), E_NOTIMPL);
    EXPECT_EQ(current, nullptr);

    for (IUnknown* face : faces)
        face->Release();
    EXPECT_EQ(ModuleLockCount(), 1);
    EXPECT_EQ(identity->Release(), 0u);
    EXPECT_EQ(ModuleLockCount(), 0) << "the last Release frees the object";
}

TEST(ThumbnailObject, FileRoadsOpenTheFileAndReportWhyTheyCannot) {
    TScratchFolder folder;
    const std::string path = folder / "screen.s64";
    WriteFile(path, Snapshot(Quadrants()));
    const std::u16string wide(path.begin(), path.end());
    const std::string missing = folder / "missing.s64";
    const std::u16string wideMissing(missing.begin(), missing.end());
    const std::u16string wideFolder(folder.Path().begin(), folder.Path().end());

    TThumbnail thumbnail;
    auto* file = thumbnail.As<IInitializeWithFile>(IID_IInitializeWithFile);
    auto* persist = thumbnail.As<IPersistFile>(IID_IPersistFile);
    EXPECT_EQ(file->Initialize(wide.c_str(), 0), S_OK);
    const auto bitmap = thumbnail.Render(256, 256);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Pixel(192, 168), Colours()[7]);

    EXPECT_EQ(persist->Load(wideMissing.c_str(), 0), HResultFromErrno(ENOENT));
    EXPECT_EQ(thumbnail.Render(64, 64), nullptr) << "the old picture went with the old file";
    EXPECT_EQ(persist->Load(wide.c_str(), 0), S_OK);
    EXPECT_EQ(file->Initialize(wideFolder.c_str(), 0), E_ACCESSDENIED);
    EXPECT_EQ(file->Initialize(u"/dev/null", 0), E_FAIL) << "not a regular file";
    // A FIFO without a writer is refused at once, not waited on.
    const std::string fifo = folder / "fifo.s64";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::u16string wideFifo(fifo.begin(), fifo.end());
    EXPECT_EQ(persist->Load(wideFifo.c_str(), 0), E_FAIL);
    file->Release();
    persist->Release();
}

} // namespace
} // namespace thumbnail_test
