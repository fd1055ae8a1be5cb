// Thread contract: see walk.h.
#include "library/walk.h"
#include "library/filenames.h"

#include "gamefiles/regularfile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace tolvar::library {
namespace {

struct Walker {
    int maxDepth;
    const std::atomic<bool>* cancel;
    std::set<std::pair<dev_t, ino_t>> seenDirs, seenFiles;  // so no link is followed twice
    std::map<dev_t, bool> systemDevices;                     // file systems looked at, by device

    // /proc, /sys, /dev and their kin hold no music, and reading there can act on the
    // system; asked once per file system.
    bool onSystem(const std::string& path, dev_t device) {
        auto it = systemDevices.find(device);
        if (it == systemDevices.end()) it = systemDevices.emplace(device, isSystemPath(path)).first;
        return it->second;
    }

    void walk(const std::string& path, const std::string& rel, int depth, std::vector<FoundDir>& out) {
        if (cancel && cancel->load()) return;
        DIR* d = opendir(path.c_str());
        if (!d) return;
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;  // ".", "..", and hidden folders such as .git
            names.emplace_back(e->d_name);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        FoundDir here{rel, {}};
        std::vector<std::pair<std::string, std::string>> subdirs;
        for (const std::string& n : names) {
            const std::string full = JoinPath(path, n);
            struct stat st {};
            if (stat(full.c_str(), &st) != 0 || onSystem(full, st.st_dev)) continue;
            if (S_ISDIR(st.st_mode)) {
                if (depth < maxDepth && seenDirs.insert({st.st_dev, st.st_ino}).second)
                    subdirs.emplace_back(full, rel.empty() ? n : rel + "/" + n);
            } else if (S_ISREG(st.st_mode) && seenFiles.insert({st.st_dev, st.st_ino}).second) {
                here.files.push_back({n, full, rel.empty() ? n : rel + "/" + n, static_cast<std::int64_t>(st.st_size),
                                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
            }
        }
        out.push_back(std::move(here));
        for (auto& [full, subRel] : subdirs) walk(full, subRel, depth + 1, out);
    }
};

}  // namespace

std::vector<WalkedRomFolder> WalkRomFolders(const std::vector<std::string>& romPaths, const std::string& baseDir,
                                            int maxDepth, const std::atomic<bool>* cancel) {
    std::vector<WalkedRomFolder> folders;
    Walker walker{maxDepth, cancel, {}, {}, {}};
    for (const std::string& romDir : romPaths) {
        if (romDir.empty()) continue;
        const std::string resolved = romDir.front() == '/' ? romDir : JoinPath(baseDir, romDir);
        WalkedRomFolder f{romDir, {}};
        struct stat st {};
        if (stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !walker.onSystem(resolved, st.st_dev) &&
            walker.seenDirs.insert({st.st_dev, st.st_ino}).second)
            walker.walk(resolved, "", 0, f.dirs);
        folders.push_back(std::move(f));
    }
    return folders;
}

std::vector<const FoundFile*> FilesOf(const std::vector<WalkedRomFolder>& folders) {
    std::vector<const FoundFile*> files;
    for (const WalkedRomFolder& folder : folders)
        for (const FoundDir& dir : folder.dirs)
            for (const FoundFile& f : dir.files) files.push_back(&f);
    return files;
}

}  // namespace tolvar::library
