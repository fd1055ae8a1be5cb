// Display conversion of byte strings: UTF-8 stays, other bytes follow the interface's code page.
#include "common/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

TEST(Text, Utf8Validity) {
    struct { const char* bytes; bool valid; } cases[] = {
        {"plain", true}, {"\xE6\xA1\x9C", true}, {"\xF0\x9F\x8E\xB5", true}, {"", true},
        {"\x82\xA0", false},            // Shift-JIS hiragana a
        {"\xE6\xA1", false},            // cut short
        {"\xC0\xAF", false},            // overlong
        {"\xED\xA0\x80", false},        // surrogate
        {"\xF4\x90\x80\x80", false},    // past U+10FFFF
        {"\xFF", false}};
    for (auto c : cases) EXPECT_EQ(tolvar::isValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Text, DisplayFollowsTheInterfaceCodePage) {
    EXPECT_EQ(tolvar::displayUtf8("\xE6\xA1\x9C", true), "\xE6\xA1\x9C");    // UTF-8 kept
    EXPECT_EQ(tolvar::displayUtf8("\x8D\xF7", true), "\xE6\xA1\x9C");        // CP932 sakura
    EXPECT_EQ(tolvar::displayUtf8("caf\xE9", false), "caf\xC3\xA9");         // CP1252 e-acute
    EXPECT_EQ(tolvar::displayUtf8("\x80", false), "\xE2\x82\xAC");           // CP1252 euro
    // A byte CP932 cannot map becomes U+FFFD and the rest still converts.
    EXPECT_EQ(tolvar::displayUtf8("\xA0" "a", true), "\xEF\xBF\xBD" "a");
}

// What a byte sequence the code page does not define becomes, in the middle and where a
// double-byte character is cut short at the end.
TEST(Text, UndefinedBytesFailOrAreReplacedOneByOne) {
    using tolvar::CodePage;
    using tolvar::Undefined;
    struct Case { std::string_view bytes; CodePage page; Undefined undefined; std::optional<std::string> out; };
    const Case cases[] = {
        {"a\x81" "b", CodePage::Cp1252, Undefined::Fail, std::nullopt},
        {"a\x81" "b", CodePage::Cp1252, Undefined::Blank, "a b"},
        {"a\x81" "b", CodePage::Cp1252, Undefined::Replacement, "a\xEF\xBF\xBD" "b"},
        {"\x8D\xF7\x8D", CodePage::Cp932, Undefined::Fail, std::nullopt},
        {"\x8D\xF7\x8D", CodePage::Cp932, Undefined::Blank, "\xE6\xA1\x9C "},
        {"\x8D\xF7\x8D", CodePage::Cp932, Undefined::Replacement, "\xE6\xA1\x9C\xEF\xBF\xBD"},
        {"", CodePage::Cp932, Undefined::Fail, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tolvar::fromCodePage(c.bytes, c.page, c.undefined), c.out) << c.bytes;

    // Every byte replaced, each by three: the output outgrows the input threefold.
    const std::string undefined(1000, '\x81');
    std::string replaced;
    for (int i = 0; i < 1000; ++i) replaced += "\xEF\xBF\xBD";
    EXPECT_EQ(tolvar::fromCodePage(undefined, CodePage::Cp1252, Undefined::Replacement), replaced);
}

TEST(Text, JsonEscapes) {
    EXPECT_EQ(tolvar::jsonString("a\"b\\c\n\r\t\x01"), "\"a\\\"b\\\\c\\n\\r\\t\\u0001\"");
    EXPECT_EQ(tolvar::jsonString("\xE6\xA1\x9C"), "\"\xE6\xA1\x9C\"");
}

}  // namespace
