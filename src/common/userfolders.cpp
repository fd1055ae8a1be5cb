#include "common/userfolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tolvar {

namespace {

std::string slashed(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// XDG asks for absolute paths; a relative one is ignored as unset.
std::string xdgOr(const char* value, const char* home, const char* fallback) {
    if (value && value[0] == '/') return slashed(value);
    if (home && home[0] == '/') return slashed(slashed(home) + fallback);
    return {};
}

UserFolders& active() {
    static UserFolders folders;
    return folders;
}

}  // namespace

BaseFolders BaseFoldersFrom(const char* home, const char* configHome, const char* dataHome) {
    return {xdgOr(configHome, home, ".config"), xdgOr(dataHome, home, ".local/share")};
}

BaseFolders EnvironmentBaseFolders() {
    return BaseFoldersFrom(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"), std::getenv("XDG_DATA_HOME"));
}

std::string ProgramFolderFor(const std::string& exeDir, bool* installed, std::string_view relative) {
    const std::string own = slashed(exeDir);
    if (installed) *installed = false;
    if (isRegularFile(own + "gamedb.txt") || relative.empty()) return own;
    std::error_code ec;
    const std::filesystem::path shared =
        std::filesystem::weakly_canonical(std::filesystem::path(own) / std::string(relative), ec);
    if (ec || !isRegularFile((shared / "gamedb.txt").string())) return own;
    if (installed) *installed = true;
    return slashed(shared.string());
}

UserFolders ChooseFolders(const std::string& programDir, bool installed, const BaseFolders& base) {
    UserFolders f;
    f.program = slashed(programDir);
    const std::string userSettings = base.config.empty() ? std::string() : base.config + "tolvar/";
    const std::string userData = base.data.empty() ? std::string() : base.data + "tolvar/";
    const bool writable = access(f.program.c_str(), W_OK) == 0;
    const bool ownIni = isRegularFile(f.program + "tolvar.ini");
    const bool userIni = !userSettings.empty() && isRegularFile(userSettings + "tolvar.ini");
    // Without a home there is nowhere else to go: the program folder serves as before.
    f.portable = userSettings.empty() || userData.empty() || (!installed && writable && (ownIni || !userIni));
    f.settings = f.portable ? f.program : userSettings;
    f.data = f.portable ? f.program : userData;
    return f;
}

std::string MakeUserFolders(const UserFolders& folders) {
    if (folders.portable) return {};
    for (const std::string& dir : {folders.settings, folders.data}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return "cannot make the folder \"" + dir + "\": " + ec.message();
    }
    return {};
}

UserFolders StartFolders(const std::string& exeDir) {
    bool installed = false;
    const std::string program = ProgramFolderFor(exeDir, &installed);
    UserFolders f = ChooseFolders(program, installed, EnvironmentBaseFolders());
    // The engine looks beside its executable unless told; the settings folder holds none.
    if (installed || !f.portable) setenv("TOLVAR_GAMEDB", (f.program + "gamedb.txt").c_str(), 0);
    if (!f.portable) setenv("TOLVAR_LIBRARY", (f.data + "library").c_str(), 0);
    SetActiveFolders(f);
    return f;
}

std::string RuntimeFolder(std::string& why) {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return slashed(run);
    const char* tmp = std::getenv("TMPDIR");
    return PrivateFolderIn(tmp && *tmp ? tmp : "/tmp", why);
}

std::string PrivateFolderIn(const std::string& parent, std::string& why) {
    const std::string dir = slashed(parent) + "tolvar-" + std::to_string(geteuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot make the folder \"" + dir + "\": " + std::strerror(errno);
        return {};
    }
    // Whatever is there now may have been put there by another user before us.
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        why = "cannot read the folder \"" + dir + "\": " + std::strerror(errno);
        return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        why = "\"" + dir + "\" is not a private folder of this user";
        return {};
    }
    return dir + "/";
}

void SetActiveFolders(UserFolders folders) { active() = std::move(folders); }

const UserFolders& ActiveFolders() { return active(); }

std::vector<std::string> ReadFolders(const std::string& base) {
    std::vector<std::string> out;
    auto add = [&](const std::string& dir) {
        const std::string d = slashed(dir);
        for (const std::string& seen : out)
            if (seen == d) return;
        out.push_back(d);
    };
    const UserFolders& f = active();
    if (!f.portable) add(f.data);
    add(base);
    if (!f.program.empty()) add(f.program);
    return out;
}

std::string DefaultRomFolder() {
    const UserFolders& f = ActiveFolders();
    return f.portable ? "roms" : f.program + "roms";
}

std::string DefaultWavFolder() {
    const UserFolders& f = ActiveFolders();
    return f.portable ? "waves" : f.data + "waves";
}

}  // namespace tolvar
