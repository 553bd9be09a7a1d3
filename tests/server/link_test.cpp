// Ombrel-Server runs on machines without a display: neither it nor any library it loads
// may pull in SDL2 or X11 (they belong to the emulator's window and sound layer).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What the dynamic loader resolves for the program, one library a line.
std::string LoadedLibraries(const char* program) {
    std::string command = std::string("ldd '") + program + "' 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char chunk[512];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    pclose(pipe);
    return out;
}

TEST(ServerLinks, LoadsNeitherSdlNorX11) {
    const std::string libraries = LoadedLibraries(OMBREL_SERVER_BINARY);
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    for (const char* name : {"libSDL2", "libX11", "libxcb", "libGL", "libwayland"})
        EXPECT_EQ(libraries.find(name), std::string::npos) << name << " in\n" << libraries;
}

} // namespace
