#include "tests/frontend/xvfb_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace xvfb_test {

std::vector<uint32_t> ReadWindow(const std::string& display, const std::string& window, int* width,
                                 int* height) {
    std::vector<uint32_t> out;
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return out;
    const ::Window w = ::Window(std::strtoul(window.c_str(), nullptr, 10));
    XWindowAttributes a{};
    if (w != 0 && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        if (XImage* image =
                XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
            *width = a.width, *height = a.height;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                    out.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(d);
    return out;
}

} // namespace xvfb_test
