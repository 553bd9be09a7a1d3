#include "frontend/window/gl_kit.h"

#include <GL/gl.h>

#include <cmath>
#include <type_traits>

void TGlCamera2D::Apply(int32_t width, int32_t height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void TGlCamera3D::Apply(int32_t width, int32_t height) {
    if (height == 0) height = 1;
    glViewport(0, 0, width, height);
    const double aspect = static_cast<double>(width) / height;
    const double h = std::tan(fieldOfView / 360.0 * M_PI) * nearPlane;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-aspect * h, aspect * h, -h, h, nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void TGlList::Render() {
    for (IRender* item : items_)
        item->Render();
}

TGlContext::~TGlContext() {
    Destroy();
}

bool TGlContext::Create(SDL_Window* window) {
    Destroy();
    if (window == nullptr) return false;
    context_ = SDL_GL_CreateContext(window);
    if (context_ == nullptr) return false;
    window_ = window;
    return true;
}

bool TGlContext::CreateOnWindow(SDL_Window* window) {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    return Create(window);
}

bool TGlContext::IsCurrent() const {
    return context_ != nullptr && SDL_GL_GetCurrentContext() == context_;
}

bool TGlContext::MakeCurrent() {
    if (IsCurrent() || context_ == nullptr) return false;
    return SDL_GL_MakeCurrent(window_, context_) == 0;
}

void TGlContext::ReleaseCurrent() {
    if (IsCurrent()) SDL_GL_MakeCurrent(window_, nullptr);
}

void TGlContext::Destroy() {
    ReleaseCurrent();
    if (context_) SDL_GL_DeleteContext(context_);
    context_ = nullptr;
    window_ = nullptr;
}

void TGlContext::SwapBuffers() {
    if (window_) SDL_GL_SwapWindow(window_);
}

void TGlContext::Render() {
    MakeCurrent();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glPushMatrix();
    scene_.Render();
    glPopMatrix();
}

void TGlContext::Resize(int32_t width, int32_t height) {
    MakeCurrent();
    camera_->Apply(width, height);
}

tGlBufferProcs& GlBufferProcs() {
    static tGlBufferProcs procs;
    return procs;
}

void TGlContext::LoadBufferProcs() {
    tGlBufferProcs& p = GlBufferProcs();
    auto load = [](auto& slot, const char* name) {
        slot =
            reinterpret_cast<std::remove_reference_t<decltype(slot)>>(SDL_GL_GetProcAddress(name));
    };
    load(p.deleteBuffers, "glDeleteBuffers");
    load(p.unmapBuffer, "glUnmapBuffer");
    load(p.mapBuffer, "glMapBuffer");
    load(p.bufferData, "glBufferDataARB");
    load(p.bindBuffer, "glBindBufferARB");
    load(p.genBuffers, "glGenBuffers");
}
