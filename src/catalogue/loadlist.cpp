// Thread contract: see loadlist.h.
#include "catalogue/loadlist.h"

#include <algorithm>
#include <unordered_set>

namespace tolvar::loadlist {

namespace {
// -1, 0 or 1, so that reversing a compare's result cannot overflow.
int Sign(int r) { return (r > 0) - (r < 0); }
}  // namespace

bool Listed(const GameEntry& game, const Filters& f) {
    if (f.BoardFilter != kAll && game.System.find(f.BoardFilter) == std::string::npos) return false;
    if (f.MakerFilter != kAll && game.Maker.find(f.MakerFilter) == std::string::npos) return false;
    if (f.YearFilter != kAll && game.Year != f.YearFilter) return false;
    return f.ShowMissings || game.Available == 1;
}

std::vector<std::string> SearchWords(std::string_view query) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < query.size()) {
        // Blanks and control bytes part words, so no word holds the key's field separator.
        auto blank = [&](std::size_t k) { return static_cast<unsigned char>(query[k]) <= ' '; };
        while (i < query.size() && blank(i)) ++i;
        std::size_t end = i;
        while (end < query.size() && !blank(end)) ++end;
        if (end > i) words.emplace_back(query.substr(i, end - i));
        i = end;
    }
    return words;
}

bool MatchesWords(std::string_view key, const std::vector<std::string>& words) {
    for (const std::string& w : words)
        if (key.find(w) == std::string_view::npos) return false;
    return true;
}

bool Narrows(std::string_view previous, std::string_view next) {
    // A word of `previous` cut by the end of the text grows in `next`; the others stay.
    return next.starts_with(previous);
}

std::vector<int> FilterRows(const std::vector<GameEntry>& games, const Filters& filters,
                            const std::vector<std::string>* keys, const std::vector<std::string>& words) {
    std::vector<int> rows;
    rows.reserve(games.size());
    const bool search = keys && !words.empty();
    for (std::size_t i = 0; i < games.size(); ++i)
        if (Listed(games[i], filters) && (!search || MatchesWords((*keys)[i], words)))
            rows.push_back(static_cast<int>(i));
    return rows;
}

std::vector<int> NarrowRows(const std::vector<int>& rows, const std::vector<std::string>& keys,
                            const std::vector<std::string>& words) {
    std::vector<int> kept;
    kept.reserve(rows.size());
    for (int r : rows)
        if (MatchesWords(keys[static_cast<std::size_t>(r)], words)) kept.push_back(r);
    return kept;
}

namespace {

std::vector<std::string> DistinctItems(const std::vector<GameEntry>& games, CatalogueText GameEntry::*field,
                                       bool skipEmpty, const TextCompare& compareNoCase) {
    // Byte-equal texts are the common case; drop them before the (costlier) compares.
    std::vector<std::string_view> firstMet;
    std::unordered_set<std::string_view> seen;
    for (const GameEntry& g : games) {
        const std::string_view text = (g.*field).view();
        if ((!skipEmpty || !text.empty()) && seen.insert(text).second) firstMet.push_back(text);
    }
    // Stable, so of makers the compare finds equal the one met first leads its run.
    std::stable_sort(firstMet.begin(), firstMet.end(),
                     [&](std::string_view a, std::string_view b) { return compareNoCase(a, b) < 0; });
    std::vector<std::string> items;
    std::string_view kept;
    for (std::string_view m : firstMet) {
        if (!items.empty() && compareNoCase(kept, m) == 0) continue;
        items.emplace_back(m);
        kept = m;
    }
    return items;
}

}  // namespace

std::vector<std::string> MakerItems(const std::vector<GameEntry>& games, const TextCompare& compareNoCase) {
    return DistinctItems(games, &GameEntry::Maker, true, compareNoCase);
}

std::vector<std::string> BoardItems(const std::vector<GameEntry>& games, const TextCompare& compareNoCase) {
    return DistinctItems(games, &GameEntry::System, true, compareNoCase);
}

std::vector<std::string> YearItems(const std::vector<GameEntry>& games) {
    std::unordered_set<std::string_view> seen;
    for (const GameEntry& g : games)
        if (!g.Year.empty()) seen.insert(g.Year);
    std::vector<std::string> items(seen.begin(), seen.end());
    std::sort(items.begin(), items.end());
    return items;
}

namespace {
std::string Grouped(int n) {
    std::string digits = std::to_string(n < 0 ? 0 : n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}
}  // namespace

std::string CountText(int listed, int total, bool japanese) {
    if (listed == total) return Grouped(total) + (total == 1 ? " game" : " games");
    if (japanese) return Grouped(total) + " \u30b2\u30fc\u30e0\u4e2d " + Grouped(listed);  // "ゲーム中"
    return Grouped(listed) + " of " + Grouped(total) + (total == 1 ? " game" : " games");
}

std::string CaptionText(std::string_view engineText, int listed, int total, bool japanese) {
    const std::string count = CountText(listed, total, japanese);
    const std::size_t comma = engineText.rfind(", ");
    if (comma != std::string_view::npos && engineText.ends_with(" games)"))
        return std::string(engineText.substr(0, comma + 2)) + count + ")";
    return std::string(engineText) + " (" + count + ")";
}

int ValidSortColumn(int sortColumn) {
    return sortColumn >= -kIndexColumn && sortColumn <= kIndexColumn ? sortColumn : 1;
}

std::string ColumnText(const GameEntry& g, int index, int column) {
    switch (column) {
    case 1: return g.Description;
    case 2: return g.Year;
    case 3: return g.RomName;
    case 4: return g.Maker;
    case 5: return g.System;
    case 6: return g.ListMark;
    case 7: return std::to_string(index);
    default: return {};
    }
}

ColumnCompare TextColumnCompare(const std::vector<GameEntry>& games, TextCompare compare) {
    return [&games, compare = std::move(compare)](int a, int b, int column) {
        return compare(ColumnText(games[static_cast<std::size_t>(a)], a, column),
                       ColumnText(games[static_cast<std::size_t>(b)], b, column));
    };
}

int CompareRows(int a, int b, int sortColumn, const ColumnCompare& compare) {
    const int column = ValidSortColumn(sortColumn);
    if (column == 0) return 0;
    const int r = Sign(compare(a, b, column < 0 ? -column : column));
    return column < 0 ? -r : r;
}

void SortRows(std::vector<int>& rows, int sortColumn, const ColumnCompare& compare) {
    const int column = ValidSortColumn(sortColumn);
    if (column == 0) return;
    const int c = column < 0 ? -column : column;
    const int sign = column < 0 ? -1 : 1;
    // Ties go by catalogue index, so they never depend on the order the rows had before.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int r = sign * Sign(compare(a, b, c));
        return r != 0 ? r < 0 : a < b;
    });
}

int ColumnClick(int sortColumn, int column) {
    const int current = ValidSortColumn(sortColumn);
    return column == (current < 0 ? -current : current) ? -current : column;
}

int RowAfterRebuild(const std::vector<int>& rows, const std::vector<GameEntry>& games,
                    std::string_view remembered) {
    int best = -1;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (games[static_cast<std::size_t>(rows[k])].RomName != remembered) continue;
        if (best < 0 || rows[k] > rows[static_cast<std::size_t>(best)]) best = static_cast<int>(k);
    }
    if (best >= 0) return best;
    return rows.empty() ? -1 : 0;
}

int FindRomRow(const std::vector<int>& rows, const std::vector<GameEntry>& games, std::string_view romName) {
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (games[static_cast<std::size_t>(rows[k])].RomName == romName) return static_cast<int>(k);
    return -1;
}

}  // namespace tolvar::loadlist
