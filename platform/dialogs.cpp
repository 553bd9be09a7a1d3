#include "platform/dialogs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"

namespace platform {

namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The patterns of a filter, without blanks around them.
std::vector<std::string> SplitPatterns(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        size_t a = start, b = end;
        while (a < b && text[a] == ' ')
            ++a;
        while (b > a && text[b - 1] == ' ')
            --b;
        if (b > a) out.push_back(text.substr(a, b - a));
        start = end + 1;
    }
    return out;
}

// GTK matches patterns with case; the names the emulator opens do not care ("GAME.D64"
// is a disk image too), so every letter becomes a class of both cases.
std::string CaseBlind(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        if (!IsLetter(c)) {
            out += c;
            continue;
        }
        const char lower = char(c | 0x20), upper = char(c & ~0x20);
        out += '[';
        out += lower;
        out += upper;
        out += ']';
    }
    return out;
}

std::string Joined(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

std::vector<std::string> ZenityArguments(const tFileDialog& d) {
    std::vector<std::string> args = {"--file-selection", "--title=" + d.title};
    if (d.mode == FileDialogMode::OpenMultiple) {
        args.push_back("--multiple");
        args.push_back("--separator=\n");
    }
    if (d.mode == FileDialogMode::Save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
        if (!d.proposedName.empty()) args.push_back("--filename=" + d.proposedName);
    }
    std::vector<std::string> patterns = SplitPatterns(d.filter.patterns);
    if (!patterns.empty()) {
        for (std::string& p : patterns)
            p = CaseBlind(p);
        args.push_back("--file-filter=" + d.filter.description + " | " + Joined(patterns, ' '));
    }
    return args;
}

std::vector<std::string> KdialogArguments(const tFileDialog& d) {
    std::vector<std::string> args = {"--title=" + d.title};
    if (d.mode == FileDialogMode::OpenMultiple) {
        args.push_back("--multiple");
        args.push_back("--separate-output");
    }
    args.push_back(d.mode == FileDialogMode::Save ? "--getsavefilename" : "--getopenfilename");
    // Everything after "--" is a plain argument, also a name that starts with "-".
    args.push_back("--");
    const bool proposed = d.mode == FileDialogMode::Save && !d.proposedName.empty();
    args.push_back(proposed ? d.proposedName : ".");
    const std::vector<std::string> patterns = SplitPatterns(d.filter.patterns);
    // KDE's filter form: the patterns, a bar, the name.
    if (!patterns.empty()) args.push_back(Joined(patterns, ' ') + "|" + d.filter.description);
    return args;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A chosen name to write: absolute, in an existing folder, not itself a folder.
bool IsSaveTarget(const std::u16string& path) {
    if (path.size() < 2 || path[0] != u'/' || path.back() == u'/') return false;
    const std::string utf8 = ToUtf8(path.c_str());
    if (IsFolder(utf8)) return false;
    const size_t slash = utf8.rfind('/');
    return IsFolder(slash == 0 ? "/" : utf8.substr(0, slash));
}

} // namespace

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

DialogProgram FindDialogProgram(std::string* path) {
    static constexpr struct {
        const char* name;
        DialogProgram program;
    } kPrograms[] = {{"zenity", DialogProgram::Zenity}, {"kdialog", DialogProgram::Kdialog}};
    for (const auto& p : kPrograms) {
        std::string found = FindOnPath(p.name);
        if (found.empty()) continue;
        if (path) *path = std::move(found);
        return p.program;
    }
    if (path) path->clear();
    return DialogProgram::None;
}

std::vector<std::string> FileDialogArguments(DialogProgram program, const tFileDialog& dialog) {
    switch (program) {
    case DialogProgram::Zenity: return ZenityArguments(dialog);
    case DialogProgram::Kdialog: return KdialogArguments(dialog);
    case DialogProgram::None: break;
    }
    return {};
}

std::vector<std::u16string> ParseDialogAnswer(FileDialogMode mode, std::string_view output) {
    // Both programs end their answer with one line break.
    if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
    if (output.empty() || output.find('\0') != std::string_view::npos) return {};
    std::vector<std::u16string> paths;
    if (mode == FileDialogMode::Save) {
        std::u16string path = FromUtf8(output.data(), output.size());
        if (IsSaveTarget(path)) paths.push_back(std::move(path));
        return paths;
    }
    // One file: the whole answer is its name, line breaks and all.
    if (mode == FileDialogMode::Open) {
        std::u16string path = FromUtf8(output.data(), output.size());
        if (FileSize(path.c_str()) < 0) return {};
        paths.push_back(std::move(path));
        return paths;
    }
    size_t start = 0;
    while (start <= output.size()) {
        const size_t end = std::min(output.find('\n', start), output.size());
        std::u16string path = FromUtf8(output.data() + start, end - start);
        if (FileSize(path.c_str()) < 0) return {};
        paths.push_back(std::move(path));
        start = end + 1;
    }
    return paths;
}

std::vector<std::u16string> RunFileDialog(const tFileDialog& dialog) {
    if (!HasDisplay()) return {};
    std::string path;
    const DialogProgram program = FindDialogProgram(&path);
    if (program == DialogProgram::None) {
        static bool told = false;
        if (!told)
            std::fprintf(stderr, "Ombrel: no file dialog can be shown: install zenity or "
                                 "kdialog\n");
        told = true;
        return {};
    }
    const tProgramRun run =
        RunProgram(path, FileDialogArguments(program, dialog), kMaxDialogOutput);
    if (!run.started || run.exitCode != 0 || run.truncated) return {};
    return ParseDialogAnswer(dialog.mode, run.output);
}

namespace {

constexpr std::string_view kCancelLabel = "Cancel";

} // namespace

std::vector<std::string> QuestionArguments(DialogProgram program, const tQuestion& question) {
    const bool ask = question.buttons != MessageButtons::Ok;
    switch (program) {
    case DialogProgram::Zenity: {
        // Plain text, and the box's own button names: zenity's question has two buttons,
        // a third comes as an extra button that prints its label.
        std::vector<std::string> args = {ask ? "--question"
                                             : (question.warning ? "--warning" : "--info"),
                                         "--no-markup",
                                         "--title",
                                         question.title,
                                         "--text",
                                         question.text};
        if (ask) {
            args.insert(args.end(), {"--ok-label", "Yes", "--cancel-label", "No"});
            if (question.buttons == MessageButtons::YesNoCancel)
                args.insert(args.end(), {"--extra-button", std::string(kCancelLabel)});
        }
        return args;
    }
    case DialogProgram::Kdialog: {
        static constexpr const char* kKinds[][2] = {// {information, warning} by MessageButtons
                                                    {"--msgbox", "--sorry"},
                                                    {"--yesno", "--warningyesno"},
                                                    {"--yesnocancel", "--warningyesnocancel"}};
        return {"--title", question.title,
                kKinds[size_t(question.buttons)][question.warning ? 1 : 0], question.text};
    }
    case DialogProgram::None: break;
    }
    return {};
}

bool ParseQuestionAnswer(DialogProgram program, const tQuestion& question, int exitCode,
                         std::string_view output, MessageAnswer* answer) {
    if (question.buttons == MessageButtons::Ok) {
        if (exitCode != 0 && exitCode != 1) return false;
        *answer = MessageAnswer::Ok;
        return true;
    }
    const bool cancel = question.buttons == MessageButtons::YesNoCancel;
    if (exitCode == 0) {
        *answer = MessageAnswer::Yes;
        return true;
    }
    if (program == DialogProgram::Zenity && exitCode == 1) {
        // No, the extra button (its label on a line), or the box closed (like Escape:
        // the last button).
        if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
        *answer = cancel && output == kCancelLabel ? MessageAnswer::Cancel : MessageAnswer::No;
        return true;
    }
    if (program == DialogProgram::Kdialog && (exitCode == 1 || (cancel && exitCode == 2))) {
        *answer = exitCode == 1 ? MessageAnswer::No : MessageAnswer::Cancel;
        return true;
    }
    return false;
}

bool RunQuestionDialog(const tQuestion& question, MessageAnswer* answer) {
    if (!HasDisplay()) return false;
    std::string path;
    const DialogProgram program = FindDialogProgram(&path);
    if (program == DialogProgram::None) return false;
    const tProgramRun run =
        RunProgram(path, QuestionArguments(program, question), kMaxDialogOutput);
    if (!run.started || run.truncated) return false;
    return ParseQuestionAnswer(program, question, run.exitCode, run.output, answer);
}

} // namespace platform
