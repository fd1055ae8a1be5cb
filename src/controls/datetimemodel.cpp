// Thread contract: see datetimemodel.h (a model on one thread; free functions pure).
#include "controls/datetimemodel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace tolvar {

namespace {

constexpr long long kMSecsPerDayInt = 86400000;
constexpr double kDaysToUnixEpoch = 25569.0;  // 1970-01-01

// Range tests compare on the millisecond grid the text shows, so that a value one bit away
// from Max (EncodeTime(23, 59, 59, 999) against the stored 0.9999999883600594) is Max.
long long Key(double v) {
    if (std::isnan(v)) return 0;
    v = std::clamp(v, -1e11, 1e11);
    return std::llround(v * kMSecsPerDay);
}

double TimePart(double v) { return std::fabs(v - std::trunc(v)); }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
bool IsQuote(char c) { return c == '\'' || c == '"'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

long long DaysFromCivil(long long y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

std::string Number(long long n, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*lld", digits, n);
    return buf;
}

// Case-insensitive "does the format continue with `word` at i".
bool StartsWithNoCase(const std::string& s, size_t i, const char* word) {
    for (size_t k = 0; word[k]; ++k)
        if (i + k >= s.size() || Upper(s[i + k]) != Upper(word[k])) return false;
    return true;
}

struct Builder {
    std::string text;
    std::vector<bool> copied;  // per byte: written by the "everything else" rule
    std::vector<TFieldSpan> fields;

    void Append(const std::string& s, bool isCopied = false) {
        text += s;
        copied.insert(copied.end(), s.size(), isCopied);
    }
    void Field(int field, const std::string& digits, bool record) {
        if (record) fields.push_back({field, text.size(), digits.size()});
        Append(digits);
    }
};

int DayOfWeek(double value) {  // 0 = Sunday; 1899-12-30 was a Saturday
    const long long days = Key(value) / kMSecsPerDayInt;
    return int(((days + 6) % 7 + 7) % 7);
}

void AppendFormat(Builder& b, const std::string& fmt, const TDateTimeFields& f, int dow, const TDateTimeLocale& loc,
                  int level, bool record) {
    if (level >= 2) return;
    const size_t n = fmt.size();
    size_t i = 0;
    while (i < n) {
        const char c = fmt[i];
        size_t count = 1;
        while (i + count < n && fmt[i + count] == c) ++count;
        switch (Upper(c)) {
            case 'Y':
                b.Field(dtfYear, count <= 2 ? Number(f.year % 100, 2) : Number(f.year, 4), record);
                i += count;
                break;
            case 'M':
                if (count <= 2)
                    b.Field(dtfMonth, Number(f.month, int(count)), record);
                else
                    b.Append(count == 3 ? loc.shortMonthNames[f.month - 1] : loc.longMonthNames[f.month - 1]);
                i += count;
                break;
            case 'D':
                if (count <= 2)
                    b.Field(dtfDay, Number(f.day, int(count)), record);
                else if (count == 3)
                    b.Append(loc.shortDayNames[dow]);
                else if (count == 4)
                    b.Append(loc.longDayNames[dow]);
                else
                    AppendFormat(b, count == 5 ? loc.shortDateFormat : loc.longDateFormat, f, dow, loc, level + 1, false);
                i += count;
                break;
            case 'H': {
                // A 12-hour marker later on (before the next hour, outside quotes) makes
                // this a 12-hour clock.
                bool twelve = false, quoted = false;
                for (size_t p = i + count; p < n; ++p) {
                    const char u = Upper(fmt[p]);
                    if (IsQuote(fmt[p])) quoted = !quoted;
                    if (quoted) continue;
                    if (u == 'A') {
                        twelve = StartsWithNoCase(fmt, p, "AM/PM") || StartsWithNoCase(fmt, p, "A/P") ||
                                 StartsWithNoCase(fmt, p, "AMPM");
                        break;
                    }
                    if (u == 'H') break;
                }
                int h = f.hour;
                if (twelve) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
                b.Field(dtfHour, Number(h, int(std::min<size_t>(count, 2))), record);
                i += count;
                break;
            }
            case 'N':
                b.Field(dtfMinute, Number(f.minute, int(std::min<size_t>(count, 2))), record);
                i += count;
                break;
            case 'S':
                b.Field(dtfSecond, Number(f.second, int(std::min<size_t>(count, 2))), record);
                i += count;
                break;
            case 'A':
                if (StartsWithNoCase(fmt, i, "AM/PM")) {
                    b.Append(fmt.substr(f.hour >= 12 ? i + 3 : i, 2));  // in the format's own case
                    i += 5;
                } else if (StartsWithNoCase(fmt, i, "A/P")) {
                    b.Append(fmt.substr(f.hour >= 12 ? i + 2 : i, 1));
                    i += 3;
                } else if (StartsWithNoCase(fmt, i, "AMPM")) {
                    b.Append(f.hour < 12 ? loc.timeAMString : loc.timePMString);
                    i += 4;
                } else {
                    b.Append(std::string(1, c), true);
                    ++i;
                }
                break;
            case '/':
                b.Append(loc.dateSeparator);
                ++i;
                break;
            case ':':
                b.Append(loc.timeSeparator);
                ++i;
                break;
            case '\'':
            case '"': {
                const size_t close = fmt.find(c, i + 1);
                const size_t end = close == std::string::npos ? n : close;
                b.Append(fmt.substr(i + 1, end - i - 1));
                i = close == std::string::npos ? n : close + 1;
                break;
            }
            default:
                b.Append(std::string(1, c), true);
                ++i;
                break;
        }
    }
}

// A copy for the format checks: quoted parts blanked, letters in upper case.
std::string CheckCopy(const std::string& format) {
    std::string s = format;
    for (size_t i = 0; i < s.size(); ++i) {
        if (IsQuote(s[i])) {
            const char q = s[i];
            for (s[i++] = ' '; i < s.size() && s[i] != q; ++i) s[i] = ' ';
            if (i < s.size()) s[i] = ' ';
        } else {
            s[i] = Upper(s[i]);
        }
    }
    return s;
}

std::string NeighbourError(const std::string& s, const char* letters, const char* tail) {
    auto among = [letters](char c) { return c != '\0' && std::string_view(letters).find(c) != std::string_view::npos; };
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] != s[i + 1] && among(s[i]) && among(s[i + 1]))
            return std::string("[").append(1, s[i]).append("] と [").append(1, s[i + 1]).append("] が密接しています.\r\n").append(tail);
    return {};
}

std::string UnsupportedLetter(char c) { return std::string("形式文字 [").append(1, c).append("] には対応していません"); }

int NextFieldOf(int field, DateTimeMode mode) {
    if (mode == edmDate && field == dtfDay) return dtfYear;
    if (mode == edmTime && field == dtfMSec) return dtfHour;
    return (field + 1) % 7;
}

int PreviousFieldOf(int field, DateTimeMode mode) {
    if (field == dtfYear) return mode == edmDate ? dtfDay : dtfMSec;
    if (field == dtfHour) return mode == edmTime ? dtfMSec : dtfDay;
    return field - 1;
}

std::string ActiveFormatFor(DateTimeMode mode, const std::string& date, const std::string& time) {
    switch (mode) {
        case edmDate: return date;
        case edmTime: return time;
        default: return date + " " + time;
    }
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

double EncodeDate(int year, int month, int day) {
    return double(DaysFromCivil(year, month, day)) + kDaysToUnixEpoch;
}

double EncodeTime(int hour, int minute, int second, int msec) {
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMSecsPerDay;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, double& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    out = EncodeTime(hour, minute, second, msec);
    return true;
}

double EncodeDateTime(const TDateTimeFields& f) {
    const double date = EncodeDate(f.year, f.month, f.day);
    const double time = EncodeTime(f.hour, f.minute, f.second, f.msec);
    return date >= 0 ? date + time : date - time;
}

TDateTimeFields DecodeDateTime(double value) {
    const long long total = Key(value);
    const long long days = total / kMSecsPerDayInt;  // toward zero: the fraction is the time
    long long ms = (total < 0 ? -total : total) % kMSecsPerDayInt;
    TDateTimeFields f;
    CivilFromDays(days - (long long)kDaysToUnixEpoch, f.year, f.month, f.day);
    f.hour = int(ms / 3600000);
    ms %= 3600000;
    f.minute = int(ms / 60000);
    ms %= 60000;
    f.second = int(ms / 1000);
    f.msec = int(ms % 1000);
    return f;
}

void DecodeDate(double value, int& year, int& month, int& day) {
    const TDateTimeFields f = DecodeDateTime(value);
    year = f.year;
    month = f.month;
    day = f.day;
}

void DecodeTime(double value, int& hour, int& minute, int& second, int& msec) {
    const TDateTimeFields f = DecodeDateTime(value);
    hour = f.hour;
    minute = f.minute;
    second = f.second;
    msec = f.msec;
}

double NowDateTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm lt{};
    localtime_r(&t, &lt);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return EncodeDateTime({lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, int(ms)});
}

const TFieldSpan* TDisplayText::Find(int field) const {
    for (const TFieldSpan& s : fields)
        if (s.field == field) return &s;
    return nullptr;
}

TDisplayText FormatDisplayText(const std::string& format, double value, const TDateTimeLocale& locale) {
    const TDateTimeFields f = DecodeDateTime(value);
    Builder b;
    AppendFormat(b, format, f, DayOfWeek(value), locale, 0, true);
    size_t at = b.text.find("lll");
    if (at == std::string::npos) at = b.text.find("LLL");
    if (at != std::string::npos) {
        b.text.replace(at, 3, Number(f.msec, 3));
        // Only letters the format itself left standing make a field; "lll" inside quoted
        // text or a name is just shown.
        if (b.copied[at] && b.copied[at + 1] && b.copied[at + 2]) {
            b.fields.push_back({dtfMSec, at, 3});
            std::sort(b.fields.begin(), b.fields.end(),
                      [](const TFieldSpan& x, const TFieldSpan& y) { return x.start < y.start; });
        }
    }
    return {std::move(b.text), std::move(b.fields)};
}

std::string BlankPattern(const std::string& format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (IsQuote(c)) {
            const size_t close = format.find(c, i + 1);
            i = close == std::string::npos ? format.size() : close;
            out += ' ';
        } else {
            const char u = Upper(c);
            out += std::string_view("ADHLMNSY").find(u) != std::string_view::npos ? ' ' : c;
        }
    }
    return out;
}

std::string CheckFormatDate(const std::string& format) {
    const std::string s = CheckCopy(format);
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (std::string_view("CEGTZ").find(c) != std::string_view::npos) return UnsupportedLetter(c);
        if (c == 'D' && i + 2 < s.size() && s[i + 1] == 'D' && s[i + 2] == 'D')
            return "日付形式文字 d による曜日／日付表現には対応していません";
        if (std::string_view("HLNS").find(c) != std::string_view::npos) return "時刻形式文字は含められません";
    }
    return NeighbourError(s, "DMY", "日付形式文字の間には区切り文字が必要です");
}

std::string CheckFormatTime(const std::string& format) {
    const std::string s = CheckCopy(format);
    for (char c : s)
        if (std::string_view("CEGTZ").find(c) != std::string_view::npos) return UnsupportedLetter(c);
    return NeighbourError(s, "HLNS", "時刻形式文字の間には区切り文字が必要です");
}

TEditSize EditDateTimeSize(int currentWidth, int fontHeight, int textWidth, int spinWidth, bool spinVisible,
                           int borderWidth) {
    const int needed = textWidth + 6 + (spinVisible ? spinWidth : 0) + borderWidth;
    return {std::max(currentWidth, needed), fontHeight + 4 + borderWidth};
}

// --- DateTimeModel ---------------------------------------------------------------

DateTimeModel::DateTimeModel() : DateTimeModel(NowDateTime()) {}

DateTimeModel::DateTimeModel(double value) : value_(value) {}

double DateTimeModel::CutToMode(double v) const {
    switch (mode_) {
        case edmDate: return std::trunc(v);
        case edmTime: return TimePart(v);
        default: return v;
    }
}

void DateTimeModel::Report(DateTimeError code, const std::string& message) {
    if (OnError)
        OnError(code, message);
    else
        throw EEditDateTimeError(message);
}

void DateTimeModel::SetValue(double value) {
    if (std::isnan(value)) return;
    if (loading_) {
        value_ = value;
        return;
    }
    if (!(canNull_ && value == 0)) {
        if (Key(value) > Key(Max())) {
            if (OnError) return OnError(edeValue, "入力値が Max プロパティを上回っています");
            value = Max();
        }
        if (Key(value) < Key(Min())) {
            if (OnError) return OnError(edeValue, "入力値が Min プロパティを下回っています");
            value = Min();
        }
    }
    if (value == value_) return;
    value_ = value;
    if (OnChange) OnChange();
}

void DateTimeModel::SetMax(double value) {
    if (value == Max()) return;
    if (loading_) {
        max_ = value;
        return;
    }
    double min = min_;
    switch (mode_) {
        case edmDateTime:
            if (Key(value) > Key(kMaxDateTime))
                return Report(edeMax, "9999/12/31 23:59:59\"999 を超える最大値の設定はできません");
            if (Key(value) < Key(kMinDateTime))
                return Report(edeMax, "1900/01/01 00:00:00\"000 を下回る最大値の設定はできません");
            break;
        case edmDate:
            if (std::trunc(value) > kMaxDate) return Report(edeMax, "9999/12/31 を上回る最大値の設定はできません");
            if (std::trunc(value) < kMinDateTime) return Report(edeMax, "1900/01/01 を下回る最大値の設定はできません");
            value = std::trunc(value);
            min = std::trunc(min);
            break;
        case edmTime:
            value = TimePart(value);
            min = TimePart(min);
            break;
    }
    if (Key(min) > Key(value) && min != 0 && value != 0)
        return Report(edeMax, "Max 設定値が、Minﾌﾟﾛﾊﾟﾃｨの値を下回っています。");
    max_ = value;
    min_ = min;
    SetValue(value_);
}

void DateTimeModel::SetMin(double value) {
    if (value == Min()) return;
    if (loading_) {
        min_ = value;
        return;
    }
    double max = max_;
    switch (mode_) {
        case edmDateTime:
            if (Key(value) > Key(kMaxDateTime))
                return Report(edeMin, "9999/12/31 23:59:59\"999 を上回る最小値の設定はできません");
            if (Key(value) < Key(kMinDateTime))
                return Report(edeMin, "1900/01/01 00:00:00\"000 を下回る最小値の設定はできません");
            break;
        case edmDate:
            if (std::trunc(value) > kMaxDate) return Report(edeMin, "9999/12/31 を上回る最小値の設定はできません");
            if (std::trunc(value) < kMinDateTime) return Report(edeMin, "1900/01/01 を下回る最小値の設定はできません");
            value = std::trunc(value);
            max = std::trunc(max);
            break;
        case edmTime:
            value = TimePart(value);
            max = TimePart(max);
            break;
    }
    if (Key(value) > Key(max) && value != 0 && max != 0)
        return Report(edeMin, "Min 設定値が、Maxﾌﾟﾛﾊﾟﾃｨの値を上回っています。");
    min_ = value;
    max_ = max;
    SetValue(value_);
}

void DateTimeModel::SetDefaultRange() {
    switch (mode_) {
        case edmDateTime: min_ = kMinDateTime, max_ = kMaxDateTime; break;
        case edmDate: min_ = kMinDateTime, max_ = kMaxDate; break;
        case edmTime: min_ = 0, max_ = kMaxTime; break;
    }
}

void DateTimeModel::SetMode(DateTimeMode mode) {
    mode_ = mode;
    activeFormat_ = ActiveFormatFor(mode_, formatDate_, formatTime_);
    if (loading_) return;
    SetDefaultRange();
    SetValue(value_);
}

void DateTimeModel::SetFormatDate(const std::string& format) {
    if (std::string error = CheckFormatDate(format); !error.empty()) return Report(edeFormat, error);
    formatDate_ = format;
    SetMode(mode_);
}

void DateTimeModel::SetFormatTime(const std::string& format) {
    if (std::string error = CheckFormatTime(format); !error.empty()) return Report(edeFormat, error);
    formatTime_ = format;
    SetMode(mode_);
}

void DateTimeModel::SetMSecStep(int step) { msecStep_ = std::clamp(step, 1, 999); }

void DateTimeModel::SetCanNull(bool canNull) {
    if (canNull == canNull_) return;
    canNull_ = canNull;
    if (!canNull_ && value_ == 0) SetValue(Min());
}

void DateTimeModel::BeginLoad() {
    loading_ = true;
    max_ = min_ = value_ = 0;
    formatDate_.clear();
    formatTime_.clear();
    activeFormat_ = ActiveFormatFor(mode_, formatDate_, formatTime_);
}

void DateTimeModel::LoadFromForm(const DateTimeStored& s) {
    BeginLoad();
    struct End {
        DateTimeModel* m;
        ~End() { m->EndLoad(); }
    } end{this};
    if (s.Mode) SetMode(*s.Mode);
    if (s.FormatDate) SetFormatDate(*s.FormatDate);
    if (s.FormatTime) SetFormatTime(*s.FormatTime);
    if (s.Min) SetMin(*s.Min);
    if (s.Max) SetMax(*s.Max);
    if (s.Value) SetValue(*s.Value);
    if (s.Loop) SetLoop(*s.Loop);
    if (s.MSecStep) SetMSecStep(*s.MSecStep);
    if (s.CanNull) SetCanNull(*s.CanNull);
    if (s.BorderStyle) SetBorderStyle(*s.BorderStyle);
}

bool DateTimeModel::ShowsBlankPattern() const {
    return canNull_ && mode_ != edmTime && std::trunc(value_) == 0;
}

std::string DateTimeModel::ShownText() const {
    if (ShowsBlankPattern()) return BlankPattern(mode_ == edmDate ? formatDate_ : formatDate_ + " " + formatTime_);
    return Display().text;
}

std::optional<TFieldSpan> DateTimeModel::LocateCurrentField() const {
    const TDisplayText d = Display();
    if (const TFieldSpan* s = d.Find(currentField_)) return *s;
    return std::nullopt;
}

bool DateTimeModel::LetterInFormat(int field) const {
    const std::string& f = activeFormat_;
    for (size_t i = 0; i < f.size(); ++i) {
        if (IsQuote(f[i])) {
            const size_t close = f.find(f[i], i + 1);
            if (close == std::string::npos) break;
            i = close;
        } else if (Upper(f[i]) == kFieldLetters[field]) {
            return true;
        }
    }
    return false;
}

void DateTimeModel::MoveField(int (*next)(int, DateTimeMode)) {
    int field = currentField_;
    for (int step = 0; step < 6; ++step) {
        field = next(field, mode_);
        if (LetterInFormat(field)) {
            currentField_ = field;
            return;
        }
    }
}

void DateTimeModel::NextField() { MoveField(NextFieldOf); }
void DateTimeModel::PreviousField() { MoveField(PreviousFieldOf); }

void DateTimeModel::EnsureCurrentFieldShown() {
    if (!LocateCurrentField()) NextField();
}

void DateTimeModel::ClickAt(int x, const std::function<int(const std::string&)>& textWidth) {
    const TDisplayText d = Display();
    if (d.fields.empty()) return;
    std::vector<int> marks;
    for (const TFieldSpan& s : d.fields) marks.push_back(textWidth(d.text.substr(0, s.start + 1)) + 2);
    size_t chosen = 0;
    if (x > marks.back()) {
        chosen = marks.size() - 1;
    } else if (x >= marks.front()) {
        for (size_t i = 0; i + 1 < marks.size(); ++i) {
            if (marks[i] <= x && x <= marks[i + 1]) {
                chosen = x - marks[i] <= marks[i + 1] - x ? i : i + 1;
                break;
            }
        }
    }
    currentField_ = d.fields[chosen].field;
}

void DateTimeModel::Step(int direction) {
    const bool all = loop_ == edlAll;
    TDateTimeFields f = DecodeDateTime(value_);
    double result = value_;
    auto lowerDay = [&f] { f.day = std::min(f.day, DaysInMonth(f.year, f.month)); };
    // Time fields: in edlAll a fixed amount carries into the whole value; in edlLoop the
    // field wraps on its own.
    auto time = [&](int& field, int range, int amountMs, int stepBy) {
        if (all) {
            result = value_ + direction * (amountMs / kMSecsPerDay);
        } else {
            field = ((field + direction * stepBy) % range + range) % range;
            result = EncodeDateTime(f);
        }
    };
    switch (currentField_) {
        case dtfYear:
            if (all) {
                if (direction > 0 ? f.year >= 9999 : f.year <= 1) return;  // the calendar's ends
                f.year += direction;
            } else {
                f.year += direction;
                if (f.year > 9999) f.year = 1;
                if (f.year < 1) f.year = 9999;
            }
            lowerDay();
            result = EncodeDateTime(f);
            break;
        case dtfMonth:
            f.month += direction;
            if (f.month > 12) {
                if (all && f.year >= 9999) return;
                if (all) ++f.year;
                f.month = 1;
            } else if (f.month < 1) {
                if (all && f.year <= 1) return;
                if (all) --f.year;
                f.month = 12;
            }
            lowerDay();
            result = EncodeDateTime(f);
            break;
        case dtfDay:
            if (direction > 0 && f.day >= DaysInMonth(f.year, f.month)) {
                if (all) {
                    if (f.month == 12 && f.year >= 9999) return;
                    if (f.month == 12) ++f.year;
                    f.month = f.month % 12 + 1;
                }
                f.day = 1;
            } else if (direction < 0 && f.day <= 1) {
                if (all) {
                    if (f.month == 1 && f.year <= 1) return;
                    if (f.month == 1) --f.year;
                    f.month = f.month == 1 ? 12 : f.month - 1;
                }
                f.day = DaysInMonth(f.year, f.month);
            } else {
                f.day += direction;
            }
            result = EncodeDateTime(f);
            break;
        case dtfHour: time(f.hour, 24, 3600000, 1); break;
        case dtfMinute: time(f.minute, 60, 60000, 1); break;
        case dtfSecond: time(f.second, 60, 1000, 1); break;
        case dtfMSec: time(f.msec, 1000, msecStep_, msecStep_); break;
    }
    if (direction > 0 && Key(result) > Key(Max())) result = all ? Max() : Min();
    if (direction < 0 && Key(result) < Key(Min())) result = all ? Min() : Max();
    SetValue(result);
}

void DateTimeModel::KeyPress(char c) {
    if (!IsDigit(c)) return;
    typing_ = true;
    typedDigits_ += c;
    if (const auto span = LocateCurrentField(); span && typedDigits_.size() >= span->length) TakeDigits();
}

bool DateTimeModel::KeyDown(TEditKey key) {
    if (typing_ && LocateCurrentField()) TakeDigits();
    switch (key) {
        case ekLeft:
        case ekBackspace: PreviousField(); return true;
        case ekRight: NextField(); return true;
        case ekUp: StepUp(); return true;
        case ekDown: StepDown(); return true;
        case ekDelete:
            if (canNull_) SetValue(0);
            return true;
        default: return false;
    }
}

void DateTimeModel::TakeDigits() {
    const auto span = LocateCurrentField();
    long long n = 0;
    for (char c : typedDigits_) n = std::min(n * 10 + (c - '0'), 1000000000LL);
    typedDigits_.clear();
    typing_ = false;
    if (!span) return;

    TDateTimeFields f = DecodeDateTime(value_);
    std::string error;
    auto limit = [&](int& field, long long low, const char* lowMessage, long long high, const char* highMessage) {
        if (n < low) {
            field = int(low);
            error = lowMessage;
        } else if (n > high) {
            field = int(high);
            error = highMessage;
        } else {
            field = int(n);
        }
    };
    switch (span->field) {
        case dtfYear:
            if (span->length == 2)
                f.year = std::max(1, f.year / 100 * 100 + int(n));
            else
                limit(f.year, 1900, "1900を下回る「年」の設定はできません", 9999, "9999を上回る「年」の設定はできません");
            break;
        case dtfMonth:
            limit(f.month, 1, "1を下回る「月」の設定はできません", 12, "12を上回る「月」の設定はできません");
            break;
        case dtfDay:
            limit(f.day, 1, "1を下回る「日」の設定はできません", 31, "31を上回る「日」の設定はできません");
            break;
        case dtfHour: limit(f.hour, 0, "", 23, "23を上回る「時」の設定はできません"); break;
        case dtfMinute: limit(f.minute, 0, "", 59, "59を上回る「分」の設定はできません"); break;
        case dtfSecond: limit(f.second, 0, "", 59, "59を上回る「秒」の設定はできません"); break;
        case dtfMSec: {
            limit(f.msec, 0, "", 999, "999を上回る「ミリ秒」の設定はできません");
            // To the nearest multiple of the step, halves down, never to 1000.
            const int step = msecStep_, rest = f.msec % step;
            if (rest <= step / 2) {
                f.msec -= rest;
            } else {
                f.msec += step - rest;
                if (f.msec >= 1000) f.msec -= step;
            }
            break;
        }
    }
    if (span->field == dtfDay && f.day > DaysInMonth(f.year, f.month)) {
        error = "該当年月の末日を上回る「日」の設定はできません";
    } else {
        f.day = std::min(f.day, DaysInMonth(f.year, f.month));
        SetValue(EncodeDateTime(f));
    }
    if (error.empty()) return;
    if (OnError)
        OnError(edeValue, error);
    else if (OnBeep)
        OnBeep();
}

}  // namespace tolvar
