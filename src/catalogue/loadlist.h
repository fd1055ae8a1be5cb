// The rules of the Load File window's list, without widgets: which games are listed under
// the filters and the search, in which order, which row is selected after a rebuild, the
// items of the three filter boxes and the count in the window's caption. A row is a catalogue index; a rebuild is FilterRows followed by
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
    std::string YearFilter = std::string(kAll);  // year, "--" = all
};

// Maker and board are case-sensitive substring tests, so "Namco System 2" also lists the
// boards whose name contains "Namco System 21"; the year is the game's year exactly.
bool Listed(const GameEntry& game, const Filters& filters);

// ---- The search. Texts are folded by the window (case, accents, kana, widths) into one
// UTF-8 key per game and into the query the same way, so the rules here only split the
// query into words and look for each word in the key.

// The words of a folded query: its runs of text between ASCII blanks and control bytes.
std::vector<std::string> SearchWords(std::string_view foldedQuery);
// Every word occurs in the key (no words: true).
bool MatchesWords(std::string_view key, const std::vector<std::string>& words);
// Every game the `next` query lists is among those `previous` lists: each word of
// `previous` lies inside a word of `next`, which holds when `next` only adds to the end.
// Then the rows listed for `previous` may be narrowed instead of filtered from scratch.
bool Narrows(std::string_view previousFolded, std::string_view nextFolded);

// The listed catalogue indices, in catalogue order. With words, `keys` holds one folded
// key per game and a game must match every word.
std::vector<int> FilterRows(const std::vector<GameEntry>& games, const Filters& filters,
                            const std::vector<std::string>* keys = nullptr,
                            const std::vector<std::string>& words = {});
// The rows (in their order) whose key matches every word.
std::vector<int> NarrowRows(const std::vector<int>& rows, const std::vector<std::string>& keys,
                            const std::vector<std::string>& words);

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
// The year filter's items after "--": every distinct Year that is not empty, in byte order
// (years are digits, sometimes with "?" for an unknown one: "198?" follows "1989").
std::vector<std::string> YearItems(const std::vector<GameEntry>& games);

// The count the window's caption ends in: "N games" when every game is listed (the
// engine's own wording), "L of N games" when filters or the search narrow the list, in
// Japanese "N ゲーム中 L"; numbers of four digits and more are grouped ("6,592").
std::string CountText(int listed, int total, bool japanese);
// The window's caption text after "Load Rom - M1": the engine's text (" (NAME VERSION, N
// games)") with its count replaced by CountText; an engine text of another form is kept
// and the count follows it in brackets.
std::string CaptionText(std::string_view engineText, int listed, int total, bool japanese);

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
