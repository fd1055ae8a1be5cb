// Where the program reads its shipped files, keeps its settings and writes what it makes.
// A portable copy (the executables' own folder holds gamedb.txt, is writable, and holds
// tolvar.ini or the user has none) keeps everything in that folder as it always did. An
// installed copy, or one whose folder cannot be written, keeps tolvar.ini in
// $XDG_CONFIG_HOME/tolvar and what it writes in $XDG_DATA_HOME/tolvar.
// The runtime folder (the single-instance lock and socket) is $XDG_RUNTIME_DIR, else a
// private folder of the user's in the temporary folder.
// Thread contract: SetActiveFolders once at start, before any other thread reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvar {

struct UserFolders {
    std::string program;   // the shipped files: gamedb.txt, roms/, lists/, tm1.lst, theme/
    std::string settings;  // holds tolvar.ini; relative folders in it resolve here
    std::string data;      // library/, the WAV folder, the user's lists/, tm1.lst and theme/
    bool portable = true;
};

// The XDG base folders, already defaulted from HOME; each ends in "/" (empty when unknown).
struct BaseFolders {
    std::string config;
    std::string data;
};
BaseFolders BaseFoldersFrom(const char* home, const char* configHome, const char* dataHome);
BaseFolders EnvironmentBaseFolders();

// The installed program folder, relative to the executables' folder.
inline constexpr std::string_view kInstalledProgramFolder = TOLVAR_INSTALLED_PROGRAM_FOLDER;

// The program folder for executables in exeDir (ending in "/"): exeDir itself when it holds
// gamedb.txt, else exeDir + relative when that holds it, else exeDir. `installed` tells
// whether the second was taken.
std::string ProgramFolderFor(const std::string& exeDir, bool* installed = nullptr,
                             std::string_view relative = kInstalledProgramFolder);

// The rule above. Ends every folder in "/"; creates nothing.
UserFolders ChooseFolders(const std::string& programDir, bool installed, const BaseFolders& base);

// Makes the settings and data folders of a user-mode choice. Returns an error text or "".
std::string MakeUserFolders(const UserFolders& folders);

// The whole choice for executables in exeDir, made active. The engine and the import find
// the game database and the library through $TOLVAR_GAMEDB and $TOLVAR_LIBRARY, so those
// are set to the chosen places unless the caller set them already.
UserFolders StartFolders(const std::string& exeDir);

// The folder for files that live as long as the user's session: $XDG_RUNTIME_DIR when it
// is set, else PrivateFolderIn($TMPDIR or /tmp). Ends in "/"; "" with the reason in `why`
// when no safe folder can be had.
std::string RuntimeFolder(std::string& why);

// `parent`/tolvar-UID, made with mode 0700 when missing. The temporary folder is shared
// by every user, so a folder found there counts only when it is a real folder (no link),
// owned by this user and closed to everyone else; else "" and the reason in `why`.
std::string PrivateFolderIn(const std::string& parent, std::string& why);

// The folders of this run; until set, a portable choice of "" (the current folder).
void SetActiveFolders(UserFolders folders);
const UserFolders& ActiveFolders();

// The ROM and WAV folders a fresh settings file starts with (and the Options dialog's
// Default button restores): relative ones beside a portable copy's settings; for an
// installed copy, the shipped sets and the user's data folder.
std::string DefaultRomFolder();
std::string DefaultWavFolder();

// The folders to look in for a list, tm1.lst or theme that the user may have added, the
// user's first: the active data folder, then `base`, then the active program folder;
// each ends in "/" and is named once.
std::vector<std::string> ReadFolders(const std::string& base);

}  // namespace tolvar
