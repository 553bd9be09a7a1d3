#pragma once

// File dialogs: the desktop's own, shown by zenity or else kdialog from $PATH, started
// with an argument list (never through a shell). Without a display, or with neither
// program installed, a dialog is cancelled at once; nothing waits.
//
// What a dialog prints is checked before anyone uses it: every path an open dialog
// gives must name an existing regular file, and a saved name must lie in an existing
// folder; otherwise the choice counts as cancelled. A name holding a line break could
// otherwise be split into the names of other files.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class FileDialogMode { Open, OpenMultiple, Save };
enum class DialogProgram { None, Zenity, Kdialog };

// A file type: the name the dialog shows and its name patterns, ';'-separated
// ("*.d64;*.g64").
struct tFileFilter {
    std::string description;
    std::string patterns;
};

struct tFileDialog {
    FileDialogMode mode = FileDialogMode::Open;
    std::string title; // UTF-8, as every text below
    tFileFilter filter;
    // Save: the name offered (a bare name or a path); empty offers none.
    std::string proposedName;
};

// What a dialog program writes at most; a longer answer is no answer.
constexpr size_t kMaxDialogOutput = 1 << 20;

// Whether there is a desktop to show a dialog on ($DISPLAY or $WAYLAND_DISPLAY).
bool HasDisplay();

// The program the dialogs use now: zenity, else kdialog; None without either.
DialogProgram FindDialogProgram(std::string* path);

// The arguments after the program's name.
std::vector<std::string> FileDialogArguments(DialogProgram program, const tFileDialog& dialog);

// The chosen paths from what the program printed after it ended with exit code 0; empty
// when the answer is not a usable choice.
std::vector<std::u16string> ParseDialogAnswer(FileDialogMode mode, std::string_view output);

// Shows the dialog and waits for it: the chosen paths (one, or for OpenMultiple one or
// more), none when it was cancelled or could not be shown.
std::vector<std::u16string> RunFileDialog(const tFileDialog& dialog);

// Questions: asked by zenity or kdialog too when the window system's own message box
// cannot be shown (SDL draws its box with the X server's core fonts, which a desktop may
// lack). An answer nobody could give must not pass for "No".
enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel };

struct tQuestion {
    std::string title; // UTF-8
    std::string text;
    bool warning = false;
    MessageButtons buttons = MessageButtons::Ok;
};

std::vector<std::string> QuestionArguments(DialogProgram program, const tQuestion& question);

// The answer from the program's exit code and output; false when it gave none (it could
// not start, or ended some other way).
bool ParseQuestionAnswer(DialogProgram program, const tQuestion& question, int exitCode,
                         std::string_view output, MessageAnswer* answer);

// Asks and waits; false when no program could ask (no display, neither installed).
bool RunQuestionDialog(const tQuestion& question, MessageAnswer* answer);

} // namespace platform
