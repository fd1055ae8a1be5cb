// Thread contract: see openfiles.h.
#include "app/openfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "windows/loadwindow.h"
#include "player/player.h"
#include "library/filenames.h"
#include "library/libraryfiles.h"
#include "common/text.h"

namespace tolvar {

namespace {

constexpr const char* kOpenedFolder = "opened";

bool Within(const std::string& inner, const std::string& outer) {
    if (outer.empty() || inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) return false;
    return inner.size() == outer.size() || outer.back() == '/' || inner[outer.size()] == '/';
}

std::string Absolute(const std::string& path, const std::string& base) {
    if (path.empty() || path.front() == '/') return path;
    return library::JoinPath(base, path);
}

// The texts of the open's message, English and Japanese.
struct Words {
    const char* caption;
    const char* intro;
    const char* missing;
    const char* notAFile;
    const char* noMusic;
    const char* noMusicInFolder;
    const char* notLinked;
    const char* stopped;
    const char* noLibrary;
    const char* notWritten;
};
constexpr Words kEnglish{"Open File",
                         "Tolvar cannot play this:",
                         "no such file or folder",
                         "not a file or folder",
                         "not a music file Tolvar can play",
                         "holds no music Tolvar can play",
                         "cannot be added to the library: ",
                         "the import was stopped before it was read",
                         "there is no library folder to import it into",
                         "the library could not be written: "};
constexpr Words kJapanese{"ファイルを開く",
                          "次のものは再生できません:",
                          "ファイルまたはフォルダーがありません",
                          "ファイルでもフォルダーでもありません",
                          "Tolvar で再生できる音楽ファイルではありません",
                          "Tolvar で再生できる音楽がありません",
                          "ライブラリに追加できません: ",
                          "読み込まれる前にインポートが中止されました",
                          "取り込むライブラリフォルダーがありません",
                          "ライブラリを書き込めませんでした: "};

}  // namespace

std::vector<std::string> FilesOfCommandLine(const QStringList& arguments, const std::string& currentFolder) {
    std::vector<std::string> files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.isEmpty() || a.startsWith('-')) continue;
        files.push_back(Absolute(QFile::encodeName(a).toStdString(), currentFolder));
    }
    return files;
}

std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
        if (!path.empty() && path.front() == '/') files.push_back(path);
    }
    return files;
}

std::string CanonicalPath(const std::string& path) {
    std::string head = path, tail;
    while (!head.empty()) {
        if (char* resolved = realpath(head.c_str(), nullptr)) {
            std::string out(resolved);
            std::free(resolved);
            return tail.empty() ? out : library::JoinPath(out, tail);
        }
        const std::size_t cut = head.find_last_of('/');
        if (cut == std::string::npos) return {};
        const std::string name = head.substr(cut + 1);
        if (name == "." || name == "..") return {};  // what it would stand for is unknown
        tail = tail.empty() ? name : name + "/" + tail;
        head = cut == 0 ? "/" : head.substr(0, cut);
    }
    return {};
}

std::string OpenedLinkName(const std::string& canonical, const std::function<bool(const std::string&)>& taken) {
    std::string name = library::BaseName(canonical);
    name.erase(0, name.find_first_not_of('.'));
    if (name.empty()) name = "opened";
    if (!taken(name)) return name;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = stem.size() == name.size() ? std::string() : name.substr(dot);
    for (int n = 2;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (!taken(candidate)) return candidate;
    }
}

// ---------------------------------------------------------------- drops

FileDropFilter::FileDropFilter(DropFn onDrop, QObject* parent) : QObject(parent), onDrop_(std::move(onDrop)) {}

void FileDropFilter::Watch(QWidget& window) {
    window.setAcceptDrops(true);
    window.installEventFilter(this);
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (DroppedFiles(drag->mimeData()).empty()) {
            drag->ignore();
        } else {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        std::vector<std::string> files = DroppedFiles(drop->mimeData());
        if (files.empty()) {
            drop->ignore();
            return true;
        }
        // The files stay where they are: the library only links to them.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (onDrop_) onDrop_(std::move(files));
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}

// ---------------------------------------------------------------- the opener

FileOpener::FileOpener(Player& player, LoadWindow& load, QWidget& messageParent, PlayFn play)
    : player_(player), load_(load), messageParent_(messageParent), play_(std::move(play)) {
    load_.AfterImport = [this](const library::ImportResult& result) { ImportEnded(result); };
}

FileOpener::~FileOpener() { load_.AfterImport = nullptr; }

std::string FileOpener::OpenedFolder() const {
    return player_.Library.Dir.empty() ? std::string() : library::JoinPath(player_.Library.Dir, kOpenedFolder) + "/";
}

void FileOpener::Open(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    lastMessage_.clear();
    const auto placed = PlacedGames();
    const auto report = player_.Library.Dir.empty() ? std::vector<library::ImportProblem>()
                                                     : library::ReadReport(player_.Library.Dir);
    const Words& w = player_.Options.EnglishMode ? kEnglish : kJapanese;
    bool importNeeded = false;
    for (const std::string& path : paths) {
        Given g;
        g.path = path;
        struct stat st {};
        if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &st) != 0) {
            g.why = w.missing;
        } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            g.why = w.notAFile;
        } else {
            g.folder = S_ISDIR(st.st_mode);
            g.canonical = CanonicalPath(path);
            if (g.canonical.empty()) g.why = w.missing;
        }
        if (!g.why.empty()) {
            waiting_.push_back(std::move(g));
            continue;
        }
        // What the library holds, or has already found it cannot play, is not imported again.
        // A folder the import walks already counts only as a whole: a folder that merely
        // holds a ROM folder holds more than the library does.
        const bool walked = InRomFolder(g.canonical) || Linked(g.canonical);
        const bool held = g.folder ? walked && !GameFor(g, placed).empty()
                                   : !GameFor(g, placed).empty() || InReport(g, report);
        if (!held) {
            if (player_.Library.Dir.empty())
                g.why = w.noLibrary;
            else if (!walked)
                g.why = LinkIntoLibrary(g);
            importNeeded = importNeeded || g.why.empty();
        }
        waiting_.push_back(std::move(g));
    }
    if (importNeeded || importing_) {
        importing_ = true;
        load_.StartImport();
        return;
    }
    Finish(nullptr);
}

void FileOpener::ImportEnded(const library::ImportResult& result) {
    if (importing_) Finish(&result);
}

void FileOpener::Finish(const library::ImportResult* result) {
    importing_ = false;
    const std::vector<Given> given = std::move(waiting_);
    waiting_.clear();
    const auto placed = PlacedGames();
    const auto report = player_.Library.Dir.empty() ? std::vector<library::ImportProblem>()
                                                     : library::ReadReport(player_.Library.Dir);
    std::string first;
    std::vector<std::pair<std::string, std::string>> problems;
    for (const Given& g : given) {
        const std::string game = g.why.empty() ? GameFor(g, placed) : std::string();
        if (!game.empty()) {
            if (first.empty()) first = game;
            continue;
        }
        problems.emplace_back(g.path, g.why.empty() ? ReasonFor(g, report, result) : g.why);
        // Nothing of it is in the library, not even in its report: the link would only make
        // every later import look at it again.
        if (!g.link.empty() && !InReport(g, report) && !(result && result->cancelled)) ::unlink(g.link.c_str());
    }
    if (!first.empty() && play_) play_(first);
    if (!problems.empty()) ShowProblems(problems);
}

std::vector<std::pair<std::string, std::string>> FileOpener::PlacedGames() const {
    std::vector<std::pair<std::string, std::string>> placed;
    const auto& sources = player_.Library.Sources;
    for (const GameEntry& game : player_.Games.Games) {
        const char* found = sources.Find(game.RomName);
        if (!found) continue;
        std::string place = CanonicalPath(Absolute(found, player_.AppDir));
        if (!place.empty()) placed.emplace_back(game.RomName, std::move(place));
    }
    return placed;
}

// The first game, in catalogue order, that the given path is (a set's file or folder),
// holds (a folder of sets) or lies in (a file of an unpacked set). A hand-described set,
// which the library does not place, counts when it lies in a ROM folder under its name.
std::string FileOpener::GameFor(const Given& g, const std::vector<std::pair<std::string, std::string>>& placed) const {
    if (g.canonical.empty()) return {};
    for (const auto& [rom, place] : placed)
        if (Within(place, g.canonical) || Within(g.canonical, place)) return rom;
    const std::string name = library::BaseName(g.canonical);
    const std::size_t dot = name.rfind('.');
    const std::string stem = g.folder || dot == std::string::npos ? name : name.substr(0, dot);
    const std::string parent = g.canonical.substr(0, g.canonical.find_last_of('/'));
    if (!InRomFolder(g.canonical)) return {};
    for (const std::string& dir : player_.Options.RomPaths)
        if (CanonicalPath(Absolute(dir, player_.AppDir)) == parent)
            for (const GameEntry& game : player_.Games.Games)
                if (game.RomName == stem && !player_.Library.Sources.Find(game.RomName)) return game.RomName;
    return {};
}

bool FileOpener::InReport(const Given& g, const std::vector<library::ImportProblem>& report) const {
    for (const auto& p : report)
        if (Within(CanonicalPath(Absolute(p.path, player_.AppDir)), g.canonical)) return true;
    return false;
}

bool FileOpener::InRomFolder(const std::string& canonical) const {
    for (const std::string& dir : player_.Options.RomPaths) {
        if (dir.empty()) continue;
        const std::string root = CanonicalPath(Absolute(dir, player_.AppDir));
        if (!root.empty() && Within(canonical, root)) return true;
    }
    return false;
}

bool FileOpener::Linked(const std::string& canonical) const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(OpenedFolder(), ec))
        if (e.is_symlink(ec) && CanonicalPath(e.path().string()) == canonical) return true;
    return false;
}

// A link in the opened folder to the given file or folder: one already pointing there is
// kept, another name is found when the name is taken by a different one. "" or the reason.
std::string FileOpener::LinkIntoLibrary(Given& g) {
    const Words& w = player_.Options.EnglishMode ? kEnglish : kJapanese;
    const std::string folder = OpenedFolder();
    if (::mkdir(player_.Library.Dir.c_str(), 0755) != 0 && errno != EEXIST)
        return std::string(w.notLinked) + std::strerror(errno);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return std::string(w.notLinked) + std::strerror(errno);
    bool same = false;
    const std::string name = OpenedLinkName(g.canonical, [&](const std::string& candidate) {
        struct stat st {};
        if (::lstat((folder + candidate).c_str(), &st) != 0) return false;
        same = S_ISLNK(st.st_mode) && CanonicalPath(folder + candidate) == g.canonical;
        return !same;
    });
    if (same) return {};
    if (::symlink(g.canonical.c_str(), (folder + name).c_str()) != 0) return std::string(w.notLinked) + std::strerror(errno);
    g.link = folder + name;
    return {};
}

// What the import said of the given path, as its report says it; else why it gave no game.
std::string FileOpener::ReasonFor(const Given& g, const std::vector<library::ImportProblem>& report,
                                  const library::ImportResult* result) const {
    const Words& w = player_.Options.EnglishMode ? kEnglish : kJapanese;
    std::string reasons;
    int named = 0;
    for (const auto& p : report) {
        const std::string where = CanonicalPath(Absolute(p.path, player_.AppDir));
        if (!Within(where, g.canonical)) continue;
        if (++named > 5) {
            reasons += "; ...";
            break;
        }
        if (!reasons.empty()) reasons += "; ";
        reasons += where == g.canonical ? p.reason : where.substr(g.canonical.size() + 1) + ": " + p.reason;
    }
    if (!reasons.empty()) return reasons;
    if (result && result->cancelled) return w.stopped;
    if (result && !result->writeError.empty()) return w.notWritten + result->writeError;
    return g.folder ? w.noMusicInFolder : w.noMusic;
}

void FileOpener::ShowProblems(const std::vector<std::pair<std::string, std::string>>& problems) {
    const bool japanese = !player_.Options.EnglishMode;
    const Words& w = japanese ? kJapanese : kEnglish;
    QString text = QString::fromUtf8(w.intro);
    for (const auto& [path, why] : problems)
        text += "\n" + QString::fromStdString(displayUtf8(path, japanese)) + ": " +
                QString::fromStdString(displayUtf8(why, japanese));
    lastMessage_ = text;
    // Not modal: the program goes on playing what could be played, and a message that
    // arrives from a second start or a drop never holds up a routine that is under way.
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(w.caption), text, QMessageBox::Ok,
                                &messageParent_);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

}  // namespace tolvar
