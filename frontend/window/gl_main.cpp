#include "frontend/window/gl_main.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "base/string.h"
#include "frontend/window/scale_filter.h"
#include "frontend/window/toolbar_pictures.h"
#include "machine/interfaces/board.h"
#include "machine/vic/vic.h"
#include "platform/resources.h"

namespace {

// Extension enums of the pixel path (from the OpenGL extension registry).
constexpr GLenum kConvolution1D = 0x8010;
constexpr GLenum kConvolution2D = 0x8011;
constexpr GLenum kSeparable2D = 0x8012;
constexpr GLenum kHistogram = 0x8024;
constexpr GLenum kMinmax = 0x802E;
constexpr GLenum kTexture3D = 0x806F;
constexpr GLenum kMultisampleFilterHint = 0x8534; // GL_MULTISAMPLE_FILTER_HINT_NV
constexpr GLenum kMultisample = 0x809D;           // GL_MULTISAMPLE

bool HasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[n] == 0 || p[n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

} // namespace

tPictureRect LayoutPicture(int32_t cw, int32_t ch, int32_t pw, int32_t ph, bool keepAspect) {
    tPictureRect r;
    r.right = cw - 1;
    r.bottom = ch - 1;
    if (!keepAspect || cw == 0 || ch == 0 || pw == 0 || ph == 0) return r;
    const float tw = static_cast<float>(pw) * kPixelAspect;
    const float fph = static_cast<float>(ph);
    if (static_cast<float>(cw) / static_cast<float>(ch) >= tw / fph) {
        // Too wide: margins left and right.
        const int32_t w = static_cast<int32_t>(static_cast<float>(ch) * tw / fph);
        r.left = (cw - w) / 2;
        r.right = r.left + w - 1;
    } else {
        const int32_t h = static_cast<int32_t>(static_cast<float>(cw) * fph / tw);
        r.top = (ch - h) / 2;
        r.bottom = r.top + h - 1;
    }
    return r;
}

bool DecodeOverlayBitmap(const uint8_t* bytes, size_t size, tToolbarImage* image) {
    *image = tToolbarImage();
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 |
               static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    if (bytes == nullptr || size < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const uint32_t offset = u32(10);
    const int32_t width = static_cast<int32_t>(u32(18));
    const int32_t height = static_cast<int32_t>(u32(22));
    // Only what the program's own pictures are: 8 bits, bottom-up, rows without padding.
    if (bytes[28] != 8 || width <= 0 || height <= 0 || width % 4 != 0 || width > 4096 ||
        height > 4096)
        return false;
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (offset < 54 || offset > size || size - offset < count) return false;
    // Every index must find its colour inside the file.
    const size_t entries = (offset - 54) / 4;
    image->pixels.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t index = bytes[offset + i];
        uint32_t colour = 0;
        if (index < entries) {
            const uint8_t* e = bytes + 54 + index * 4;
            colour = static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[0];
        }
        image->pixels[i] = colour;
    }
    image->width = width;
    image->height = height;
    return true;
}

TGlMain::TGlMain() {
    RegisterToolbarPictures();
    for (uint32_t index = 1; index <= 8; ++index)
        LoadOverlayBitmap(index);
}

TGlMain::~TGlMain() {
    ReleaseSurfaces();
    Destroy();
}

void TGlMain::LoadOverlayBitmap(uint32_t index) {
    const tToolbarImageInfo* info = ToolbarImageInfo(index);
    platform::tResource resource;
    if (info == nullptr || !platform::FindResource("RCDATA", info->resourceId, &resource)) return;
    DecodeOverlayBitmap(resource.data, resource.size, &images_[index - 1]);
}

bool TGlMain::Open(void* instance) {
    (void)instance;
    TGlWindowParams params = InitParams(4);
    params.windowStyle = kWindowStyle;
    params.iconId = params.smallIconId = 2;
    params.width = kOpenWidth;
    params.height = kOpenHeight;
    params.openGl = openGlAllowed_;
    if (openGlAllowed_) SetGlAttributes();
    const std::u16string title = u"Ombrel Emulator";
    bool made = Create(title, params);
    if (!made && params.openGl) {
        // No OpenGL drawable at all: the software output on a plain window.
        params.openGl = false;
        made = Create(title, params);
    } else if (made && glFailed_) {
        // A GL window without a context: the same window again, without the GL flag.
        ReleaseSurfaces();
        TGlWindowParams plain = Params();
        plain.openGl = false;
        Create(title, plain);
        made = Window() != nullptr;
    }
    if (!made) return false;
    TGlWindow::SetCursor("arrow");
    AcceptFiles();
    return true;
}

void TGlMain::OnCreate() {
    InitGl();
}

// The drawable of the pixel format: 32-bit RGBA, no alpha, depth or stencil, and the
// samples of the multisample format when one is kept. SDL picks the visual when it makes
// the window, so these hold for the windows made afterwards.
void TGlMain::SetGlAttributes() const {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisampleFormat_ > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisampleFormat_);
}

// Whether the driver has a multisample drawable for the sample count, asked once more at
// half the count from 4 samples up: the samples it gives, or 0. A hidden window of its
// own asks, so the main window is not lost when the answer is no.
int32_t TGlMain::ChooseMultisampleFormat() const {
    auto probe = [](int32_t samples) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
        int32_t got = 0;
        SDL_Window* window =
            SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) return got;
        if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
            int buffers = 0, count = 0;
            if (SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers) == 0 &&
                SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &count) == 0 && buffers > 0)
                got = count;
            SDL_GL_MakeCurrent(window, nullptr);
            SDL_GL_DeleteContext(context);
        }
        SDL_DestroyWindow(window);
        return got;
    };
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    SDL_Window* currentWindow = SDL_GL_GetCurrentWindow();
    int32_t found = probe(sampleCount_);
    if (found == 0 && sampleCount_ >= 4) found = probe(sampleCount_ / 2);
    SetGlAttributes();
    if (current) SDL_GL_MakeCurrent(currentWindow, current);
    return found;
}

void TGlMain::SetMultisample(int32_t samples) {
    sampleCount_ = std::max(samples, 0);
    if (Window() == nullptr) return;
    ReleaseSurfaces(); // the kept format goes with it: it is chosen anew for the count
    SetGlAttributes();
    Recreate(-1, -1);
}

void TGlMain::InitGl() {
    glFailed_ = false;
    openGl_ = false;
    if (Params().openGl) {
        if (!context_.Create(Window())) {
            glFailed_ = true;
            ready_ = false;
            return;
        }
        openGl_ = true;
        context_.MakeCurrent();
        if (sampleCount_ > 0 && multisampleFormat_ == 0) {
            const int32_t format = ChooseMultisampleFormat();
            if (format > 0) {
                // The window again, on the multisample drawable; its OnCreate runs this
                // again with the format kept.
                ReleaseSurfaces();
                multisampleFormat_ = format;
                SetGlAttributes();
                if (Recreate(-1, -1)) return;
                // Refused after all: single-sampled, as without a format.
                multisampleFormat_ = 0;
                sampleCount_ = 0;
                SetGlAttributes();
                Recreate(-1, -1);
                return;
            }
            sampleCount_ = 0;
        }
        ProbeExtensions();
        if (sampleCount_ > 0) {
            const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
            if (HasExtension(list, "GL_NV_multisample_filter_hint"))
                glHint(kMultisampleFilterHint, GL_NICEST);
        }
    }
    ready_ = true;
    int32_t w = 0, h = 0;
    platform::ClientSize(Window(), &w, &h);
    OnSize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

void TGlMain::ProbeExtensions() {
    // Every per-fragment and pixel-transfer stage off: the pixels go straight through.
    for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_DEPTH_TEST, GL_DITHER, GL_FOG, GL_LIGHTING,
                       GL_COLOR_LOGIC_OP, GL_STENCIL_TEST, GL_TEXTURE_1D, GL_TEXTURE_2D})
        glDisable(cap);
    glPixelTransferi(GL_MAP_COLOR, 0);
    glPixelTransferi(GL_RED_SCALE, 1);
    glPixelTransferi(GL_GREEN_SCALE, 1);
    glPixelTransferi(GL_BLUE_SCALE, 1);
    glPixelTransferi(GL_ALPHA_SCALE, 1);
    glPixelTransferi(GL_RED_BIAS, 0);
    glPixelTransferi(GL_GREEN_BIAS, 0);
    glPixelTransferi(GL_BLUE_BIAS, 0);
    glPixelTransferi(GL_ALPHA_BIAS, 0);
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (list) {
        if (HasExtension(list, "GL_EXT_convolution")) {
            glDisable(kConvolution1D);
            glDisable(kConvolution2D);
            glDisable(kSeparable2D);
        }
        if (HasExtension(list, "GL_EXT_histogram")) {
            glDisable(kHistogram);
            glDisable(kMinmax);
        }
        if (HasExtension(list, "GL_EXT_texture3D")) glDisable(kTexture3D);
    }
    // Swaps do not wait for the display.
    SDL_GL_SetSwapInterval(0);
    while (glGetError() != GL_NO_ERROR) {
    }
}

void TGlMain::OnSize(uint32_t width, uint32_t height) {
    CPU::tSizeEvent size;
    size.width = static_cast<int32_t>(width);
    size.height = static_cast<int32_t>(height);
    SizeEvents.Fire(reinterpret_cast<intptr_t>(&size));
    clientWidth_ = size.width;
    clientHeight_ = size.height;
    if (openGl_) {
        context_.MakeCurrent();
        glViewport(0, 0, clientWidth_, clientHeight_);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, clientWidth_, 0, clientHeight_, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    Layout();
}

void TGlMain::Layout() {
    rect_ = LayoutPicture(clientWidth_, clientHeight_, pictureWidth_, pictureHeight_, keepAspect_);
    // The software output's source column of every client column, as glPixelZoom picks
    // them: the fragment whose centre lies in a zoomed source pixel gets that pixel.
    const int32_t w = rect_.right - rect_.left + 1;
    columnMap_.assign(w > 0 ? static_cast<size_t>(w) : 0, 0);
    for (int32_t c = 0; c < w && pictureWidth_ > 0; ++c)
        columnMap_[c] =
            std::min(pictureWidth_ - 1,
                     static_cast<int32_t>((2 * c + 1) * int64_t{pictureWidth_} / (2 * w)));
}

void TGlMain::SetKeepAspect(bool keep) {
    keepAspect_ = keep;
    Layout();
}

void TGlMain::SetVisibleAreaOnly(bool visibleOnly) {
    if (visibleOnly == visibleOnly_) return;
    visibleLeft_ = visibleTop_ = 0;
    pictureWidth_ = bufferWidth_;
    pictureHeight_ = bufferHeight_;
    offset_ = 0;
    visibleOnly_ = visibleOnly;
    Layout();
}

void TGlMain::SetScaleFilter(bool on) {
    scaleFilter_ = on;
    scale_ = on ? 3 : 1;
    // The next Present makes the buffer for the new size.
    frameWidth_ = frameHeight_ = 0;
}

void TGlMain::AllocBuffer(int32_t width, int32_t height) {
    if (bufferWidth_ == width && bufferHeight_ == height && !pixels_.empty()) return;
    bufferWidth_ = pictureWidth_ = width;
    bufferHeight_ = pictureHeight_ = height;
    visibleLeft_ = visibleTop_ = 0;
    offset_ = 0;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    pixelsChanged_ = true;
    ++allocations_;
    if (openGl_) context_.MakeCurrent();
}

void TGlMain::Present(uint32_t toolbarImage) {
    if (!ready_ || screen_ == nullptr) return;
    const int32_t width = screen_->GetWidth();
    const int32_t height = screen_->GetHeight();
    toolbarIndex_ = toolbarImage;
    const uint32_t* source = width > 0 && height > 0 ? screen_->GetScreenBuffer() : nullptr;
    if (source != nullptr) {
        borderColour_ = screen_->GetBorderColor();
        if (width != frameWidth_ || height != frameHeight_) {
            if (openGl_) glFinish();
            AllocBuffer(width * scale_, height * scale_);
            frameWidth_ = width;
            frameHeight_ = height;
            Layout();
        }
        if (visibleOnly_) {
            int32_t left = 0, top = 0, w = 0, h = 0;
            screen_->GetVisibleRect(&left, &top, &w, &h);
            // A rectangle outside the frame would read outside the buffer.
            left = std::clamp(left, 0, width);
            top = std::clamp(top, 0, height);
            w = std::clamp(w, 0, width - left);
            h = std::clamp(h, 0, height - top);
            left *= scale_, top *= scale_, w *= scale_, h *= scale_;
            if (left != visibleLeft_ || top != visibleTop_ || w != pictureWidth_ ||
                h != pictureHeight_) {
                visibleLeft_ = left;
                visibleTop_ = top;
                pictureWidth_ = w;
                pictureHeight_ = h;
                // The visible area's lowest row in the bottom-up buffer.
                offset_ = static_cast<size_t>(bufferHeight_ - top - h) * bufferWidth_ + left;
                Layout();
            }
        }
        const size_t bytes = static_cast<size_t>(width) * height * 4;
        if (scaleFilter_) {
            ScaleFilter3x(source, pixels_.data(), width, height);
            pixelsChanged_ = true;
        } else if (std::memcmp(pixels_.data(), source, bytes) != 0) {
            // Compared first: a still picture then costs a read, not a copy and a draw.
            std::memcpy(pixels_.data(), source, bytes);
            pixelsChanged_ = true;
        }
    }
    TGlWindow::Invalidate();
}

void TGlMain::PostCommand(uint32_t id) {
    platform::PostCommandEvent(WindowId(), id & 0xFFFF);
}

intptr_t TGlMain::WindowProc(const platform::tMessage& message) {
    // The base class clears the invalid mark and calls OnPaint once.
    if (message.kind == platform::MessageKind::Paint)
        paintInvalidated_ = message.code == kPaintInvalidated;
    return TGlWindow::WindowProc(message);
}

void TGlMain::OnPaint() {
    const bool same = paintInvalidated_ && !pixelsChanged_ && shown_.valid && shown_ == Showing();
    paintInvalidated_ = false;
    if (!same) Draw();
}

void TGlMain::OnMouseMove(int32_t x, int32_t y, uint32_t keys) {
    CPU::tMouseEvent e{x, y, 0, keys};
    MouseMoveEvents.Fire(reinterpret_cast<intptr_t>(&e));
}

void TGlMain::OnMouseDown(int32_t x, int32_t y, uint32_t button, uint32_t keys) {
    // Moves outside the window keep coming while the left button is held.
    if (button == 0) platform::CaptureMouse(true);
    CPU::tMouseEvent e{x, y, button, keys};
    MouseDownEvents.Fire(reinterpret_cast<intptr_t>(&e));
}

void TGlMain::OnMouseUp(int32_t x, int32_t y, uint32_t button, uint32_t keys) {
    if (button == 0) platform::CaptureMouse(false);
    CPU::tMouseEvent e{x, y, button, keys};
    MouseUpEvents.Fire(reinterpret_cast<intptr_t>(&e));
}

void TGlMain::OnDoubleClick(int32_t x, int32_t y, uint32_t button, uint32_t keys) {
    CPU::tMouseEvent e{x, y, button, keys};
    DoubleClickEvents.Fire(reinterpret_cast<intptr_t>(&e));
}

bool TGlMain::OnDropFiles(const std::vector<std::u16string>& files) {
    std::vector<TString> paths;
    paths.reserve(files.size());
    for (const std::u16string& f : files)
        paths.emplace_back(f.c_str());
    CPU::tFileList list;
    list.paths = paths.data();
    list.count = static_cast<uint32_t>(paths.size());
    DropFilesEvents.Fire(reinterpret_cast<intptr_t>(&list));
    return true;
}

platform::HitRegion TGlMain::OnHitTest(int32_t x, int32_t y) {
    // A maximised window neither moves nor sizes; with the pointer hidden (no toolbar)
    // every press belongs to the machine.
    if (IsMaximised() || ToolbarImageInfo(toolbarIndex_) == nullptr)
        return platform::HitRegion::Normal;
    if (y >= 0 && y < kCaptionHeight) {
        // Left of the buttons the strip moves the window, and so do the places of the first
        // two optional buttons while they have no page; the buttons are the board's.
        const uint32_t optional = OptionalButtons(toolbarIndex_);
        switch (CaptionPartAt(x, clientWidth_)) {
        case TCaptionPart::Caption: return platform::HitRegion::Draggable;
        case TCaptionPart::Optional1:
            return optional < 1 ? platform::HitRegion::Draggable : platform::HitRegion::Normal;
        case TCaptionPart::Optional2:
            return optional < 2 ? platform::HitRegion::Draggable : platform::HitRegion::Normal;
        default: return platform::HitRegion::Normal;
        }
    }
    if (int64_t{x} >= int64_t{clientWidth_} - kSizeGripPress &&
        int64_t{y} >= int64_t{clientHeight_} - kSizeGripPress)
        return platform::HitRegion::ResizeBottomRight;
    return platform::HitRegion::Normal;
}

TGlMain::tShown TGlMain::Showing() const {
    tShown s;
    s.valid = true;
    s.toolbar = toolbarIndex_;
    s.border = borderColour_;
    s.rect = rect_;
    s.clientWidth = clientWidth_, s.clientHeight = clientHeight_;
    s.pictureWidth = pictureWidth_, s.pictureHeight = pictureHeight_;
    s.bufferWidth = bufferWidth_;
    s.offset = offset_;
    s.keepAspect = keepAspect_;
    return s;
}

void TGlMain::Draw() {
    if (!ready_ || pixels_.empty()) return;
    if (openGl_) {
        DrawGl();
    } else {
        DrawSoftware();
    }
    ++draws_;
    shown_ = Showing();
    pixelsChanged_ = false;
}

void TGlMain::DrawGl() {
    context_.MakeCurrent();
    if (drawnWidth_ != clientWidth_ || drawnHeight_ != clientHeight_) {
        // Mesa's software drivers take a window's new size only at a buffer swap, so the
        // first frame after a resize would be cut to the old size: swap once first.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        context_.SwapBuffers();
        drawnWidth_ = clientWidth_;
        drawnHeight_ = clientHeight_;
    }
    if (keepAspect_) {
        glClearColor(((borderColour_ >> 16) & 0xFF) / 255.0f,
                     ((borderColour_ >> 8) & 0xFF) / 255.0f, (borderColour_ & 0xFF) / 255.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (pictureWidth_ > 0 && pictureHeight_ > 0) {
        if (pictureWidth_ != bufferWidth_) glPixelStorei(GL_UNPACK_ROW_LENGTH, bufferWidth_);
        glRasterPos2i(rect_.left, rect_.top);
        glPixelZoom(static_cast<float>(rect_.right - rect_.left + 1) / pictureWidth_,
                    static_cast<float>(rect_.bottom - rect_.top + 1) / pictureHeight_);
        glDrawPixels(pictureWidth_, pictureHeight_, GL_BGRA, GL_UNSIGNED_BYTE,
                     pixels_.data() + offset_);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    if (sampleCount_ > 0 && multisampleFormat_ > 0) {
        // The picture copied onto itself with multisampling on: each pixel's samples are
        // written alike.
        glEnable(kMultisample);
        glPixelZoom(1.0f, 1.0f);
        glRasterPos2i(0, 0);
        glCopyPixels(0, 0, clientWidth_, clientHeight_, GL_COLOR);
        glDisable(kMultisample);
    }
    if (toolbarIndex_ >= 1 && toolbarIndex_ <= 8) {
        const tToolbarImage& image = images_[toolbarIndex_ - 1];
        if (!image.pixels.empty()) {
            glRasterPos2i(clientWidth_ - image.width, clientHeight_ - image.height);
            glPixelZoom(1.0f, 1.0f);
            glDrawPixels(image.width, image.height, GL_BGRA, GL_UNSIGNED_BYTE, image.pixels.data());
        }
    }
    context_.SwapBuffers();
}

void TGlMain::Compose(uint32_t* out, int32_t pitch) const {
    const int32_t cw = clientWidth_, ch = clientHeight_;
    if (out == nullptr || cw <= 0 || ch <= 0) return;
    auto row = [&](int32_t topDown) { return out + static_cast<size_t>(topDown) * pitch; };
    const int32_t w = rect_.right - rect_.left + 1;
    const int32_t h = rect_.bottom - rect_.top + 1;
    const bool picture = !pixels_.empty() && pictureWidth_ > 0 && pictureHeight_ > 0 && w > 0 &&
                         h > 0 && static_cast<int32_t>(columnMap_.size()) == w;
    const int32_t c0 = std::max(0, rect_.left), c1 = std::min(cw - 1, rect_.right);
    const int32_t g0 = std::max(0, rect_.top), g1 = std::min(ch - 1, rect_.bottom);
    // The margins only (the OpenGL output clears to the border colour with keep-aspect).
    if (keepAspect_) {
        for (int32_t g = 0; g < ch; ++g) {
            uint32_t* dst = row(ch - 1 - g);
            if (!picture || g < g0 || g > g1 || c0 > c1) {
                std::fill(dst, dst + cw, borderColour_);
                continue;
            }
            std::fill(dst, dst + c0, borderColour_);
            std::fill(dst + c1 + 1, dst + cw, borderColour_);
        }
    }
    if (picture && c0 <= c1) {
        int32_t lastSource = -1;
        const uint32_t* lastRow = nullptr;
        for (int32_t g = g0; g <= g1; ++g) {
            // g counts rows from the bottom, as the OpenGL output draws them.
            const int32_t j = std::min(pictureHeight_ - 1,
                                       static_cast<int32_t>((2 * (g - rect_.top) + 1) *
                                                            int64_t{pictureHeight_} / (2 * h)));
            uint32_t* dst = row(ch - 1 - g);
            if (j == lastSource) {
                // An enlarged picture repeats rows: copy the one just made.
                std::memcpy(dst + c0, lastRow + c0, static_cast<size_t>(c1 - c0 + 1) * 4);
                continue;
            }
            const uint32_t* src = pixels_.data() + offset_ + static_cast<size_t>(j) * bufferWidth_;
            const int32_t* map = columnMap_.data() - rect_.left;
            for (int32_t c = c0; c <= c1; ++c)
                dst[c] = src[map[c]];
            lastSource = j;
            lastRow = dst;
        }
    }
    if (toolbarIndex_ >= 1 && toolbarIndex_ <= 8) {
        const tToolbarImage& image = images_[toolbarIndex_ - 1];
        // A raster position outside the window draws nothing in OpenGL either.
        const int32_t x0 = cw - image.width, y0 = ch - image.height;
        if (!image.pixels.empty() && x0 >= 0 && y0 >= 0) {
            for (int32_t j = 0; j < image.height; ++j) {
                const uint32_t* src = image.pixels.data() + static_cast<size_t>(j) * image.width;
                uint32_t* dst = out + static_cast<size_t>(image.height - 1 - j) * pitch + x0;
                std::memcpy(dst, src, static_cast<size_t>(image.width) * 4);
            }
        }
    }
}

void TGlMain::DrawSoftware() {
    SDL_Window* window = Window();
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (surface == nullptr) return;
    const bool direct = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                        surface->format->Gmask == 0xFF00 && surface->format->Bmask == 0xFF;
    if (direct && surface->w == clientWidth_ && surface->h == clientHeight_) {
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        Compose(static_cast<uint32_t*>(surface->pixels), surface->pitch / 4);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
        // Another pixel format or a size not yet reported: compose, then convert.
        std::vector<uint32_t> frame(static_cast<size_t>(std::max(clientWidth_, 0)) *
                                    std::max(clientHeight_, 0));
        if (frame.empty()) return;
        Compose(frame.data(), clientWidth_);
        SDL_Surface* from =
            SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), clientWidth_, clientHeight_, 32,
                                               clientWidth_ * 4, SDL_PIXELFORMAT_RGB888);
        if (from == nullptr) return;
        SDL_BlitSurface(from, nullptr, surface, nullptr);
        SDL_FreeSurface(from);
    }
    SDL_UpdateWindowSurface(window);
}

void TGlMain::ReleaseSurfaces() {
    if (openGl_ && context_.Exists()) {
        context_.MakeCurrent();
        glFinish();
    }
    context_.Destroy();
    pixels_.clear();
    pixels_.shrink_to_fit();
    bufferWidth_ = bufferHeight_ = 0;
    frameWidth_ = frameHeight_ = 0;
    openGl_ = false;
    ready_ = false;
    offset_ = 0;
    drawnWidth_ = drawnHeight_ = 0;
    multisampleFormat_ = 0;
    shown_ = tShown();
    pixelsChanged_ = true;
}
