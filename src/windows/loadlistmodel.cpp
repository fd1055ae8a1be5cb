// Thread contract: see loadlistmodel.h.
#include "windows/loadlistmodel.h"

#include <QLocale>
#include <malloc.h>
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "common/text.h"

namespace tolvar {

namespace {
const char* const kColumnTitles[loadlist::kShownColumns] = {"Title", "Year", "Rom Name", "Manufacturer", "System",
                                                            "List"};
}  // namespace

LoadListModel::LoadListModel(const Catalogue& games, bool japanese, QObject* parent)
    : QAbstractTableModel(parent),
      games_(games),
      japanese_(japanese),
      collator_(japanese ? QLocale(QLocale::Japanese, QLocale::Japan) : QLocale(QLocale::English, QLocale::UnitedStates)),
      indexCollator_(collator_.locale()),
      missing_(":/artwork/chip_missing.png"),
      available_(":/artwork/chip_available.png") {
    // Readers' order, not code points: "argument", "Étoile", "none", "Stage 2", "Stage 10".
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    collator_.setNumericMode(true);
}

int LoadListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LoadListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : loadlist::kShownColumns;
}

QString LoadListModel::Shown(const std::string& bytes) const {
    return QString::fromStdString(displayUtf8(bytes, japanese_));
}

void LoadListModel::SyncCaches() const {
    if (cachedGames_ == games_.Games.size()) return;
    cachedGames_ = games_.Games.size();
    DropRanks();
    searchKeys_.clear();
}

std::string LoadListModel::FoldForSearch(const QString& text) {
    // Plain ASCII, most of a catalogue, needs only the letter case.
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    if (ascii) {
        for (QChar c : text) {
            char b = static_cast<char>(c.unicode());
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            if (b == '\t' || b == '\n' || b == '\r') b = ' ';
            if (b == ' ' && (out.empty() || out.back() == ' ')) continue;
            out += b;
        }
        if (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    // Compatibility decomposition: full-width letters become ASCII, half-width kana
    // full-width, "é" an "e" and its mark, the ideographic space a blank.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD).toCaseFolded();
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed) {
        char16_t u = c.unicode();
        const QChar::Category cat = c.category();
        // Marks go, except the kana voicing marks: "ガ" is not "カ".
        if ((cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing) && u != 0x3099 && u != 0x309A) continue;
        if (u >= 0x3041 && u <= 0x3096) u = static_cast<char16_t>(u + 0x60);  // hiragana -> katakana
        else if (u == 0x309D || u == 0x309E) u = static_cast<char16_t>(u + 0x60);
        if (u == 0x00DF) {  // simple case folding keeps "ß"; "STRASSE" is typed for it
            folded += u"ss";
            continue;
        }
        if (c.isSpace()) {
            if (folded.isEmpty() || folded.back() == u' ') continue;
            u = u' ';
        }
        folded += QChar(u);
    }
    while (folded.endsWith(u' ')) folded.chop(1);
    return folded.toStdString();
}

const std::vector<std::string>& LoadListModel::SearchKeys() const {
    SyncCaches();
    if (searchKeys_.size() == cachedGames_) return searchKeys_;
    // Makers, boards and years repeat: each distinct text is folded once.
    std::unordered_map<std::string_view, std::string> folded;
    auto fold = [&](std::string_view bytes) -> const std::string& {
        auto it = folded.find(bytes);
        if (it == folded.end()) it = folded.emplace(bytes, FoldForSearch(Shown(std::string(bytes)))).first;
        return it->second;
    };
    searchKeys_.clear();
    searchKeys_.reserve(cachedGames_);
    for (std::size_t g = 0; g < cachedGames_; ++g) {
        const GameEntry& e = games_.Games[g];
        // Fields apart by a byte no folded word holds, so no word matches across two.
        std::string key = FoldForSearch(Text(static_cast<int>(g), 1));
        key += '\n';
        key += FoldForSearch(Shown(e.OtherTitle));
        key += '\n';
        key += FoldForSearch(Text(static_cast<int>(g), 3));
        for (const CatalogueText* part : {&e.Maker, &e.Year, &e.System}) {
            key += '\n';
            key += fold(*part);
        }
        key.shrink_to_fit();
        searchKeys_.push_back(std::move(key));
    }
    return searchKeys_;
}

QString LoadListModel::Text(int game, int column) const {
    return Shown(loadlist::ColumnText(games_.Games[static_cast<std::size_t>(game)], game, column));
}

QVariant LoadListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int game = rows_[static_cast<std::size_t>(index.row())];
    const GameEntry& g = games_.Games[static_cast<std::size_t>(game)];
    switch (role) {
    case Qt::DisplayRole:
        // The list mark changes with a scan, so it is not cached.
        if (index.column() == 5) return Shown(g.ListMark);
        return Text(game, index.column() + 1);
    case Qt::DecorationRole:
        if (index.column() == 0) return g.Available == 1 ? available_ : missing_;
        return {};
    default:
        return {};
    }
}

QVariant LoadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < loadlist::kShownColumns)
        return QString(kColumnTitles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags LoadListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int LoadListModel::GameOfRow(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)] : -1;
}

int LoadListModel::RowOfGame(int game) const {
    return game >= 0 && static_cast<std::size_t>(game) < rowOf_.size() ? rowOf_[static_cast<std::size_t>(game)] : -1;
}

void LoadListModel::SetRows(std::vector<int> rows) {
    SyncCaches();
    // A scan may have changed the list marks since the last rebuild.
    if (rankedColumn_ == 6) DropRanks();
    beginResetModel();
    rows_ = std::move(rows);
    rowOf_.assign(games_.Games.size(), -1);
    for (std::size_t k = 0; k < rows_.size(); ++k) rowOf_[static_cast<std::size_t>(rows_[k])] = static_cast<int>(k);
    endResetModel();
}

void LoadListModel::Sort(int sortColumn) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> gamesBefore;
    gamesBefore.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& p : before) gamesBefore.push_back(GameOfRow(p.row()));
    loadlist::SortRows(rows_, sortColumn, Comparer());
    for (std::size_t k = 0; k < rows_.size(); ++k) rowOf_[static_cast<std::size_t>(rows_[k])] = static_cast<int>(k);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(index(RowOfGame(gamesBefore[static_cast<std::size_t>(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void LoadListModel::CatalogueChanged() {
    beginResetModel();
    rows_.clear();
    rowOf_.assign(games_.Games.size(), -1);
    cachedGames_ = 0;
    DropRanks();
    searchKeys_.clear();
    endResetModel();
}

void LoadListModel::RefreshMarks() {
    if (rankedColumn_ == 6) DropRanks();
    if (rows_.empty()) return;
    const int last = rowCount() - 1;
    emit dataChanged(index(0, 0), index(last, 0), {Qt::DecorationRole});
    emit dataChanged(index(0, 5), index(last, 5), {Qt::DisplayRole});
}

QString LoadListModel::SortText(int game, int column) const {
    if (column <= 5) return Text(game, column);
    if (column == 6) return Shown(games_.Games[static_cast<std::size_t>(game)].ListMark);
    return QString::number(game);
}

void LoadListModel::DropRanks() const {
    rankedColumn_ = 0;
    std::vector<std::int32_t>().swap(ranks_);
}

const std::vector<std::int32_t>& LoadListModel::Ranks(int column) {
    SyncCaches();
    if (rankedColumn_ == column && ranks_.size() == cachedGames_) return ranks_;
    DropRanks();
    if (cachedGames_ == 0) return ranks_;
    const QCollator& sorter = column == loadlist::kIndexColumn ? indexCollator_ : collator_;
    {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(cachedGames_);
        for (std::size_t g = 0; g < cachedGames_; ++g)
            keys.push_back(sorter.sortKey(SortText(static_cast<int>(g), column)));
        std::vector<std::int32_t> order(cachedGames_);
        for (std::size_t g = 0; g < cachedGames_; ++g) order[g] = static_cast<std::int32_t>(g);
        std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
            return keys[static_cast<std::size_t>(a)].compare(keys[static_cast<std::size_t>(b)]) < 0;
        });
        ranks_.assign(cachedGames_, 0);
        std::int32_t rank = 0;
        for (std::size_t k = 1; k < order.size(); ++k) {
            const auto prev = static_cast<std::size_t>(order[k - 1]), here = static_cast<std::size_t>(order[k]);
            if (keys[prev].compare(keys[here]) != 0) ++rank;
            ranks_[here] = rank;
        }
    }
    rankedColumn_ = column;
    malloc_trim(0);  // the sort keys of every game were some megabytes, now free
    return ranks_;
}

int LoadListModel::CompareColumn(int a, int b, int column) {
    const std::vector<std::int32_t>& ranks = Ranks(column);
    const int ra = ranks[static_cast<std::size_t>(a)], rb = ranks[static_cast<std::size_t>(b)];
    return ra < rb ? -1 : ra > rb ? 1 : 0;
}

}  // namespace tolvar
