// The time editor's rules: calendar numbers, display text, format checks, property writes
// and their errors, field choice, stepping at the field and calendar ends, typed digits.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controls/datetimemodel.h"

using namespace tolvar;

namespace {

double DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

std::string Fields(double v) {
    const TDateTimeFields f = DecodeDateTime(v);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second, f.msec);
    return buf;
}

// An editor with recorded errors and beeps. Load() goes through a form load, which is the
// only way to a range that reaches the calendar's ends (year 1).
struct Editor {
    DateTimeModel m{0.0};
    std::vector<std::pair<DateTimeError, std::string>> errors;
    int beeps = 0;
    int changes = 0;

    Editor() {
        m.OnChange = [this] { ++changes; };
        m.OnBeep = [this] { ++beeps; };
    }
    void CatchErrors() {
        m.OnError = [this](DateTimeError code, const std::string& text) { errors.emplace_back(code, text); };
    }
    void Load(DateTimeMode mode, const std::string& date, const std::string& time, double min, double max,
              double value) {
        DateTimeStored s;
        s.Mode = mode;
        s.FormatDate = date;
        s.FormatTime = time;
        s.Min = min;
        s.Max = max;
        s.Value = value;
        m.LoadFromForm(s);
    }
    std::string LastError() const { return errors.empty() ? "" : errors.back().second; }
};

// The Options dialog's editor, as its form stores it.
void LoadOptionsEditor(DateTimeModel& m) {
    DateTimeStored s;
    s.Mode = edmTime;
    s.FormatTime = "nn:ss";
    s.Min = 0.9583449074074074;  // 23:00:01
    s.Max = 0.9999999883600594;  // 23:59:59.999
    s.Value = 0.9999999883600594;
    s.Loop = edlAll;
    s.MSecStep = 1;
    m.LoadFromForm(s);
}

}  // namespace

TEST(DateTimeNumbers, CalendarFieldsAreExactToTheMillisecond) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), kMinDateTime);
    EXPECT_EQ(EncodeDate(9999, 12, 31), kMaxDate);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_EQ(DT(9999, 12, 31, 23, 59, 59, 999), kMaxDateTime);
    EXPECT_EQ(Fields(kMaxTime), "1899/12/30 23:59:59.999");
    EXPECT_EQ(Fields(0.9583449074074074), "1899/12/30 23:00:01.000");
    // Before 1899-12-30 the fraction still counts the time forward from midnight.
    EXPECT_EQ(DT(1899, 12, 29, 6), -1.25);
    EXPECT_EQ(Fields(-1.25), "1899/12/29 06:00:00.000");
    // A hair below midnight is midnight of the next day, not 23:59:59.999.
    EXPECT_EQ(Fields(45000.0 - 1e-10), "2023/03/15 00:00:00.000");
    // Every millisecond of a day (sampled) comes back as it went in, on dates far apart.
    for (int y : {1, 1900, 2024, 9999}) {
        for (int ms = 0; ms < 86400000; ms += 997) {
            const TDateTimeFields f{y, 2, 28, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
            ASSERT_EQ(DecodeDateTime(EncodeDateTime(f)), f) << y << " " << ms;
        }
    }
    int h, m, s, ms;
    DecodeTime(EncodeTime(23, 75, 10, 0), h, m, s, ms);  // arithmetic: 23:75 is 00:15 next day
    EXPECT_EQ(h * 10000 + m * 100 + s, 1510);
    double t = -1;
    EXPECT_FALSE(TryEncodeTime(23, 60, 0, 0, t));
    EXPECT_EQ(t, -1);
    EXPECT_TRUE(TryEncodeTime(23, 0, 1, 0, t));
    EXPECT_EQ(t, 0.9583449074074074);
}

TEST(DateTimeDisplay, FormatElements) {
    const double v = DT(2024, 2, 29, 7, 5, 9, 45);    // a Thursday
    const double pm = DT(2024, 2, 29, 13, 5, 9, 45);
    const double midnight = DT(2024, 2, 29, 0, 5);
    TDateTimeLocale dots;
    dots.dateSeparator = "-";
    dots.timeSeparator = ".";
    struct Case {
        const char* format;
        double value;
        const char* text;
        TDateTimeLocale locale = {};
    } cases[] = {
        {"yyyy/mm/dd hh:nn:ss", v, "2024/02/29 07:05:09"},
        {"yy/m/d h:n:s", v, "24/2/29 7:5:9"},
        {"hh:nn:ss.lll", v, "07:05:09.045"},
        {"hh:nn:ss LLL", v, "07:05:09 045"},
        {"ss lll lll", v, "09 045 lll"},            // only the first
        {"'lll' ss lll", v, "045 09 lll"},          // the first may be quoted text
        {"mmm d, yyyy (ddd)", v, "Feb 29, 2024 (Thu)"},
        {"mmmm dddd", v, "February Thursday"},
        {"'hh:nn' \"at\" hh", v, "hh:nn at 07"},
        {"h:nn am/pm", pm, "1:05 pm"},
        {"h:nn AM/PM", midnight, "12:05 AM"},
        {"h A/P", v, "7 A"},
        {"hh ampm", pm, "01 PM"},
        {"hh 'am/pm'", pm, "13 am/pm"},             // a quoted marker is no marker
        {"hh:nn ok!", v, "07:05 ok!"},
        {"hh:mm", v, "07:02"},                      // m is the month, also after an hour
        {"yyyy/mm/dd hh:nn", v, "2024-02-29 07.05", dots},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDisplayText(c.format, c.value, c.locale).text, c.text) << c.format;
}

TEST(DateTimeDisplay, FieldsAreTheDigitRunsOfTheFieldLetters) {
    const TDisplayText d = FormatDisplayText("yy/m/dd 'h' hh:nn:ss.lll", DT(2024, 2, 9, 7, 5, 9, 45));
    ASSERT_EQ(d.text, "24/2/09 h 07:05:09.045");
    struct Expected {
        int field;
        size_t start, length;
    } expected[] = {{dtfYear, 0, 2},    {dtfMonth, 3, 1},   {dtfDay, 5, 2},   {dtfHour, 10, 2},
                    {dtfMinute, 13, 2}, {dtfSecond, 16, 2}, {dtfMSec, 19, 3}};
    ASSERT_EQ(d.fields.size(), std::size(expected));
    for (size_t i = 0; i < d.fields.size(); ++i) {
        EXPECT_EQ(d.fields[i].field, expected[i].field) << i;
        EXPECT_EQ(d.fields[i].start, expected[i].start) << i;
        EXPECT_EQ(d.fields[i].length, expected[i].length) << i;
    }
    // Names and quoted milliseconds are no fields.
    const TDisplayText names = FormatDisplayText("mmm dd 'lll'", DT(2024, 2, 9));
    EXPECT_EQ(names.text, "Feb 09 000");
    ASSERT_EQ(names.fields.size(), 1u);
    EXPECT_EQ(names.fields[0].field, dtfDay);
}

TEST(DateTimeFormats, ChecksAndTheirMessages) {
    const std::string dateGap = "日付形式文字の間には区切り文字が必要です";
    const std::string timeGap = "時刻形式文字の間には区切り文字が必要です";
    struct Case {
        bool date;
        const char* format;
        std::string message;
    } cases[] = {
        {true, "yyyy/mm/dd", ""},
        {true, "yyyy/mm/dd 'hh:nn' \"ddd\"", ""},
        {true, "yyyy/mm/dd hh", "時刻形式文字は含められません"},
        {true, "yyyy/mm/dd lll", "時刻形式文字は含められません"},
        {true, "dddd yyyy", "日付形式文字 d による曜日／日付表現には対応していません"},
        {true, "yy/mm/ddd", "日付形式文字 d による曜日／日付表現には対応していません"},
        {true, "ee/yy", "形式文字 [E] には対応していません"},
        {true, "yyyy/mm/dd hh c", "時刻形式文字は含められません"},  // left to right: H comes first
        {true, "yyyymm/dd", "[Y] と [M] が密接しています.\r\n" + dateGap},
        {true, "yyyy/mmDD", "[M] と [D] が密接しています.\r\n" + dateGap},
        {false, "hh:nn:ss.lll", ""},
        {false, "yyyymm hh", ""},  // date letters are not checked in a time format
        {false, "hhnn", "[H] と [N] が密接しています.\r\n" + timeGap},
        {false, "hh:nn:sslll", "[S] と [L] が密接しています.\r\n" + timeGap},
        {false, "hh:nn t", "形式文字 [T] には対応していません"},
        {false, "hh:nn:ss.zzz", "形式文字 [Z] には対応していません"},
        {false, "hh:nn 'zg'", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.date ? CheckFormatDate(c.format) : CheckFormatTime(c.format), c.message) << c.format;
}

TEST(DateTimeFormats, AFailedWriteKeepsTheFormatAndAGoodOneResetsTheRange) {
    Editor e;
    e.CatchErrors();
    e.m.SetMode(edmTime);
    e.m.SetFormatTime("hhnn");
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].first, edeFormat);
    EXPECT_EQ(e.errors[0].second, "[H] と [N] が密接しています.\r\n時刻形式文字の間には区切り文字が必要です");
    EXPECT_EQ(e.m.FormatTime(), "hh:nn:ss");
    e.m.SetMax(EncodeTime(12, 0, 0, 0));
    e.m.SetFormatTime("nn:ss");
    EXPECT_EQ(e.m.ActiveFormat(), "nn:ss");
    EXPECT_EQ(e.m.Max(), kMaxTime);  // back to the mode's range

    e.m.OnError = nullptr;
    try {
        e.m.SetFormatDate("yyyy/mm/dd hh");
        FAIL() << "no exception";
    } catch (const EEditDateTimeError& error) {
        EXPECT_STREQ(error.what(), "時刻形式文字は含められません");
    }
    EXPECT_EQ(e.m.FormatDate(), "yyyy/mm/dd");
}

TEST(DateTimeWrites, RangeErrorsByModeWithTheirCodes) {
    struct Case {
        DateTimeMode mode;
        bool max;
        double value;
        std::string message;
    } cases[] = {
        {edmDateTime, true, kMaxDateTime + 0.001, "9999/12/31 23:59:59\"999 を超える最大値の設定はできません"},
        {edmDateTime, true, 1.9, "1900/01/01 00:00:00\"000 を下回る最大値の設定はできません"},
        {edmDateTime, false, kMaxDateTime + 0.001, "9999/12/31 23:59:59\"999 を上回る最小値の設定はできません"},
        {edmDateTime, false, 1.9, "1900/01/01 00:00:00\"000 を下回る最小値の設定はできません"},
        {edmDate, true, 2958466.2, "9999/12/31 を上回る最大値の設定はできません"},
        {edmDate, true, 1.9, "1900/01/01 を下回る最大値の設定はできません"},
        {edmDate, false, 2958466.2, "9999/12/31 を上回る最小値の設定はできません"},
        {edmDate, false, 1.9, "1900/01/01 を下回る最小値の設定はできません"},
        // The range crossing itself: Max below a non-zero Min, Min above Max.
        {edmDateTime, true, 29000.0, "Max 設定値が、Minﾌﾟﾛﾊﾟﾃｨの値を下回っています。"},
        {edmDateTime, false, 51000.0, "Min 設定値が、Maxﾌﾟﾛﾊﾟﾃｨの値を上回っています。"},
        {edmTime, true, EncodeTime(1, 0, 0, 0), "Max 設定値が、Minﾌﾟﾛﾊﾟﾃｨの値を下回っています。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Editor e;
        e.m.SetMode(c.mode);
        if (c.mode == edmTime) {
            e.m.SetMin(EncodeTime(2, 0, 0, 0));
        } else {
            e.m.SetMax(50000.0);
            e.m.SetMin(30000.0);
        }
        const double min = e.m.Min(), max = e.m.Max();
        // Without a handler the write raises; with one the handler gets the code.
        try {
            c.max ? e.m.SetMax(c.value) : e.m.SetMin(c.value);
            ADD_FAILURE() << "no exception";
        } catch (const EEditDateTimeError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        e.CatchErrors();
        c.max ? e.m.SetMax(c.value) : e.m.SetMin(c.value);
        ASSERT_EQ(e.errors.size(), 1u);
        EXPECT_EQ(e.errors[0].first, c.max ? edeMax : edeMin);
        EXPECT_EQ(e.errors[0].second, c.message);
        EXPECT_EQ(e.m.Min(), min);
        EXPECT_EQ(e.m.Max(), max);
    }
}

TEST(DateTimeWrites, RangeCutsByModeAndValueFollowsIt) {
    Editor e;
    e.m.SetMode(edmTime);
    e.m.SetValue(0.5);
    e.m.SetMax(1.25);
    EXPECT_EQ(e.m.Max(), 0.25);
    EXPECT_EQ(e.m.Value(), 0.25);  // the value is brought into the new range
    e.m.SetMin(3.125);
    EXPECT_EQ(e.m.Min(), 0.125);

    Editor d;
    d.m.SetMode(edmDate);
    d.m.SetMin(40000.7);
    EXPECT_EQ(d.m.Min(), 40000.0);
    d.m.SetMax(41000.9);
    EXPECT_EQ(d.m.Max(), 41000.0);
    EXPECT_EQ(d.m.Value(), 40000.0);
}

TEST(DateTimeWrites, ValueOutsideTheRange) {
    Editor e;
    e.m.SetMode(edmTime);
    e.m.SetMin(EncodeTime(1, 0, 0, 0));
    e.m.SetMax(EncodeTime(2, 0, 0, 0));
    e.m.SetValue(EncodeTime(1, 30, 0, 0));
    e.changes = 0;
    // Without a handler the value is brought to the nearer end, silently.
    e.m.SetValue(EncodeTime(3, 0, 0, 0));
    EXPECT_EQ(e.m.Value(), EncodeTime(2, 0, 0, 0));
    e.m.SetValue(EncodeTime(0, 30, 0, 0));
    EXPECT_EQ(e.m.Value(), EncodeTime(1, 0, 0, 0));
    EXPECT_EQ(e.changes, 2);
    e.m.SetValue(EncodeTime(1, 0, 0, 0));
    EXPECT_EQ(e.changes, 2);  // the same value is no change
    // With one it is an error and the value stays.
    e.CatchErrors();
    e.m.SetValue(EncodeTime(3, 0, 0, 0));
    e.m.SetValue(EncodeTime(0, 30, 0, 0));
    ASSERT_EQ(e.errors.size(), 2u);
    EXPECT_EQ(e.errors[0], std::make_pair(edeValue, std::string("入力値が Max プロパティを上回っています")));
    EXPECT_EQ(e.errors[1], std::make_pair(edeValue, std::string("入力値が Min プロパティを下回っています")));
    EXPECT_EQ(e.m.Value(), EncodeTime(1, 0, 0, 0));
    // One bit above Max is Max: ranges are compared on the shown millisecond grid.
    e.m.SetMax(kMaxTime);
    e.m.SetValue(EncodeTime(23, 59, 59, 999));
    EXPECT_EQ(e.errors.size(), 2u);
}

TEST(DateTimeWrites, MSecStepAndCanNull) {
    Editor e;
    for (auto [in, out] : {std::pair{0, 1}, {-5, 1}, {1000, 999}, {5000, 999}, {250, 250}}) {
        e.m.SetMSecStep(in);
        EXPECT_EQ(e.m.MSecStep(), out) << in;
    }

    e.m.SetMode(edmDate);
    e.m.SetValue(40000);
    e.m.KeyDown(ekDelete);  // consumed, but without CanNull nothing happens
    EXPECT_EQ(e.m.Value(), 40000);
    e.m.SetCanNull(true);
    EXPECT_TRUE(e.m.KeyDown(ekDelete));
    EXPECT_EQ(e.m.Value(), 0);
    EXPECT_EQ(e.m.ShownText(), "    /  /  ");  // only the separators
    e.m.SetMode(edmDateTime);
    e.m.SetFormatTime("hh:nn 'Uhr'");
    EXPECT_EQ(e.m.ShownText(), "    /  /     :    ");
    e.m.SetCanNull(false);
    EXPECT_EQ(e.m.Value(), kMinDateTime);  // no null without CanNull
    EXPECT_EQ(e.m.ShownText(), "1900/01/01 00:00 Uhr");
}

TEST(DateTimeLoad, StoredPropertiesOnlyStoreUntilTheEnd) {
    DateTimeModel m(DT(2024, 5, 1, 12));
    m.BeginLoad();
    EXPECT_EQ(m.Value(), 0);
    EXPECT_EQ(m.FormatDate(), "");
    EXPECT_EQ(m.FormatTime(), "");
    m.SetMax(5e6);  // outside every range: stored, no error
    m.SetMode(edmDate);
    EXPECT_EQ(m.Max(), 5e6);
    m.SetValue(6e6);
    EXPECT_EQ(m.Value(), 6e6);
    EXPECT_THROW(m.SetFormatDate("yyyymm"), EEditDateTimeError);  // formats are still checked
    m.EndLoad();

    LoadOptionsEditor(m);
    EXPECT_FALSE(m.Loading());
    EXPECT_EQ(m.Mode(), edmTime);
    EXPECT_EQ(m.FormatDate(), "");
    EXPECT_EQ(m.ActiveFormat(), "nn:ss");
    EXPECT_EQ(m.Min(), 0.9583449074074074);
    EXPECT_EQ(m.Max(), 0.9999999883600594);
    EXPECT_EQ(m.ShownText(), "59:59");
}

TEST(DateTimeFields, NextAndPreviousFollowTheFormatAndMode) {
    struct Case {
        DateTimeMode mode;
        const char* date;
        const char* time;
        int from;
        TEditKey key;
        int to;
    } cases[] = {
        {edmDateTime, "yyyy/mm/dd", "hh:nn:ss.lll", dtfMSec, ekRight, dtfYear},
        {edmDateTime, "yyyy/mm/dd", "hh:nn:ss.lll", dtfYear, ekLeft, dtfMSec},
        {edmDateTime, "yyyy/mm/dd", "hh:nn:ss", dtfYear, ekBackspace, dtfSecond},
        {edmDateTime, "yyyy/mm/dd", "hh:nn:ss", dtfDay, ekRight, dtfHour},
        {edmDate, "yyyy/mm/dd", "hh:nn:ss", dtfDay, ekRight, dtfYear},
        {edmDate, "yyyy/mm/dd", "hh:nn:ss", dtfYear, ekLeft, dtfDay},
        {edmDate, "dd/mm", "hh:nn:ss", dtfMonth, ekRight, dtfDay},
        {edmDate, "dd/mm", "hh:nn:ss", dtfDay, ekRight, dtfMonth},  // the year is not in the format
        {edmTime, "yyyy/mm/dd", "hh:nn:ss.lll", dtfMSec, ekRight, dtfHour},
        {edmTime, "yyyy/mm/dd", "hh:nn:ss.lll", dtfHour, ekLeft, dtfMSec},
        {edmTime, "yyyy/mm/dd", "nn:ss", dtfMinute, ekLeft, dtfSecond},
        {edmTime, "yyyy/mm/dd", "nn:ss", dtfSecond, ekRight, dtfMinute},
        {edmTime, "yyyy/mm/dd", "nn 'hh'", dtfMinute, ekRight, dtfMinute},  // quoted letters do not count
    };
    for (const Case& c : cases) {
        Editor e;
        e.m.SetMode(c.mode);
        e.m.SetFormatDate(c.date);
        e.m.SetFormatTime(c.time);
        e.m.SetCurrentField(c.from);
        EXPECT_TRUE(e.m.KeyDown(c.key));
        EXPECT_EQ(e.m.CurrentField(), c.to) << c.date << " " << c.time << " from " << c.from;
    }
    // A new editor starts at the year; its first paint moves it to a shown field.
    Editor e;
    LoadOptionsEditor(e.m);
    EXPECT_EQ(e.m.CurrentField(), dtfYear);
    e.m.EnsureCurrentFieldShown();
    EXPECT_EQ(e.m.CurrentField(), dtfMinute);
}

TEST(DateTimeFields, ClickChoosesTheNearerMark) {
    DateTimeModel m(DT(2024, 2, 9, 7, 5));
    m.SetFormatTime("hh:nn");
    ASSERT_EQ(m.Display().text, "2024/02/09 07:05");
    // 8 pixels a character: the marks (first digit's right edge + 2) are 10, 50, 74, 98, 122.
    auto width = [](const std::string& s) { return int(s.size()) * 8; };
    struct Case {
        int x, field;
    } cases[] = {{-20, dtfYear}, {0, dtfYear},    {30, dtfYear},   {31, dtfMonth}, {50, dtfMonth},
                 {62, dtfMonth}, {63, dtfDay},    {74, dtfDay},    {110, dtfHour}, {111, dtfMinute},
                 {122, dtfMinute}, {500, dtfMinute}};
    for (const Case& c : cases) {
        m.SetCurrentField(dtfSecond);
        m.ClickAt(c.x, width);
        EXPECT_EQ(m.CurrentField(), c.field) << c.x;
    }
}

// Stepping one field, in both loop modes, at the field's and the calendar's ends.
TEST(DateTimeStep, FieldAndCalendarEnds) {
    struct Case {
        int field;
        DateTimeLoopMode loop;
        int direction;
        double from;
        double to;
    } cases[] = {
        {dtfYear, edlAll, +1, DT(2023, 6, 15, 10), DT(2024, 6, 15, 10)},
        {dtfYear, edlAll, +1, DT(2024, 2, 29), DT(2025, 2, 28)},
        {dtfYear, edlAll, +1, DT(9999, 6, 15), DT(9999, 6, 15)},
        {dtfYear, edlAll, -1, DT(1, 6, 15), DT(1, 6, 15)},
        {dtfYear, edlLoop, +1, DT(9999, 6, 15, 10), DT(1, 6, 15, 10)},
        {dtfYear, edlLoop, -1, DT(1, 6, 15), DT(9999, 6, 15)},
        {dtfMonth, edlAll, +1, DT(2024, 12, 15, 10), DT(2025, 1, 15, 10)},
        {dtfMonth, edlLoop, +1, DT(2024, 12, 15, 10), DT(2024, 1, 15, 10)},
        {dtfMonth, edlAll, -1, DT(2024, 1, 15), DT(2023, 12, 15)},
        {dtfMonth, edlLoop, -1, DT(2024, 1, 15), DT(2024, 12, 15)},
        {dtfMonth, edlAll, +1, DT(9999, 12, 15), DT(9999, 12, 15)},
        {dtfMonth, edlAll, -1, DT(1, 1, 15), DT(1, 1, 15)},
        {dtfMonth, edlAll, +1, DT(2024, 1, 31), DT(2024, 2, 29)},
        {dtfMonth, edlAll, +1, DT(2023, 1, 31), DT(2023, 2, 28)},
        {dtfMonth, edlLoop, -1, DT(2023, 3, 31), DT(2023, 2, 28)},
        {dtfDay, edlAll, +1, DT(2024, 2, 29, 10), DT(2024, 3, 1, 10)},
        {dtfDay, edlLoop, +1, DT(2024, 2, 29, 10), DT(2024, 2, 1, 10)},
        {dtfDay, edlAll, +1, DT(2024, 12, 31), DT(2025, 1, 1)},
        {dtfDay, edlAll, +1, DT(9999, 12, 31), DT(9999, 12, 31)},
        {dtfDay, edlAll, -1, DT(2024, 3, 1), DT(2024, 2, 29)},
        {dtfDay, edlLoop, -1, DT(2024, 3, 1), DT(2024, 3, 31)},
        {dtfDay, edlAll, -1, DT(2024, 1, 1), DT(2023, 12, 31)},
        {dtfDay, edlAll, -1, DT(1, 1, 1), DT(1, 1, 1)},
        {dtfHour, edlAll, +1, DT(2024, 2, 29, 23, 30), DT(2024, 3, 1, 0, 30)},
        {dtfHour, edlLoop, +1, DT(2024, 2, 29, 23, 30), DT(2024, 2, 29, 0, 30)},
        {dtfHour, edlAll, -1, DT(2024, 3, 1, 0, 30), DT(2024, 2, 29, 23, 30)},
        {dtfHour, edlLoop, -1, DT(2024, 3, 1, 0, 30), DT(2024, 3, 1, 23, 30)},
        {dtfMinute, edlAll, +1, DT(2024, 3, 1, 10, 59, 30), DT(2024, 3, 1, 11, 0, 30)},
        {dtfMinute, edlLoop, +1, DT(2024, 3, 1, 10, 59, 30), DT(2024, 3, 1, 10, 0, 30)},
        {dtfMinute, edlLoop, -1, DT(2024, 3, 1, 10, 0, 30), DT(2024, 3, 1, 10, 59, 30)},
        {dtfSecond, edlAll, +1, DT(2024, 3, 1, 10, 0, 59), DT(2024, 3, 1, 10, 1, 0)},
        {dtfSecond, edlLoop, +1, DT(2024, 3, 1, 10, 0, 59), DT(2024, 3, 1, 10, 0, 0)},
        {dtfSecond, edlAll, -1, DT(2024, 3, 1, 10, 0, 0), DT(2024, 3, 1, 9, 59, 59)},
        {dtfMSec, edlAll, +1, DT(2024, 3, 1, 10, 0, 0, 900), DT(2024, 3, 1, 10, 0, 1, 150)},
        {dtfMSec, edlLoop, +1, DT(2024, 3, 1, 10, 0, 0, 900), DT(2024, 3, 1, 10, 0, 0, 150)},
        {dtfMSec, edlAll, -1, DT(2024, 3, 1, 10, 0, 0, 100), DT(2024, 3, 1, 9, 59, 59, 850)},
        {dtfMSec, edlLoop, -1, DT(2024, 3, 1, 10, 0, 0, 100), DT(2024, 3, 1, 10, 0, 0, 850)},
    };
    for (const Case& c : cases) {
        Editor e;
        e.Load(edmDateTime, "yyyy/mm/dd", "hh:nn:ss.lll", DT(1, 1, 1), kMaxDateTime, c.from);
        e.m.SetLoop(c.loop);
        e.m.SetMSecStep(250);
        e.m.SetCurrentField(c.field);
        c.direction > 0 ? e.m.StepUp() : e.m.StepDown();
        EXPECT_EQ(Fields(e.m.Value()), Fields(c.to))
            << "field " << c.field << (c.loop == edlAll ? " all " : " loop ") << c.direction << " from "
            << Fields(c.from);
    }
}

TEST(DateTimeStep, RangeEndsStopInAllAndWrapInLoop) {
    struct Case {
        DateTimeLoopMode loop;
        int field, direction;
        double from, to;
    } cases[] = {
        // The minute at 23:59 in a whole-day time editor: edlAll stops at Max, edlLoop wraps
        // the minute and keeps the hour and the seconds.
        {edlAll, dtfMinute, +1, EncodeTime(23, 59, 30, 0), kMaxTime},
        {edlLoop, dtfMinute, +1, EncodeTime(23, 59, 30, 0), EncodeTime(23, 0, 30, 0)},
        {edlAll, dtfHour, -1, EncodeTime(0, 30, 0, 0), 0.0},
        {edlLoop, dtfHour, -1, EncodeTime(0, 30, 0, 0), EncodeTime(23, 30, 0, 0)},
    };
    for (const Case& c : cases) {
        Editor e;
        e.m.SetMode(edmTime);
        e.m.SetLoop(c.loop);
        e.m.SetValue(c.from);
        e.m.SetCurrentField(c.field);
        c.direction > 0 ? e.m.StepUp() : e.m.StepDown();
        EXPECT_EQ(Fields(e.m.Value()), Fields(c.to)) << c.loop << " " << c.field;
    }
    // Past a narrower range: edlAll stops at the end, edlLoop comes in at the other end.
    Editor e;
    e.m.SetMode(edmTime);
    e.m.SetMin(EncodeTime(1, 0, 0, 0));
    e.m.SetMax(EncodeTime(22, 0, 0, 0));
    e.m.SetCurrentField(dtfHour);
    for (auto loop : {edlAll, edlLoop}) {
        e.m.SetLoop(loop);
        e.m.SetValue(EncodeTime(21, 30, 0, 0));
        e.m.StepUp();
        EXPECT_EQ(e.m.Value(), loop == edlAll ? EncodeTime(22, 0, 0, 0) : EncodeTime(1, 0, 0, 0));
        e.m.SetValue(EncodeTime(1, 30, 0, 0));
        e.m.StepDown();
        EXPECT_EQ(e.m.Value(), loop == edlAll ? EncodeTime(1, 0, 0, 0) : EncodeTime(22, 0, 0, 0));
    }
}

TEST(DateTimeTyping, LimitsAndMessages) {
    struct Case {
        const char* date;
        double from;
        int field;
        const char* typed;  // digits; ">" presses Right
        double to;
        const char* message;
        int msecStep = 1;
    } cases[] = {
        {"yyyy/mm/dd", DT(2023, 4, 15, 10), dtfYear, "2024", DT(2024, 4, 15, 10), ""},
        {"yyyy/mm/dd", DT(2023, 4, 15), dtfYear, "1899", DT(1900, 4, 15), "1900を下回る「年」の設定はできません"},
        {"yyyy/mm/dd", DT(2024, 2, 29), dtfYear, "2023", DT(2023, 2, 28), ""},
        {"yy/mm/dd", DT(2023, 4, 15), dtfYear, "05", DT(2005, 4, 15), ""},
        {"yy/mm/dd", DT(2023, 4, 15), dtfYear, "7>", DT(2007, 4, 15), ""},
        {"yyyy/mm/dd", DT(2023, 4, 15), dtfMonth, "00", DT(2023, 1, 15), "1を下回る「月」の設定はできません"},
        {"yyyy/mm/dd", DT(2023, 4, 15), dtfMonth, "13", DT(2023, 12, 15), "12を上回る「月」の設定はできません"},
        {"yyyy/mm/dd", DT(2023, 1, 31), dtfMonth, "02", DT(2023, 2, 28), ""},
        {"yyyy/mm/dd", DT(2023, 4, 15), dtfDay, "00", DT(2023, 4, 1), "1を下回る「日」の設定はできません"},
        {"yyyy/mm/dd", DT(2023, 5, 15), dtfDay, "45", DT(2023, 5, 31), "31を上回る「日」の設定はできません"},
        {"yyyy/mm/dd", DT(2023, 4, 15), dtfDay, "31", DT(2023, 4, 15), "該当年月の末日を上回る「日」の設定はできません"},
        {"yyyy/mm/dd", DT(2023, 4, 15), dtfDay, "45", DT(2023, 4, 15), "該当年月の末日を上回る「日」の設定はできません"},
        {"yyyy/mm/dd", DT(2023, 4, 15), dtfDay, "5>", DT(2023, 4, 5), ""},
        {"yyyy/mm/dd", DT(2023, 4, 15, 10), dtfHour, "24", DT(2023, 4, 15, 23), "23を上回る「時」の設定はできません"},
        {"yyyy/mm/dd", DT(2023, 4, 15, 10), dtfMinute, "60", DT(2023, 4, 15, 10, 59), "59を上回る「分」の設定はできません"},
        {"yyyy/mm/dd", DT(2023, 4, 15, 10), dtfSecond, "99", DT(2023, 4, 15, 10, 0, 59), "59を上回る「秒」の設定はできません"},
        {"yyyy/mm/dd", DT(2023, 4, 15, 10), dtfMSec, "045", DT(2023, 4, 15, 10, 0, 0, 45), ""},
        {"yyyy/mm/dd", DT(2023, 4, 15, 10), dtfMSec, "125", DT(2023, 4, 15, 10), "", 250},  // half: down
        {"yyyy/mm/dd", DT(2023, 4, 15, 10), dtfMSec, "130", DT(2023, 4, 15, 10, 0, 0, 250), "", 250},
        {"yyyy/mm/dd", DT(2023, 4, 15, 10), dtfMSec, "900", DT(2023, 4, 15, 10, 0, 0, 750), "", 250},  // not 1000
        {"yyyy/mm/dd", DT(2023, 4, 15, 10), dtfMSec, "9>", DT(2023, 4, 15, 10, 0, 0, 9), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.date << " field " << c.field << " typed " << c.typed);
        for (bool handler : {true, false}) {
            Editor e;
            e.Load(edmDateTime, c.date, "hh:nn:ss.lll", kMinDateTime, kMaxDateTime, c.from);
            if (handler) e.CatchErrors();
            e.m.SetMSecStep(c.msecStep);
            e.m.SetCurrentField(c.field);
            for (const char* p = c.typed; *p; ++p) *p == '>' ? void(e.m.KeyDown(ekRight)) : e.m.KeyPress(*p);
            EXPECT_FALSE(e.m.Typing());
            EXPECT_EQ(Fields(e.m.Value()), Fields(c.to));
            if (handler) {
                EXPECT_EQ(e.LastError(), c.message);
                if (!e.errors.empty()) {
                    EXPECT_EQ(e.errors.back().first, edeValue);
                }
            } else {
                EXPECT_EQ(e.beeps, *c.message ? 1 : 0);  // no handler: a beep, never an exception
            }
        }
    }
}

// The Options dialog's editor: minutes and seconds of an hour 23, from 00:01 to 59:59.
TEST(DateTimeTyping, OptionsDialogEditor) {
    Editor e;
    LoadOptionsEditor(e.m);
    e.m.SetValue(EncodeTime(23, 2, 0, 0));
    e.m.EnsureCurrentFieldShown();
    EXPECT_EQ(e.m.ShownText(), "02:00");

    e.m.KeyPress('0');  // one digit waits for the second
    EXPECT_TRUE(e.m.Typing());
    EXPECT_EQ(e.m.TypedDigits(), "0");
    EXPECT_EQ(e.m.ShownText(), "02:00");
    e.m.KeyPress('0');  // 23:00:00 is below Min: 00:01, without a message
    EXPECT_EQ(e.m.ShownText(), "00:01");
    EXPECT_EQ(e.beeps, 0);
    e.m.KeyDown(ekRight);
    e.m.KeyPress('4');
    e.m.KeyPress('5');
    EXPECT_EQ(e.m.ShownText(), "00:45");
    e.m.KeyDown(ekLeft);
    e.m.KeyPress('7');
    e.m.KeyPress('5');  // 75 minutes: 59 and a beep
    EXPECT_EQ(e.m.ShownText(), "59:45");
    EXPECT_EQ(e.beeps, 1);
    e.m.KeyDown(ekUp);  // stops at 59:59 (23:59:59.999)
    EXPECT_EQ(e.m.Value(), kMaxTime);
    e.m.KeyPress('3');
    e.m.KeyDown(ekDown);  // 3 is taken first, then the minute goes down
    EXPECT_EQ(e.m.ShownText(), "02:59");
    // A length the dialog writes outside the range shows as the nearest end.
    e.m.SetValue(EncodeTime(23, 0, 0, 0));
    EXPECT_EQ(e.m.ShownText(), "00:01");
    for (int i = 0; i < 3; ++i) e.m.StepDown();
    EXPECT_EQ(e.m.Value(), 0.9583449074074074);
}

TEST(DateTimeSize, HeightFromTheFontWidthOnlyGrows) {
    struct Case {
        int current, font, text, spin;
        bool spinVisible;
        int border;
        TEditSize size;
    } cases[] = {
        {56, 14, 30, 16, true, 4, {56, 22}},   // wide enough: the width stays
        {40, 14, 30, 16, true, 4, {56, 22}},   // widened to text + 6 + spin + border
        {40, 14, 30, 16, false, 4, {40, 22}},  // no spin button to make room for
        {10, 12, 30, 16, false, 0, {36, 16}},
        {300, 12, 30, 16, true, 2, {300, 18}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditDateTimeSize(c.current, c.font, c.text, c.spin, c.spinVisible, c.border), c.size) << c.current;
}
