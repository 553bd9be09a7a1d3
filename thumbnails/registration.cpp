#include "thumbnails/registration.h"

#include "base/text_conversion.h"
#include "platform/file.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr char kMimeFolder[] = "mime";
constexpr char kMimeUpdater[] = "update-mime-database";

// Desktop entry values of type string: a backslash and the control characters are
// written as escapes.
std::string EscapeString(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// One argument of an Exec line: in double quotes, with the four characters that keep a
// meaning inside them escaped, and "%" doubled so that it is no field code. The string
// escapes are applied to the whole line afterwards, as the format reads them first.
std::string QuoteArgument(const std::string& argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

std::string TryExecLine(const std::string& program) {
    return "TryExec=" + EscapeString(program);
}

std::string Join(const std::string& folder, const char* name) {
    return folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

// The whole of a regular file; none for a missing file, anything else, or a file far
// larger than any entry.
std::optional<std::string> ReadText(const std::string& path) {
    constexpr int64_t kLargestEntry = 1 << 20;
    const std::u16string wide = platform::FromUtf8(path.c_str());
    const int64_t size = platform::FileSize(wide.c_str());
    if (size < 0 || size > kLargestEntry) return std::nullopt;
    const int fd = platform::OpenFile(wide.c_str(), platform::kOpenRead);
    if (fd < 0) return std::nullopt;
    std::string text(static_cast<size_t>(size), '\0');
    const int64_t got = platform::ReadFile(fd, text.data(), text.size());
    platform::CloseFile(fd);
    if (got < 0) return std::nullopt;
    text.resize(static_cast<size_t>(got));
    return text;
}

bool WriteText(const std::string& path, const std::string& text) {
    return platform::WriteFileReplacing(platform::FromUtf8(path.c_str()).c_str(), text.data(),
                                        text.size());
}

// What a registration changed, so that a failure can take it back: the files it wrote
// with what they held before, and the folders it made.
struct tUndo {
    struct tFile {
        std::string path;
        std::optional<std::string> before;
    };
    std::vector<tFile> files;
    std::vector<std::string> folders;

    void Rollback() {
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            if (it->before)
                WriteText(it->path, *it->before);
            else
                ::unlink(it->path.c_str());
        }
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            ::rmdir(it->c_str());
    }
};

// Makes the folder and the missing ones above it; 0 or the system's error number.
int MakeFolders(const std::string& folder, tUndo& undo) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0)
        if (const int error = MakeFolders(folder.substr(0, slash), undo)) return error;
    if (::mkdir(folder.c_str(), 0777) != 0) return errno == EEXIST ? 0 : errno;
    undo.folders.push_back(folder);
    return 0;
}

// Writes one entry file (the registry's key and value in Ombrel's form): its folder is
// made, the text goes to a temporary file that replaces the old one.
HRESULT WriteRegistryEntry(const std::string& path, const std::string& text, tUndo& undo) {
    if (const int error = MakeFolders(FolderOf(path), undo)) return HResultFromErrno(error);
    std::optional<std::string> before = ReadText(path);
    errno = 0;
    if (!WriteText(path, text)) return errno ? HResultFromErrno(errno) : E_FAIL;
    undo.files.push_back({path, std::move(before)});
    return S_OK;
}

// Removes one entry file when `ours` says it is Ombrel's; true when it was removed.
bool DeleteRegistryKeyTree(const std::string& path,
                           bool (*ours)(const std::string& text, const std::string& program),
                           const std::string& program) {
    const std::optional<std::string> text = ReadText(path);
    if (!text || !ours(*text, program)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool NamesProgram(const std::string& text, const std::string& program) {
    const std::string line = TryExecLine(program);
    size_t at = 0;
    while ((at = text.find(line, at)) != std::string::npos) {
        const bool lineStart = at == 0 || text[at - 1] == '\n';
        const size_t end = at + line.size();
        if (lineStart && (end == text.size() || text[end] == '\n')) return true;
        at = end;
    }
    return false;
}

bool IsOurMimePackage(const std::string& text, const std::string&) {
    return text == MimePackageText();
}

// The updater's path on PATH, or empty when it is not installed.
std::string FindOnPath(const char* tool) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty()) {
            const std::string candidate = Join(folder, tool);
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Rebuilds the MIME database of the folder, started with an argument list (no shell).
// True when the updater is not installed or finished without an error.
bool UpdateMimeDatabase(const std::string& mimeFolder) {
    const std::string updater = FindOnPath(kMimeUpdater);
    if (updater.empty()) return true;
    std::vector<char*> argv = {const_cast<char*>(updater.c_str()),
                               const_cast<char*>(mimeFolder.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, updater.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::string DesktopDataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // The base-directory rules ignore a relative path here.
    if (data && data[0] == '/') return data;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share";
    return "";
}

std::string ThumbnailerEntryText(const std::string& program) {
    return "# Ombrel Emulator Thumbnails\n"
           "[Thumbnailer Entry]\n" +
           TryExecLine(program) + "\n" + "Exec=" + EscapeString(QuoteArgument(program)) +
           " -s %s %i %o\n" + "MimeType=" + kSnapshotMimeType + ";\n";
}

std::string MimePackageText() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info "
                       "xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"") +
           kSnapshotMimeType +
           "\">\n"
           "    <comment>Ombrel snapshot</comment>\n"
           "    <magic priority=\"50\">\n"
           "      <match type=\"string\" value=\"[CS]\" offset=\"0\"/>\n"
           "    </magic>\n"
           "    <glob pattern=\"*.s64\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

HRESULT RegisterThumbnailer(const std::string& dataHome, const std::string& program) {
    if (dataHome.empty() || dataHome[0] != '/') return E_INVALIDARG;
    if (program.empty() || program[0] != '/' || !IsValidUtf8(program.data(), program.size()))
        return E_INVALIDARG;
    tUndo undo;
    HRESULT hr = WriteRegistryEntry(Join(dataHome, kThumbnailerEntryPath),
                                    ThumbnailerEntryText(program), undo);
    if (Succeeded(hr))
        hr = WriteRegistryEntry(Join(dataHome, kMimePackagePath), MimePackageText(), undo);
    if (Succeeded(hr) && !UpdateMimeDatabase(Join(dataHome, kMimeFolder))) hr = E_FAIL;
    if (Failed(hr)) undo.Rollback();
    return hr;
}

HRESULT UnregisterThumbnailer(const std::string& dataHome, const std::string& program) {
    if (dataHome.empty()) return S_OK;
    const std::string entry = Join(dataHome, kThumbnailerEntryPath);
    struct stat st {};
    const bool entryPresent = ::stat(entry.c_str(), &st) == 0;
    const bool entryRemoved = DeleteRegistryKeyTree(entry, NamesProgram, program);
    // The MIME package goes with our entry, or alone when no entry stands under our name.
    if ((entryRemoved || !entryPresent) &&
        DeleteRegistryKeyTree(Join(dataHome, kMimePackagePath), IsOurMimePackage, program))
        UpdateMimeDatabase(Join(dataHome, kMimeFolder));
    return S_OK;
}
