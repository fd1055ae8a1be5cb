// The Load File list's rules on small catalogues, with byte-order and ASCII caseless
// compares standing in for the window's locale collators.
#include <gtest/gtest.h>

#include <cctype>

#include "catalogue/loadlist.h"

using namespace tolvar;
using namespace tolvar::loadlist;

namespace {

// Games are available unless a test says otherwise, so a 0 at the end of a row marks a missing
// set.
GameEntry Game(std::string rom, std::string title, std::string year, std::string maker, std::string system,
                int available = 1, std::string listMark = "") {
    GameEntry g;
    g.RomName = std::move(rom);
    g.Description = std::move(title);
    g.Year = std::move(year);
    g.Maker = std::move(maker);
    g.System = std::move(system);
    g.Available = available;
    g.ListMark = std::move(listMark);
    return g;
}

// Only the sign of the result carries meaning. Bytes compare as unsigned values, so high bytes
// sort after ASCII.
int Bytes(std::string_view a, std::string_view b) { return a.compare(b); }

// Compares letter by letter in lower case, and when one text begins with the other the shorter
// comes first: "ns" against "NS2" gives -1. The cast to unsigned char is required because tolower
// is undefined for negative values, which high bytes can be in a signed char.
int Caseless(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = std::tolower(static_cast<unsigned char>(a[i])) - std::tolower(static_cast<unsigned char>(b[i]));
        if (d != 0) return d;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Rows are indices into games, not copies. Turning them into set names keeps their order, so the
// comparisons check the order as well as the selection.
std::vector<std::string> RomsOf(const std::vector<int>& rows, const std::vector<GameEntry>& games) {
    std::vector<std::string> out;
    for (int r : rows) out.push_back(games[static_cast<std::size_t>(r)].RomName);
    return out;
}

// "ns21" is the one missing set, and "ns1" has its maker in lower case, which separates a
// case-sensitive test from a caseless one.
const std::vector<GameEntry> kBoards = {
    Game("ns2", "A", "1988", "Namco", "Namco System 2"),
    Game("ns21", "B", "1990", "Namco Ltd.", "Namco System 21", 0),
    Game("ns1", "C", "1987", "namco", "Namco System 1"),
    Game("cps", "D", "1991", "Capcom", "CPS-1"),
};

}  // namespace

TEST(LoadListFilter, SubstringTestsAndMissingSets) {
    struct Case {
        const char* query1;
        const char* query2;
        bool showMissings;
        std::vector<std::string> roms;
    };
    // "--" switches a filter off, and the filters must hold together. "Namco" with "Namco System
    // 1" gives nothing: that board belongs to "ns1", whose maker is "namco", and neither "Namco
    // System 2" nor "Namco System 21" contains the text.
    const Case cases[] = {
        {"--", "--", true, {"ns2", "ns21", "ns1", "cps"}},
        {"--", "Namco System 2", true, {"ns2", "ns21"}},   // "Namco System 21" holds it
        {"--", "Namco System 2", false, {"ns2"}},
        {"Namco", "--", true, {"ns2", "ns21"}},             // case-sensitive: not "namco"
        {"Namco", "Namco System 1", true, {}},
        {"", "--", true, {"ns2", "ns21", "ns1", "cps"}},   // an empty maker is in every maker
        {"--", "--", false, {"ns2", "ns1", "cps"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query1) + " / " + c.query2);
        // The year is left out of the braces here, and an unset year must filter nothing.
        EXPECT_EQ(RomsOf(FilterRows(kBoards, {c.query1, c.query2, c.showMissings}), kBoards), c.roms);
    }
}

TEST(LoadListFilter, YearIsAnExactTestBesideMakerAndBoard) {
    const std::vector<GameEntry> games = {
        Game("a", "", "1987", "Namco", "Namco System 1"), Game("b", "", "1988", "Namco", "Namco System 2"),
        Game("c", "", "19870", "Namco", ""), Game("d", "", "1987", "Capcom", "CPS-1", 0), Game("e", "", "", "", ""),
    };
    struct Case {
        const char* maker;
        const char* board;
        bool showMissings;
        const char* year;
        std::vector<std::string> roms;
    };
    // Maker and board are found anywhere in their field, but the year has to be equal, otherwise
    // "1987" would also let in game "c" with "19870".
    const Case cases[] = {
        {"--", "--", true, "1987", {"a", "d"}},  // not "19870"
        {"--", "--", false, "1987", {"a"}},
        {"Namco", "--", true, "1987", {"a"}},
        {"--", "System 2", true, "1988", {"b"}},
        {"--", "System 2", true, "1987", {}},
        {"--", "--", true, "--", {"a", "b", "c", "d", "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maker) + " / " + c.board + " / " + c.year);
        EXPECT_EQ(RomsOf(FilterRows(games, {c.maker, c.board, c.showMissings, c.year}), games), c.roms);
    }
    // Each year appears once, although "1987" occurs twice, and the empty year gives no item. The
    // order is that of text, so "19870" falls between "1987" and "1988".
    EXPECT_EQ(YearItems(games), (std::vector<std::string>{"1987", "19870", "1988"}));
}

TEST(LoadListSearch, EveryWordMustMatchTheKeyAndFiltersStillApply) {
    // Keys as the window folds them: title, other title, set, maker, year, board.
    const std::vector<GameEntry> games = {
        Game("finlap", "", "1987", "Namco", "S2"), Game("sf2", "", "1991", "Capcom", "CPS-1", 0),
        Game("kof98", "", "1998", "SNK", "Neo Geo"), Game("ns", "", "1987", "Namco", "S1"),
    };
    // One key per game at the same index, with the fields separated by newlines and an empty field
    // leaving an empty line. The games above have no titles, so "fighter" can only be found
    // through these keys.
    const std::vector<std::string> keys = {
        "final lap\n\nfinlap\nnamco\n1987\ns2", "street fighter ii\n\nsf2\ncapcom\n1991\ncps-1",
        "king of fighters '98\nキング\nkof98\nsnk\n1998\nneo geo", "\n\nns\nnamco\n1987\ns1"};
    struct Case {
        const char* query;
        const char* maker;
        bool showMissings;
        std::vector<std::string> roms;
    };
    // Words are joined by "and", and each is searched in the whole key. "fighter 98" leaves only
    // "kof98": the key of "sf2" holds "fighter" but no "98".
    const Case cases[] = {
        {"", "--", true, {"finlap", "sf2", "kof98", "ns"}},
        {"fighter", "--", true, {"sf2", "kof98"}},
        {"fighter 1991", "--", true, {"sf2"}},          // every word, each anywhere
        {"1991 fighter", "--", true, {"sf2"}},
        {"  fighter   98 ", "--", true, {"kof98"}},     // runs of blanks split words
        {"キング", "--", true, {"kof98"}},
        {"namco 1987", "--", true, {"finlap", "ns"}},
        {"namco 1987", "Capcom", true, {}},             // with the maker filter
        {"fighter", "--", false, {"kof98"}},            // sf2 is missing
        {"lap\nnamco", "--", true, {"finlap"}},        // control bytes split too: no word holds the fields' separator
        {"zzz", "--", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // The words are split once and then used for both the full filter and the narrowing, so
        // the two results can be compared directly.
        const std::vector<std::string> words = SearchWords(c.query);
        EXPECT_EQ(RomsOf(FilterRows(games, {c.maker, "--", c.showMissings}, &keys, words), games), c.roms);
        // Narrowing the full list gives the same rows.
        const std::vector<int> all = FilterRows(games, {c.maker, "--", c.showMissings});
        EXPECT_EQ(RomsOf(NarrowRows(all, keys, words), games), c.roms);
    }
    EXPECT_EQ(SearchWords(" a  bc\t d "), (std::vector<std::string>{"a", "bc", "d"}));
    EXPECT_TRUE(SearchWords("   ").empty());
}

TEST(LoadListSearch, ANarrowingTextOnlyGrowsAtTheEnd) {
    struct Case {
        const char* previous;
        const char* next;
        bool narrows;
    };
    // Text added at the end makes the last word longer or adds another, so the new matches are
    // among the rows already shown. Any other edit counts as not narrowing, even "lap" to "flap",
    // and needs the full list again.
    const Case cases[] = {
        {"", "a", true},       {"fi", "fin", true},   {"fin", "fi", false}, {"fin", "fin lap", true},
        {"fin lap", "fin", false}, {"fin ", "fin l", true}, {"lap", "flap", false}, {"a b", "a c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrows(c.previous, c.next), c.narrows) << c.previous << " -> " << c.next;
}

TEST(LoadListCaption, TheCountFollowsTheListInBothLanguages) {
    struct Case {
        const char* engine;
        int listed, total;
        bool japanese;
        const char* caption;
    };
    // The number in the engine's text is replaced, not trusted: "5 games" with 15 of 15 listed
    // becomes "15 games". When fewer are listed both numbers appear, with commas between
    // thousands, and the Japanese form puts the total first. A text without the expected ending
    // keeps its wording and gets the count in parentheses of its own.
    const Case cases[] = {
        {" (Tolvar sound engine 1.0, 15 games)", 15, 15, false, " (Tolvar sound engine 1.0, 15 games)"},
        {" (Tolvar sound engine 1.0, 5 games)", 15, 15, true, " (Tolvar sound engine 1.0, 15 games)"},
        {" (Tolvar sound engine 1.0, 5 games)", 12, 6592, false, " (Tolvar sound engine 1.0, 12 of 6,592 games)"},
        {" (Tolvar sound engine 1.0, 5 games)", 12, 6592, true,
         " (Tolvar sound engine 1.0, 6,592 \u30b2\u30fc\u30e0\u4e2d 12)"},
        {" (E 2, 1 games)", 1, 1, false, " (E 2, 1 game)"},
        {" (E 2, 1 games)", 0, 1234567, false, " (E 2, 0 of 1,234,567 games)"},
        {"", 3, 3, false, " (3 games)"},  // an engine text of another form is kept
        {" (E)", 0, 3, false, " (E) (0 of 3 games)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptionText(c.engine, c.listed, c.total, c.japanese), c.caption) << c.engine;
}

TEST(LoadListFilter, MakerItemsCollapseCaseToTheFirstMetAndSort) {
    const std::vector<GameEntry> games = {
        Game("a", "", "", "sega", ""), Game("b", "", "", "Namco", ""), Game("c", "", "", "SEGA", ""),
        Game("d", "", "", "Capcom", ""), Game("e", "", "", "Namco", ""), Game("f", "", "", "namco", ""),
        Game("g", "", "", "", ""),  // a game without a maker gives no blank item
    };
    // "sega" is met before "SEGA" and "Namco" before "namco", so those spellings stay. The result
    // is in the order of the given compare, not in the order met.
    EXPECT_EQ(MakerItems(games, Caseless), (std::vector<std::string>{"Capcom", "Namco", "sega"}));
    EXPECT_TRUE(MakerItems({}, Caseless).empty());
}

TEST(LoadListFilter, SavedFilterTextChoosesItsItemOrFallsBackToAll) {
    std::vector<std::string> makers = {"--", "Capcom", "Namco"};
    std::string query = "Namco";
    // The item's index is returned, and the query may be rewritten: when no item matches, index 0
    // is chosen and the query becomes "--", so that the filter in force agrees with the item
    // shown.
    EXPECT_EQ(ChooseFilterItem(makers, query), 2);
    EXPECT_EQ(query, "Namco");
    query = "namco";  // exact bytes only
    EXPECT_EQ(ChooseFilterItem(makers, query), 0);
    EXPECT_EQ(query, "--");
    // One board name is the beginning of the other, so choosing an item has to compare whole
    // names, unlike the filter itself, which looks for a substring.
    std::vector<std::string> boards = {"--", "Namco System 2", "Namco System 21"};
    query = " Namco System 2";  // a blank kept from the settings file is part of the text
    EXPECT_EQ(ChooseFilterItem(boards, query), 0);
    EXPECT_EQ(query, "--");
    query = "Namco System 21";
    EXPECT_EQ(ChooseFilterItem(boards, query), 2);
}

TEST(LoadListFilter, BoardItemsAreTheCataloguesBoardsCollectedLikeMakers) {
    // Collected by the same rules as makers: "NES" and "nes" become one item in the form met
    // first, and the empty board is dropped.
    std::vector<GameEntry> games(5);
    games[0].System = "NES";
    games[1].System = "Sega Mega Drive";
    games[2].System = "nes";  // the same board for the caseless compare: the first form stays
    games[3].System = "";     // a board nobody named is no filter item
    games[4].System = "Game Boy";
    EXPECT_EQ(BoardItems(games, Caseless), (std::vector<std::string>{"Game Boy", "NES", "Sega Mega Drive"}));
}

TEST(LoadListSort, EachSortColumnOrdersTheRows) {
    // Index 9 and 10 tell text order from number order; "b" rows tie on the title.
    std::vector<GameEntry> games;
    // Eleven games, so that index 10 exists. All start with the title "x" and empty other fields,
    // and three are then replaced to give each column something to sort.
    for (int i = 0; i < 11; ++i) games.push_back(Game(std::string("r").append(std::to_string(i)), "x", "", "", ""));
    games[3] = Game("r3", "b", "1999", "M2", "S", 1, "Yes");
    games[9] = Game("r9", "b", "200", "M1", "T");
    games[10] = Game("r10", "a", "2000", "M3", "R", 1, "Yes");
    std::vector<int> all;
    for (int i = 0; i < 11; ++i) all.push_back(i);
    const ColumnCompare compare = TextColumnCompare(games, Bytes);

    auto firstThree = [&](int sortColumn) {
        // Sorts a copy, because rows that tie keep the order they came in and each case has to
        // start from catalogue order.
        std::vector<int> rows = all;
        SortRows(rows, sortColumn, compare);
        return std::vector<int>(rows.begin(), rows.begin() + 3);
    };
    struct Case {
        int sortColumn;
        std::vector<int> first;
    };
    // The sign gives the direction and the number the column. For -5 the boards are "T" for row 9,
    // "S" for row 3 and "R" for row 10, so descending order gives 9, 3, 10. Descending is not the
    // ascending list turned round: under -1 the tied "x" rows still run 0, 1, 2. An unknown column
    // sorts by title ascending, whichever its sign.
    const Case cases[] = {
        {0, {0, 1, 2}},     // no order: catalogue order
        {1, {10, 3, 9}},    // title; the tie keeps catalogue order
        {-1, {0, 1, 2}},    // descending: the "x" rows, still in catalogue order
        {2, {0, 1, 2}},     // year as text: empty years first
        {-2, {10, 9, 3}},   // "2000" > "200" > "1999"
        {3, {0, 1, 10}},    // "r0", "r1", "r10"
        {4, {0, 1, 2}},
        {-4, {10, 3, 9}},
        {-5, {9, 3, 10}},
        {-6, {3, 10, 0}},   // "Yes" rows first
        {7, {0, 1, 10}},    // index as text: 10 before 2 and 9
        {-7, {9, 8, 7}},
        {99, {10, 3, 9}},   // no such column: as the title
        {-99, {10, 3, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortColumn);
        EXPECT_EQ(firstThree(c.sortColumn), c.first);
    }
    EXPECT_EQ(CompareRows(9, 10, 7, compare) > 0, true);  // "9" after "10"
    EXPECT_EQ(CompareRows(9, 10, -7, compare) < 0, true);
    // Column 0 calls all rows equal, which leaves the catalogue order standing.
    EXPECT_EQ(CompareRows(9, 10, 0, compare), 0);
}

TEST(LoadListSort, ColumnClicksReverseTheSameColumnAndStartOthersAscending) {
    struct Case {
        int sortColumn, clicked, result;
    };
    // Clicking the column already sorted by flips the sign, and any other column starts ascending.
    // In the last case 99 is no column and stands for ascending title, so a click on column 1
    // reverses it to -1.
    const Case cases[] = {
        {1, 2, 2}, {2, 2, -2}, {-2, 2, 2}, {-2, 1, 1}, {0, 3, 3}, {7, 1, 1}, {-7, 6, 6}, {99, 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColumnClick(c.sortColumn, c.clicked), c.result) << c.sortColumn << " " << c.clicked;
}

TEST(LoadListSelection, RebuildKeepsTheRememberedGameElseTheFirstRow) {
    const std::vector<GameEntry> games = {
        Game("a", "", "", "", ""), Game("b", "", "", "", ""), Game("c", "", "", "", ""), Game("b", "", "", "", ""),
    };
    // Each value is a catalogue index and its position is the row, so "a", index 0, is in row 3.
    const std::vector<int> sorted = {2, 3, 1, 0};
    EXPECT_EQ(RowAfterRebuild(sorted, games, "a"), 3);
    // The "b" games have indices 1 and 3. The later one, 3, sits in row 1, and that row is
    // returned rather than row 2.
    EXPECT_EQ(RowAfterRebuild(sorted, games, "b"), 1);  // two "b": the one met last in catalogue order
    EXPECT_EQ(RowAfterRebuild(sorted, games, "gone"), 0);
    // An empty list has no row to fall back on, hence -1 instead of 0.
    EXPECT_EQ(RowAfterRebuild({}, games, "a"), -1);
    EXPECT_EQ(FindRomRow(sorted, games, "b"), 1);  // the first in list order
    // Unlike the rebuild, this search does not fall back to the first row, so a caller can tell
    // that the game is not listed.
    EXPECT_EQ(FindRomRow(sorted, games, "gone"), -1);
}
