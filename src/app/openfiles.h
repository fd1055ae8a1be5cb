// Opening files from outside the program: `tolvar FILE...`, the files a second start hands
// over, and files or folders dropped on a window. Each is imported into the library unless
// the library already holds it, with the same import the ROM folders get, and then the
// first game of what was given plays its first song. What cannot be played is named in a
// message with the import report's reason.
// A file or folder outside the ROM folders gets a link in the library's "opened" folder,
// which the import walks beside the ROM folders (see Player::ImportOptionsNow), so the set
// stays in the library on later imports as long as its file is there.
// The paths are only ever looked at as files and folders to import: nothing given is run,
// parsed as an option, or taken as an address.
// Thread contract: GUI thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace tolvar {

class Player;
class LoadWindow;

namespace library {
struct ImportResult;
struct ImportProblem;
}  // namespace library

// The files of a command line (the program's name first): every argument that does not
// start with "-" (those are options, the command line's own business), in order, made
// absolute against `currentFolder`.
std::vector<std::string> FilesOfCommandLine(const QStringList& arguments, const std::string& currentFolder);

// The local files and folders of a drag's data, absolute; addresses of anything else
// (http, a trash folder's entries) are not files of ours and are left out.
std::vector<std::string> DroppedFiles(const QMimeData* data);

// `path` with every link and "." or ".." resolved. Where the whole path does not exist (a
// file inside an archive, as the report names it) its longest existing start is resolved
// and the rest kept; "" when not even the root could be.
std::string CanonicalPath(const std::string& path);

// The name of the link a given file or folder gets in the opened folder: its own name
// without leading dots (the walk skips hidden names), and " (2)", " (3)" ... before the
// extension while `taken` says a name is used by another file.
std::string OpenedLinkName(const std::string& canonical, const std::function<bool(const std::string&)>& taken);

// Takes drags of local files and folders on the windows it is installed on and hands a
// drop's files to `onDrop`, as `tolvar FILE...` would get them. Installed as an event
// filter, so the windows keep their own events.
class FileDropFilter : public QObject {
public:
    using DropFn = std::function<void(std::vector<std::string>)>;
    explicit FileDropFilter(DropFn onDrop, QObject* parent = nullptr);
    // Accepts drops on `window` (its children pass them up) and handles them here.
    void Watch(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DropFn onDrop_;
};

class FileOpener : public QObject {
public:
    // `play` loads a game of the catalogue by its set name and plays it.
    using PlayFn = std::function<void(const std::string& romName)>;
    FileOpener(Player& player, LoadWindow& load, QWidget& messageParent, PlayFn play);
    ~FileOpener() override;

    // Absolute paths. Plays at once when the library holds the first of them; else after
    // the import it starts (a running one starts again with the new files).
    void Open(const std::vector<std::string>& paths);
    // The folder of the links, ending in "/"; "" without a library.
    std::string OpenedFolder() const;
    // The message of the last open that could not play everything; "" when none.
    const QString& LastMessage() const { return lastMessage_; }

private:
    struct Given {
        std::string path;       // as given
        std::string canonical;  // "" when it does not exist
        std::string why;        // why it cannot be opened at all; "" when it can
        std::string link;       // the link this open made for it, if any
        bool folder = false;
    };
    void ImportEnded(const library::ImportResult& result);
    void Finish(const library::ImportResult* result);
    // The set names of the catalogue's games with their places in the library, resolved.
    std::vector<std::pair<std::string, std::string>> PlacedGames() const;
    std::string GameFor(const Given& g, const std::vector<std::pair<std::string, std::string>>& placed) const;
    bool InReport(const Given& g, const std::vector<library::ImportProblem>& report) const;
    bool InRomFolder(const std::string& canonical) const;
    bool Linked(const std::string& canonical) const;  // the opened folder links to it
    std::string LinkIntoLibrary(Given& g);
    std::string ReasonFor(const Given& g, const std::vector<library::ImportProblem>& report,
                          const library::ImportResult* result) const;
    void ShowProblems(const std::vector<std::pair<std::string, std::string>>& problems);

    Player& player_;
    LoadWindow& load_;
    QWidget& messageParent_;
    PlayFn play_;
    std::vector<Given> waiting_;  // given while an import runs for them
    bool importing_ = false;
    QString lastMessage_;
};

}  // namespace tolvar
