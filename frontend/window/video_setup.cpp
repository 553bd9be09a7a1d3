#include "frontend/window/video_setup.h"

#include "frontend/window/window_pump.h"
#include "platform/sdl/window.h"

tVideoSetup MakeVideoSetup(bool video) {
    tVideoSetup setup;
    if (!video) {
        setup.window = std::make_unique<TGlMainOff>();
        setup.pump = std::make_unique<Ombrel::THeadlessPump>();
        return setup;
    }
    std::string reason;
    if (!platform::StartVideo(&reason)) {
        setup.error = "Ombrel: no display to open the window on (" + reason +
                      "); use -nv or --no-output to run without video";
        return setup;
    }
    setup.window = std::make_unique<TGlMain>();
    setup.pump = std::make_unique<TWindowPump>();
    return setup;
}
