#pragma once

// The window and message pump of a run: the main window with SDL's event pump when
// video is on, the window without a window and the headless pump when it is off. With
// video on and no display to open windows on, the setup fails with a message that says
// how to run without video.

#include <memory>
#include <string>

#include "frontend/loop/message_pump.h"
#include "frontend/window/gl_main.h"

struct tVideoSetup {
    std::unique_ptr<TGlMain> window; // TGlMainOff without video
    std::unique_ptr<Ombrel::IMessagePump> pump;
    std::string error; // set when the setup failed
};

tVideoSetup MakeVideoSetup(bool video);
