#pragma once

// How the desktop learns of the thumbnailer: there is no registry, so registering writes
// a freedesktop thumbnailer entry (which program draws which MIME type) and a MIME
// package (which files are snapshots: "*.s64", or "[CS]" at their start), per user, under
// the data folder, and updates the MIME database there.

#include "thumbnails/com.h"

#include <string>

// Relative to the data folder.
inline constexpr char kThumbnailerEntryPath[] = "thumbnailers/ombrel-s64.thumbnailer";
inline constexpr char kMimePackagePath[] = "mime/packages/ombrel-s64.xml";
inline constexpr char kSnapshotMimeType[] = "application/x-ombrel-snapshot";

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; empty when neither is known.
std::string DesktopDataHome();

// The two files' texts for the thumbnailer program at `program` (an absolute path).
std::string ThumbnailerEntryText(const std::string& program);
std::string MimePackageText();

// Writes both files under `dataHome` (creating the folders), each to a temporary file
// renamed into place, then runs update-mime-database on the MIME folder when it is
// installed. A failure half-way puts back what was there before and removes what was
// written. E_INVALIDARG for a program path that is not absolute UTF-8.
HRESULT RegisterThumbnailer(const std::string& dataHome, const std::string& program);

// Removes the thumbnailer entry when it names `program`, and the MIME package with it
// when that is Ombrel's (left alone while another program's entry stands under our
// file name). Other programs' files are never touched. Always S_OK.
HRESULT UnregisterThumbnailer(const std::string& dataHome, const std::string& program);
