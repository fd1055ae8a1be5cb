// LoadListModel: the Load File window's rows as a table model, with the texts, the sort
// ranks and the search keys it caches per game.
// Thread contract: GUI thread only. It reads the catalogue it is given and never changes it.
#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QIcon>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/loadlist.h"

namespace tolvar {

// The list's rows: catalogue indices, shown as "Title", "Year", "Rom Name",
// "Manufacturer", "System", "List", with the availability icon in the first column.
// Display texts are converted when a row is shown, never kept (a catalogue of 100,000
// games would hold some 20 MB of them). The first sort by a column ranks the whole
// catalogue in that column's locale order (one collator sort key per game, sorted once;
// equal texts share a rank), so every later sort or rebuild compares two integers; only
// the sorted column's ranks are kept.
// The collator is the interface language's (English or Japanese), blind to case and, at
// first, to accents, and reads the digits in a text as numbers ("Stage 2" before
// "Stage 10"). The search key of a game is its title, other title, maker, year, board and
// set name folded by FoldForSearch, made for the whole catalogue at once.
// Game texts never change while the program runs; only the list mark and the icon do (a
// scan), and RefreshMarks/SetRows take that into account.
class LoadListModel : public QAbstractTableModel {
public:
    LoadListModel(const Catalogue& games, bool japanese, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<int>& Rows() const { return rows_; }
    int GameOfRow(int row) const;   // catalogue index, or -1
    int RowOfGame(int game) const;  // view row, or -1 when the game is not listed
    // Replaces the rows (a model reset: selection and current row are dropped).
    void SetRows(std::vector<int> rows);
    // Sorts the rows; the selection and the current row stay with their games.
    void Sort(int sortColumn);
    // The icons and the "List" column follow the catalogue again (after a scan).
    void RefreshMarks();
    // The catalogue was rebuilt (an import): every cached text and rank is dropped and the
    // rows are emptied until the next SetRows.
    void CatalogueChanged();
    // The folded search key of every game, made on first use.
    const std::vector<std::string>& SearchKeys() const;
    // What the search compares: letter case folded, accents and other marks dropped,
    // full-width and half-width forms as their usual forms, hiragana as katakana, every
    // run of blanks as one ASCII blank; UTF-8.
    static std::string FoldForSearch(const QString& text);
    // Compares column 1..7 of two catalogue entries in the collator's order.
    int CompareColumn(int a, int b, int column);
    loadlist::ColumnCompare Comparer() {
        return [this](int a, int b, int column) { return CompareColumn(a, b, column); };
    }

private:
    QString Shown(const std::string& bytes) const;
    QString Text(int game, int column) const;         // column 1..5
    QString SortText(int game, int column) const;     // column 1..7
    const std::vector<std::int32_t>& Ranks(int column);
    void DropRanks() const;
    void SyncCaches() const;

    const Catalogue& games_;
    bool japanese_;
    QCollator collator_;
    QCollator indexCollator_;  // sort column 7 orders the index as text, digit by digit
    QIcon missing_, available_;
    std::vector<int> rows_;
    std::vector<int> rowOf_;  // catalogue index -> view row, -1 when not listed
    // Caches by catalogue index, made on first use; dropped when the catalogue's size
    // changes or an import rebuilt it.
    mutable std::size_t cachedGames_ = 0;
    // The rank of every catalogue entry in sort column rankedColumn_ (1..7); empty until
    // the first sort.
    mutable int rankedColumn_ = 0;
    mutable std::vector<std::int32_t> ranks_;
    mutable std::vector<std::string> searchKeys_;
};

}  // namespace tolvar
