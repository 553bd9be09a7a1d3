#pragma once

// TGlMain: the emulator's main window and its video output. It copies each finished
// frame into a buffer of its own (Present) and draws that buffer when the window paints:
// through OpenGL (glDrawPixels) when a context can be made, otherwise into the window's
// SDL surface with the same geometry. The picture is scaled to the client area,
// optionally keeping the machine's pixel aspect with border-coloured margins and
// optionally showing only the visible area; one of eight toolbar images (the caption's
// buttons) sits in the top-right corner.
//
// TGlMainOff is the same window without a window: with video off it opens nothing and
// presents nothing, and the machine runs unchanged.

#include <cstdint>
#include <vector>

#include "frontend/window/gl_kit.h"
#include "frontend/window/gl_window.h"
#include "machine/interfaces/window.h"

namespace CPU {
class CVic;
}

// The picture rectangle in client pixels, inclusive. For the drawing, top counts rows
// from the bottom of the client area (OpenGL's origin); the layout is symmetric, so it
// is the same margin either way up to one row.
struct tPictureRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;
    bool operator==(const tPictureRect&) const = default;
};

// The pixel aspect of the machine's screen (single precision, as drawn).
constexpr float kPixelAspect = 1.094f;

tPictureRect LayoutPicture(int32_t clientWidth, int32_t clientHeight, int32_t pictureWidth,
                           int32_t pictureHeight, bool keepAspect);

struct tToolbarImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, bottom row first
};

// A toolbar image from an 8-bit BMP file; false (and an empty image) when the bytes do
// not hold a whole 8-bit picture.
bool DecodeOverlayBitmap(const uint8_t* bytes, size_t size, tToolbarImage* image);

class TGlMain : public TGlWindow, public CPU::IWindow {
public:
    static constexpr uint32_t kWindowStyle = 0x86800000; // popup, border, clip
    static constexpr int32_t kOpenWidth = 370;
    static constexpr int32_t kOpenHeight = 272;

    TGlMain();
    ~TGlMain() override;

    // CPU::IWindow.
    bool Open(void* instance) override;
    void SetKeepAspect(bool keep) override;
    void SetScreen(CPU::CVic* screen) override { screen_ = screen; }
    void SetVisibleAreaOnly(bool visibleOnly) override;
    void Present(uint32_t toolbarImage) override;
    bool WantsFrames() override { return true; }
    int32_t PictureWidth() override { return rect_.right - rect_.left + 1; }
    int32_t PictureHeight() override { return rect_.bottom - rect_.top + 1; }
    int32_t ClientWidth() override { return clientWidth_; }
    int32_t ClientHeight() override { return clientHeight_; }
    int32_t PictureLeft() override { return rect_.left; }
    int32_t PictureTop() override { return rect_.top; }
    void PostCommand(uint32_t id) override;
    void SetCursor(const char* name) override { TGlWindow::SetCursor(name); }
    bool IsCursorVisible() override { return TGlWindow::IsCursorVisible(); }
    bool IsMaximised() override { return TGlWindow::IsMaximised(); }
    bool IsMinimised() override { return TGlWindow::IsMinimised(); }
    void Show(int32_t showCommand) override { TGlWindow::Show(showCommand); }
    void Invalidate() override { TGlWindow::Invalidate(); }
    void* Handle() override { return Window(); }

    intptr_t WindowProc(const platform::tMessage& message) override;

    // false: never try OpenGL (the software output from the start).
    void SetOpenGlAllowed(bool allowed) { openGlAllowed_ = allowed; }
    // Frames pass through the three-times filter into a buffer three times the size.
    void SetScaleFilter(bool on);
    // Multisampling with that many samples (0: off). With a window, the window is made
    // anew on a multisample drawable; when the driver offers none (also not at half the
    // count) the count becomes 0 and the window stays single-sampled.
    void SetMultisample(int32_t samples);
    int32_t SampleCount() const { return sampleCount_; }
    // The samples of the drawable in use (0: single-sampled).
    int32_t MultisampleFormat() const { return multisampleFormat_; }

    bool IsReady() const { return ready_; }
    bool IsOpenGl() const { return openGl_; }
    uint32_t BorderColour() const { return borderColour_; }
    uint32_t ToolbarIndex() const { return toolbarIndex_; }
    int32_t BufferWidth() const { return bufferWidth_; }
    int32_t BufferHeight() const { return bufferHeight_; }
    int32_t PictureSourceWidth() const { return pictureWidth_; }
    int32_t PictureSourceHeight() const { return pictureHeight_; }
    // The buffer the frame was copied into, and the offset (in pixels) of the drawn area.
    const uint32_t* PixelBuffer() const { return pixels_.empty() ? nullptr : pixels_.data(); }
    size_t PixelOffset() const { return offset_; }
    const tToolbarImage& ToolbarImage(uint32_t index) const { return images_[index - 1]; }
    // How often the buffer was made anew, and how often the window was drawn.
    uint32_t BufferAllocations() const { return allocations_; }
    uint32_t DrawCount() const { return draws_; }

    // The software output: composes the client area into 0x00RRGGBB pixels, top row
    // first, pitch in pixels, with the OpenGL output's geometry.
    void Compose(uint32_t* pixels, int32_t pitch) const;

    // Draws the buffer now (what a paint does). A paint of our own invalidation skips
    // the drawing when the window shows this very picture already (same pixels, toolbar,
    // border and geometry): redrawing it would change no pixel, and a software renderer
    // pays dearly for every one.
    void Draw();

protected:
    void OnCreate() override;
    void OnPaint() override;
    void OnSize(uint32_t width, uint32_t height) override;
    void OnKeyDown(uint32_t vk) override { KeyDownEvents.Fire(static_cast<intptr_t>(vk)); }
    void OnKeyUp(uint32_t vk) override { KeyUpEvents.Fire(static_cast<intptr_t>(vk)); }
    void OnChar(uint32_t ch) override { CharEvents.Fire(static_cast<intptr_t>(ch)); }
    void OnMouseMove(int32_t x, int32_t y, uint32_t keys) override;
    void OnMouseDown(int32_t x, int32_t y, uint32_t button, uint32_t keys) override;
    void OnMouseUp(int32_t x, int32_t y, uint32_t button, uint32_t keys) override;
    void OnDoubleClick(int32_t x, int32_t y, uint32_t button, uint32_t keys) override;
    void OnCommand(uint32_t id) override { CommandEvents.Fire(static_cast<intptr_t>(id)); }
    bool OnDropFiles(const std::vector<std::u16string>& files) override;
    platform::HitRegion OnHitTest(int32_t x, int32_t y) override;

public:
    // Where a client point moves or sizes the borderless window.
    platform::HitRegion HitTest(int32_t x, int32_t y) { return OnHitTest(x, y); }

protected:
    void InitGl();
    void SetGlAttributes() const;
    int32_t ChooseMultisampleFormat() const;
    void ProbeExtensions();
    void Layout();
    void AllocBuffer(int32_t width, int32_t height);
    void ReleaseSurfaces();
    void DrawGl();
    void DrawSoftware();
    void LoadOverlayBitmap(uint32_t index);

    CPU::CVic* screen_ = nullptr;
    int32_t clientWidth_ = 0, clientHeight_ = 0;
    int32_t bufferWidth_ = 0, bufferHeight_ = 0;
    int32_t pictureWidth_ = 0, pictureHeight_ = 0;
    int32_t frameWidth_ = 0, frameHeight_ = 0;
    std::vector<uint32_t> pixels_;
    TGlContext context_;
    bool openGl_ = false;
    bool ready_ = false;
    bool openGlAllowed_ = true;
    bool glFailed_ = false; // the last InitGl could not make a context
    uint32_t toolbarIndex_ = 0;
    tToolbarImage images_[8];
    tPictureRect rect_;
    bool keepAspect_ = false;
    uint32_t borderColour_ = 0;
    bool visibleOnly_ = false;
    int32_t visibleLeft_ = 0, visibleTop_ = 0;
    size_t offset_ = 0; // pixels
    int32_t sampleCount_ = 0;
    int32_t multisampleFormat_ = 0; // samples of the drawable kept for multisampling
    bool scaleFilter_ = false;
    int32_t scale_ = 1; // 3 with the filter
    uint32_t allocations_ = 0;
    uint32_t draws_ = 0;
    // What the window shows, to tell whether a paint would change it.
    struct tShown {
        bool valid = false;
        uint32_t toolbar = 0, border = 0;
        tPictureRect rect;
        int32_t clientWidth = 0, clientHeight = 0;
        int32_t pictureWidth = 0, pictureHeight = 0, bufferWidth = 0;
        size_t offset = 0;
        bool keepAspect = false;
        bool operator==(const tShown&) const = default;
    };
    tShown Showing() const;
    tShown shown_;
    bool pixelsChanged_ = true;                // the buffer's pixels since the last drawing
    bool paintInvalidated_ = false;            // this paint comes from our own Invalidate
    int32_t drawnWidth_ = 0, drawnHeight_ = 0; // client size of the last OpenGL frame
    std::vector<int32_t> columnMap_;           // software output: source column per client column
};

class TGlMainOff : public TGlMain {
public:
    bool Open(void* instance) override {
        (void)instance;
        return true;
    }
    void Present(uint32_t toolbarImage) override { (void)toolbarImage; }
    void* Handle() override { return nullptr; }

protected:
    void OnCreate() override {}
    void OnPaint() override {}
    void OnSize(uint32_t, uint32_t) override {}
};
