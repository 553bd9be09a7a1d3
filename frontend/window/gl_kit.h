#pragma once

// A small kit over OpenGL 1.x: a rendering context bound to a window (TGlContext),
// cameras that set up viewport and projection, a list of renderable objects and the
// entry points of buffer objects, fetched at run time. The main window uses only the
// context's life cycle: create, make current, swap, destroy.

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class IRender {
public:
    virtual ~IRender() = default;
    virtual void Render() = 0;
};

class TGlCameraBase : public IRender {
public:
    void Render() override {}
    virtual void Apply(int32_t width, int32_t height) = 0;
};

// One unit per pixel, origin bottom-left.
class TGlCamera2D : public TGlCameraBase {
public:
    void Apply(int32_t width, int32_t height) override;

    float scale = 1.0f;
    float depth = 250.0f;
};

class TGlCamera3D : public TGlCameraBase {
public:
    void Apply(int32_t width, int32_t height) override;

    float fieldOfView = 45.0f; // degrees, vertical
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
};

// Renders its elements in order; it does not own them.
class TGlList : public IRender {
public:
    void Add(IRender* item) { items_.push_back(item); }
    void Clear() { items_.clear(); }
    size_t Size() const { return items_.size(); }
    void Render() override;

private:
    std::vector<IRender*> items_;
};

class TGlContext : public IRender {
public:
    TGlContext() = default;
    TGlContext(const TGlContext&) = delete;
    TGlContext& operator=(const TGlContext&) = delete;
    ~TGlContext() override;

    // A context on the window's drawable (the window was made with SDL_WINDOW_OPENGL).
    bool Create(SDL_Window* window);
    // Sets the kit's own drawable attributes (24 colour bits, 16 depth bits, double
    // buffered), which apply to windows made afterwards, then Create.
    bool CreateOnWindow(SDL_Window* window);
    bool IsCurrent() const;
    // False without doing anything when it is current already.
    bool MakeCurrent();
    void ReleaseCurrent();
    void Destroy();
    void SwapBuffers();
    bool Exists() const { return context_ != nullptr; }

    void Render() override;
    void Resize(int32_t width, int32_t height);
    TGlList& Scene() { return scene_; }
    void SetCamera(TGlCameraBase* camera) { camera_ = camera ? camera : &ownCamera_; }

    // Fills the process-wide buffer-object entry points; a missing one stays null.
    static void LoadBufferProcs();

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    TGlList scene_;
    TGlCamera3D ownCamera_;
    TGlCameraBase* camera_ = &ownCamera_;
};

// The buffer-object entry points (null until LoadBufferProcs found them). Callers test
// an entry point before calling it.
struct tGlBufferProcs {
    void(APIENTRY* deleteBuffers)(int32_t count, const uint32_t* names) = nullptr;
    uint8_t(APIENTRY* unmapBuffer)(uint32_t target) = nullptr;
    void*(APIENTRY* mapBuffer)(uint32_t target, uint32_t access) = nullptr;
    void(APIENTRY* bufferData)(uint32_t target, ptrdiff_t size, const void* data,
                               uint32_t usage) = nullptr;
    void(APIENTRY* bindBuffer)(uint32_t target, uint32_t name) = nullptr;
    void(APIENTRY* genBuffers)(int32_t count, uint32_t* names) = nullptr;
};
tGlBufferProcs& GlBufferProcs();
