// The text rules every reader of the program's own files and the game database share: the
// number rule and the trim.
#include "gamefiles/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

TEST(NumberRule, Cases) {
    struct { const char* text; std::optional<int> value; } cases[] = {
        {"12", 12}, {"  12", 12}, {"+7", 7}, {"-7", -7}, {"$10", 16}, {"0x1F", 31}, {"0X1f", 31},
        {"x10", 16}, {"X10", 16}, {"-$10", -16}, {"$FFFFFFFF", -1}, {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt}, {"$100000000", std::nullopt},
        {"", std::nullopt}, {"  ", std::nullopt}, {"12 ", std::nullopt}, {"1a", std::nullopt},
        {"$", std::nullopt}, {"0x", std::nullopt}, {"+", std::nullopt}, {"$G", std::nullopt},
        {"--1", std::nullopt}, {"0", 0}, {"007", 7}};
    for (auto c : cases) EXPECT_EQ(tolvar::parseNumber(c.text), c.value) << '"' << c.text << '"';
}

// Spaces and control characters (code 32 or less) go from both ends; bytes from 128 up are
// text (a Shift-JIS lead byte, UTF-8), and so is what lies between.
TEST(Trim, TakesBlanksFromBothEndsOnly) {
    using namespace std::string_view_literals;
    struct { std::string_view text, trimmed; } cases[] = {
        {"", ""}, {" \t\r\n\x01\x1F ", ""}, {"a", "a"}, {"  a b  ", "a b"}, {"\ta\t", "a"},
        {"\x7F", "\x7F"}, {" \x83\x41 ", "\x83\x41"}, {"\xE3\x80\x80x", "\xE3\x80\x80x"},
        {"\0a\0"sv, "a"}, {"!a!", "!a!"}};
    for (auto c : cases) EXPECT_EQ(tolvar::trimBlanks(c.text), c.trimmed) << '"' << c.text << '"';
}

}  // namespace
