#pragma once

// Fixtures of the thumbnailer tests: snapshot heads around pictures from the project's
// PNG encoder, thumbnail objects fed from memory, and a scratch folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/buffer.h"
#include "base/png.h"
#include "thumbnails/extract_image.h"
#include "thumbnails/module.h"
#include "thumbnails/stream.h"

namespace thumbnail_test {

using tBytes = std::vector<uint8_t>;

inline const uint32_t* Colours() {
    return CExtractImageOmbrel::kColours;
}

// A PNG of width x height palette indexes given top row first, as the emulator writes
// its pictures.
inline tBytes Picture(int width, int height, const tBytes& indexes) {
    TBuffer png;
    EXPECT_TRUE(SavePng(png, width, height, indexes.data(), 8, Colours(), 16, 0, 0));
    return tBytes(png.ConstData(), png.ConstData() + png.Size());
}

// A picture of `width` x `height` whose index is f(x, y), y from the top.
template <class F> tBytes PictureOf(int width, int height, F f) {
    tBytes indexes(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indexes[size_t(y) * width + x] = uint8_t(f(x, y));
    return Picture(width, height, indexes);
}

struct tHead {
    uint32_t version = 6;
    uint8_t constant = 2;
    int64_t length = -1; // -1: the picture's own length
};

// An 11-byte snapshot head, the picture, and a few bytes standing for the machine state.
inline tBytes Snapshot(const tBytes& picture, tHead head = {}) {
    const uint32_t n = head.length < 0 ? uint32_t(picture.size()) : uint32_t(head.length);
    tBytes out = {'[', 'C', 'S', ']'};
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(head.version >> (8 * i)));
    out.push_back(head.constant);
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(n >> 8));
    out.insert(out.end(), picture.begin(), picture.end());
    const tBytes state = {0x20, 0x61, 0xA5, 0x3F};
    out.insert(out.end(), state.begin(), state.end());
    return out;
}

// One thumbnail object, released when the holder goes.
class TThumbnail {
public:
    TThumbnail() {
        EXPECT_EQ(CreateExtractImageInstance(IID_IExtractImage, reinterpret_cast<void**>(&image_)),
                  S_OK);
    }
    ~TThumbnail() {
        if (image_) image_->Release();
    }
    TThumbnail(const TThumbnail&) = delete;
    TThumbnail& operator=(const TThumbnail&) = delete;

    IExtractImage* Image() { return image_; }
    CExtractImageOmbrel* Object() { return static_cast<CExtractImageOmbrel*>(image_); }
    template <class I> I* As(const IID& iid) {
        I* face = nullptr;
        EXPECT_EQ(image_->QueryInterface(iid, reinterpret_cast<void**>(&face)), S_OK);
        return face;
    }

    // Initialises the object from a memory stream of `bytes`.
    HRESULT Load(const tBytes& bytes) {
        IStream* stream = nullptr;
        EXPECT_EQ(CreateMemoryStream(TBuffer(bytes.data(), uint32_t(bytes.size())), &stream), S_OK);
        auto* init = As<IInitializeWithStream>(IID_IInitializeWithStream);
        const HRESULT hr = init->Initialize(stream, 0);
        init->Release();
        stream->Release();
        return hr;
    }

    // Renders at cx x cy through the extract-image road; the bitmap, or null.
    std::unique_ptr<TBitmap> Render(int32_t cx, int32_t cy) {
        const tSize size{cx, cy};
        uint32_t flags = 0;
        if (image_->GetLocation(nullptr, 0, nullptr, &size, 32, &flags) != S_OK) return nullptr;
        HBITMAP bitmap = nullptr;
        EXPECT_EQ(image_->Extract(&bitmap), S_OK);
        return std::unique_ptr<TBitmap>(bitmap);
    }

private:
    IExtractImage* image_ = nullptr;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TScratchFolder {
public:
    TScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ombrel-thumbs-XXXXXX");
        if (mkdtemp(pattern.data())) path_ = pattern;
        EXPECT_FALSE(path_.empty());
    }
    ~TScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const tBytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline tBytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return tBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct tRun {
    int status = -1; // the exit code, or -1 when the program did not exit by itself
    std::string errors;
};

// Runs a program with an argument list (no shell) and the given extra environment
// entries ("NAME=value"); stdout is dropped, stderr is kept.
inline tRun RunProgram(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {}) {
    tRun run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        for (const std::string& entry : environment)
            putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    char chunk[4096];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        run.errors.append(chunk, size_t(n));
    close(pipeEnds[0]);
    int raw = 0;
    if (pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    return run;
}

} // namespace thumbnail_test
