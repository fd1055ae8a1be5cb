// The rules of DateTimeEdit, the date/time editor, without Qt: the date-time number
// (days since 1899-12-30, the time of day as the fraction), its calendar fields, the
// display text built from a format, the fields found in that text, stepping, typed digits,
// the checked property writes and their errors. The widget (datetimeedit.h) only maps
// events to these calls and draws the result.
// Thread contract: a model belongs to one thread (the GUI thread for the widget's model);
// the free functions are pure and may run anywhere.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvar {

enum DateTimeMode { edmDateTime, edmDate, edmTime };
enum DateTimeError { edeFormat, edeMin, edeMax, edeValue };
enum DateTimeLoopMode { edlAll, edlLoop };
enum DateTimeBorderStyle { edbNone, edbSingle };

// Raised by a property write that fails while no OnError handler is set.
class EEditDateTimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fields, in the order of CurrentField: y, m, d, h, n, s, l.
enum TDateTimeField { dtfYear, dtfMonth, dtfDay, dtfHour, dtfMinute, dtfSecond, dtfMSec };
inline constexpr char kFieldLetters[] = "YMDHNSL";

struct TDateTimeFields {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool operator==(const TDateTimeFields&) const = default;
};

// The date-time numbers of the calendar's ends and the milliseconds of a day.
inline constexpr double kMSecsPerDay = 86400000.0;
inline constexpr double kMinDateTime = 2.0;                    // 1900/01/01 00:00:00.000
inline constexpr double kMaxDateTime = 2958465.99999998836;    // 9999/12/31 23:59:59.999
inline constexpr double kMaxDate = 2958465.0;                  // 9999/12/31
inline constexpr double kMaxTime = 0.9999999883600594;         // 23:59:59.999

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// Calendar arithmetic only: fields are not checked, so 23:75:00 is 00:15 of the next day.
double EncodeDate(int year, int month, int day);
double EncodeTime(int hour, int minute, int second, int msec);
// False (and `out` untouched) for fields outside their ranges.
bool TryEncodeTime(int hour, int minute, int second, int msec, double& out);
// Date and time joined; before 1899-12-30 the time counts away from zero, as the
// number's fraction does there.
double EncodeDateTime(const TDateTimeFields& f);
// Exact to the millisecond: the whole number is rounded to milliseconds first, so
// 23:59:59.999 never comes back as .998 and a value a hair below midnight is the next day.
TDateTimeFields DecodeDateTime(double value);
void DecodeDate(double value, int& year, int& month, int& day);
void DecodeTime(double value, int& hour, int& minute, int& second, int& msec);
// The local date and time now.
double NowDateTime();

// What the system's locale gives the formatter. The defaults make tests independent of it.
struct TDateTimeLocale {
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> longMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    // Sunday first.
    std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> longDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    std::string timeAMString = "AM";
    std::string timePMString = "PM";
    std::string shortDateFormat = "yyyy/mm/dd";  // for "ddddd"
    std::string longDateFormat = "yyyy/mm/dd";   // for "dddddd"
};

// One run of digits in the display text that a field letter produced (byte offsets; the
// text is UTF-8).
struct TFieldSpan {
    int field = dtfYear;
    size_t start = 0;
    size_t length = 0;
};

struct TDisplayText {
    std::string text;
    std::vector<TFieldSpan> fields;  // in text order
    const TFieldSpan* Find(int field) const;
};

// The display text of `value` for `format`: yyyy/yy, m/mm (mmm/mmmm names), d/dd (ddd/dddd
// day names, ddddd/dddddd the locale's date formats), h/hh, n/nn, s/ss, am/pm, a/p, ampm,
// "/" and ":" as the locale's separators, quoted text, everything else copied; then the
// first "lll" (else "LLL") becomes the milliseconds in three digits. "m" is always the
// month, also after an hour, because the fields are told apart by their letters.
TDisplayText FormatDisplayText(const std::string& format, double value, const TDateTimeLocale& locale = {});
// The blank look of a null value: quoted parts and the letters A D H L M N S Y become spaces.
std::string BlankPattern(const std::string& format);
// The format checks; an empty answer means the format is accepted.
std::string CheckFormatDate(const std::string& format);
std::string CheckFormatTime(const std::string& format);

struct TEditSize {
    int width = 0, height = 0;
    bool operator==(const TEditSize&) const = default;
};
// The size rule: the client height is the font's height plus 4; the width grows (never
// shrinks) to hold the text, 6 pixels, the spin button and the border (both sides).
TEditSize EditDateTimeSize(int currentWidth, int fontHeight, int textWidth, int spinWidth, bool spinVisible,
                           int borderWidth);

// Properties as a stored form holds them; absent ones are not stored.
struct DateTimeStored {
    std::optional<DateTimeMode> Mode;
    std::optional<std::string> FormatDate, FormatTime;
    std::optional<double> Min, Max, Value;
    std::optional<DateTimeLoopMode> Loop;
    std::optional<int> MSecStep;
    std::optional<bool> CanNull;
    std::optional<DateTimeBorderStyle> BorderStyle;
};

// Keys that the editor handles on key-down; every other key is ekOther.
enum TEditKey { ekLeft, ekRight, ekUp, ekDown, ekBackspace, ekDelete, ekOther };

class DateTimeModel {
public:
    using ErrorHandler = std::function<void(DateTimeError, const std::string&)>;

    // Value defaults to now; formats "yyyy/mm/dd" and "hh:nn:ss", the date-time range.
    DateTimeModel();
    explicit DateTimeModel(double value);

    // After every change of Value (not while loading).
    std::function<void()> OnChange;
    // Receives errors; without it property writes throw EEditDateTimeError and typed
    // numbers beyond a limit call OnBeep.
    ErrorHandler OnError;
    std::function<void()> OnBeep;

    double Value() const { return value_; }
    void SetValue(double value);
    // Read through the mode: the whole day in edmDate, the time of day in edmTime.
    double Min() const { return CutToMode(min_); }
    double Max() const { return CutToMode(max_); }
    void SetMin(double value);
    void SetMax(double value);
    DateTimeMode Mode() const { return mode_; }
    void SetMode(DateTimeMode mode);
    const std::string& FormatDate() const { return formatDate_; }
    const std::string& FormatTime() const { return formatTime_; }
    void SetFormatDate(const std::string& format);
    void SetFormatTime(const std::string& format);
    const std::string& ActiveFormat() const { return activeFormat_; }
    DateTimeLoopMode Loop() const { return loop_; }
    void SetLoop(DateTimeLoopMode loop) { loop_ = loop; }
    int MSecStep() const { return msecStep_; }
    void SetMSecStep(int step);
    bool CanNull() const { return canNull_; }
    void SetCanNull(bool canNull);
    DateTimeBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(DateTimeBorderStyle style) { borderStyle_ = style; }

    const TDateTimeLocale& Locale() const { return locale_; }
    void SetLocale(TDateTimeLocale locale) { locale_ = std::move(locale); }

    // Loading from a form: BeginLoad empties the range, the value and both formats; until
    // EndLoad, Value, Min, Max and Mode writes only store. LoadFromForm does the whole
    // load, applying the stored properties in this order: Mode, FormatDate, FormatTime,
    // Min, Max, Value, Loop, MSecStep, CanNull, BorderStyle.
    void BeginLoad();
    void EndLoad() { loading_ = false; }
    bool Loading() const { return loading_; }
    void LoadFromForm(const DateTimeStored& stored);

    // Text.
    TDisplayText Display() const { return FormatDisplayText(activeFormat_, value_, locale_); }
    bool ShowsBlankPattern() const;
    // What is drawn: the blank pattern of a null value, else the display text.
    std::string ShownText() const;

    // Fields.
    int CurrentField() const { return currentField_; }
    void SetCurrentField(int field) { currentField_ = field; }
    std::optional<TFieldSpan> LocateCurrentField() const;
    void NextField();
    void PreviousField();
    // Before painting: a current field missing from the text gives way to the next one.
    void EnsureCurrentFieldShown();
    // A click at x (text drawn from x = 2), with the width in pixels of a piece of text.
    void ClickAt(int x, const std::function<int(const std::string&)>& textWidth);

    void StepUp() { Step(+1); }
    void StepDown() { Step(-1); }

    // Typing: a digit character, and any other key going down. KeyDown answers whether
    // the key is consumed.
    bool Typing() const { return typing_; }
    const std::string& TypedDigits() const { return typedDigits_; }
    void KeyPress(char c);
    bool KeyDown(TEditKey key);

private:
    double CutToMode(double v) const;
    void Report(DateTimeError code, const std::string& message);
    void SetDefaultRange();
    void Step(int direction);
    void TakeDigits();
    bool LetterInFormat(int field) const;
    void MoveField(int (*next)(int field, DateTimeMode mode));

    double value_ = 0;
    double min_ = kMinDateTime;
    double max_ = kMaxDateTime;
    DateTimeMode mode_ = edmDateTime;
    std::string formatDate_ = "yyyy/mm/dd";
    std::string formatTime_ = "hh:nn:ss";
    std::string activeFormat_ = "yyyy/mm/dd hh:nn:ss";
    DateTimeLoopMode loop_ = edlAll;
    int msecStep_ = 1;
    bool canNull_ = false;
    DateTimeBorderStyle borderStyle_ = edbSingle;
    bool loading_ = false;
    TDateTimeLocale locale_;
    int currentField_ = dtfYear;
    bool typing_ = false;
    std::string typedDigits_;
};

}  // namespace tolvar
