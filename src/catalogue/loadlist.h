// The rules of the Load File window's list, without widgets: which games are listed under
// the filters, in which order, which row is selected after a rebuild, and the items of the
// two filter boxes. A row is a catalogue index; a rebuild is FilterRows followed by
// SortRows. Texts are compared through functions the caller gives (the window passes its
// locale collator), so the rules stay testable on plain bytes.
// Thread contract: pure functions over the caller's data; the window calls them on the GUI
// thread.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"

namespace tolvar::loadlist {

// The item of both filter boxes that lists everything.
inline constexpr std::string_view kAll = "--";

// The shown columns ("Title", "Year", "Rom Name", "Manufacturer", "System", "List") are sort
// columns 1 to 6; 7 is the catalogue index as decimal text, which has no column.
inline constexpr int kShownColumns = 6;
inline constexpr int kIndexColumn = 7;

struct Filters {
    std::string MakerFilter;  // maker, "--" = all
    std::string BoardFilter;  // board, "--" = all
    bool ShowMissings = true;
};

// Maker and board are case-sensitive substring tests, so "Namco System 2" also lists the
// boards whose name contains "Namco System 21".
bool Listed(const GameEntry& game, const Filters& filters);
// The listed catalogue indices, in catalogue order.
std::vector<int> FilterRows(const std::vector<GameEntry>& games, const Filters& filters);

// Like strcmp: less than 0 when a sorts first, 0 when equal.
using TextCompare = std::function<int(std::string_view a, std::string_view b)>;

// The maker filter's items after "--": every distinct Maker that is not empty (an empty
// one would list every game, as "--" does); makers the compare finds
// equal (it is meant to ignore letter case) count once, in the form met first in
// catalogue order; sorted by the same compare. The compare only ever sees views of the
// games' own Maker strings, so it may key a cache by them.
std::vector<std::string> MakerItems(const std::vector<GameEntry>& games, const TextCompare& compareNoCase);
// The board filter's items after "--": every distinct System that is not empty, collected
// and sorted like the makers, so the filter offers the boards the catalogue really has.
std::vector<std::string> BoardItems(const std::vector<GameEntry>& games, const TextCompare& compareNoCase);

// The item of `items` whose text equals `query` byte for byte; when none does, `query`
// becomes "--" and the answer is 0 (items[0] is "--").
template <typename Items>
int ChooseFilterItem(const Items& items, std::string& query) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == query) return static_cast<int>(i);
    query = std::string(kAll);
    return 0;
}

// A saved sort column outside -7..7 names no column: it counts as 1, the default.
int ValidSortColumn(int sortColumn);

// The text of sort column 1..7 of catalogue entry `index`.
std::string ColumnText(const GameEntry& game, int index, int column);

// Compares column 1..7 of two catalogue entries; less than 0 when a sorts first.
using ColumnCompare = std::function<int(int a, int b, int column)>;
// Column compares over the catalogue's own texts with a text compare (no precomputed keys).
ColumnCompare TextColumnCompare(const std::vector<GameEntry>& games, TextCompare compare);

// Two rows (catalogue indices) under `sortColumn`: 0 for no order, the column of its
// absolute value otherwise, negative values reversing the result.
int CompareRows(int a, int b, int sortColumn, const ColumnCompare& compare);
// Sorts the rows in place (std::stable_sort). Rows that compare equal keep catalogue order,
// in either direction and whatever order the rows had before, so a sort column gives the
// same order after a re-sort, a rebuild or a restart. Sort column 0 leaves the order alone.
void SortRows(std::vector<int>& rows, int sortColumn, const ColumnCompare& compare);

// The sort column after a click on shown column 1..6: the same column again reverses the
// order, another column sorts by it ascending.
int ColumnClick(int sortColumn, int column);

// The position in `rows` to select after a rebuild: the row whose RomName equals
// `remembered` (the selected row's before the rebuild; of equal names the highest
// catalogue index, the last one the rebuild met), else the first row, else -1.
int RowAfterRebuild(const std::vector<int>& rows, const std::vector<GameEntry>& games,
                    std::string_view remembered);
// The first position in `rows` whose RomName equals `romName`, or -1.
int FindRomRow(const std::vector<int>& rows, const std::vector<GameEntry>& games, std::string_view romName);

}  // namespace tolvar::loadlist
