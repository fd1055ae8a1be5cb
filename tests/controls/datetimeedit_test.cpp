// The time editor widget in the Options dialog's configuration (minutes and seconds of an
// hour 23, 00:01 to 59:59): keys, typed digits, the spin button, clicks, painting, size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "controls/spinbuttons.h"
#include "controls/datetimeedit.h"

using namespace tolvar;

namespace {

struct Length {
    int minutes, seconds;
    bool operator==(const Length&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Length& l) { return os << l.minutes << ":" << l.seconds; }

Length Shown(const DateTimeEdit* e) {
    int h, m, s, ms;
    DecodeTime(e->Value(), h, m, s, ms);
    return {m, s};
}

QFont DialogFont() {
    QFont f("MS Sans Serif");
    f.setPixelSize(12);
    return f;
}

// A dialog with the editor at its designed place, configured either property by property
// (as code does) or as a stored form loads it; shown, active and focused.
class OptionsEditor : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        dialog.resize(395, 408);
        e = new DateTimeEdit(&dialog);
        if (GetParam()) {
            DateTimeStored s;
            s.Mode = edmTime;
            s.FormatTime = "nn:ss";
            s.Min = EncodeTime(23, 0, 1, 0);
            s.Max = 0.9999999883600594;
            s.Value = 0.9999999883600594;
            s.Loop = edlAll;
            s.MSecStep = 1;
            e->LoadFromForm(s);
            e->setGeometry(63, 340, 56, 20);
        } else {
            e->setGeometry(63, 340, 56, 20);
            e->SetMode(edmTime);
            e->SetFormatTime("nn:ss");
            e->SetMin(EncodeTime(23, 0, 1, 0));
            e->SetMax(EncodeTime(23, 59, 59, 999));
            e->SetLoop(edlAll);
            e->SetMSecStep(1);
        }
        e->setFont(DialogFont());
        e->Model().SetLocale({});  // ":" as the time separator whatever the machine's locale
        e->SetValue(EncodeTime(23, 2, 0, 0));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        e->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(e->hasFocus());
    }

    void Type(const char* keys) {
        for (const char* p = keys; *p; ++p) {
            if (*p == '>')
                QTest::keyClick(e, Qt::Key_Right);
            else if (*p == '<')
                QTest::keyClick(e, Qt::Key_Left);
            else
                QTest::keyClick(e, *p);
        }
    }

    // The columns in which the text row shows `colour`: first and last, or -1.
    std::pair<int, int> Columns(const QImage& image, const QColor& colour) const {
        const int y = 2 + 2 + 1;  // the pieces' top rows, above the digits
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != colour) continue;
            if (first < 0) first = x;
            last = x;
        }
        return {first, last};
    }

    QWidget dialog;
    DateTimeEdit* e = nullptr;
};

}  // namespace

TEST_P(OptionsEditor, TypedDigitsArrowsAndSpinButtonStayInTheRange) {
    QSignalSpy changes(e, &DateTimeEdit::OnChange);
    EXPECT_EQ(e->DisplayText(), "02:00");
    EXPECT_EQ(e->Model().CurrentField(), dtfMinute);  // the first paint chose a shown field

    // "00", Right, "45": the minutes go to 00 (00:01 at first, the range's start), then
    // the seconds to 45.
    Type("00");
    EXPECT_EQ(Shown(e), (Length{0, 1}));
    Type(">45");
    EXPECT_EQ(Shown(e), (Length{0, 45}));
    EXPECT_EQ(e->DisplayText(), "00:45");
    EXPECT_EQ(changes.count(), 2);

    // One digit and then a key that is no digit: the field takes it, the key still acts.
    Type("<5>");
    EXPECT_EQ(Shown(e), (Length{5, 45}));
    EXPECT_EQ(e->Model().CurrentField(), dtfSecond);
    Type("7");
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(Shown(e), (Length{5, 7}));
    EXPECT_FALSE(e->Model().Typing());

    // Arrows and the spin button step the current field.
    QTest::keyClick(e, Qt::Key_Up);
    EXPECT_EQ(Shown(e), (Length{5, 8}));
    QTest::keyClick(e, Qt::Key_Left);
    QTest::keyClick(e, Qt::Key_Down);
    EXPECT_EQ(Shown(e), (Length{4, 8}));
    SpinButtons* spin = e->SpinButton();
    QTest::mouseClick(spin->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Shown(e), (Length{5, 8}));
    QTest::mouseClick(spin->DownButton(), Qt::LeftButton);
    QTest::mouseClick(spin->DownButton(), Qt::LeftButton);
    EXPECT_EQ(Shown(e), (Length{3, 8}));

    // Past the ends the value stops at 59:59 and 00:01.
    for (int i = 0; i < 70; ++i) QTest::keyClick(e, Qt::Key_Up);
    EXPECT_EQ(Shown(e), (Length{59, 59}));
    EXPECT_EQ(e->Value(), e->Max());
    for (int i = 0; i < 70; ++i) QTest::mouseClick(spin->DownButton(), Qt::LeftButton);
    EXPECT_EQ(Shown(e), (Length{0, 1}));
    EXPECT_EQ(e->Value(), e->Min());
    Type("99");  // 99 minutes: 59, and a beep rather than an exception
    EXPECT_EQ(Shown(e), (Length{59, 1}));
}

TEST_P(OptionsEditor, SizeFollowsTheFontAndSpinButtonSitsOnTheRightEdge) {
    EXPECT_TRUE(e->font().fixedPitch());
    const QFontMetrics fm(e->font());
    SpinButtons* spin = e->SpinButton();
    EXPECT_EQ(e->height(), fm.height() + 4 + 4);
    EXPECT_GE(e->width(), 56);
    EXPECT_GE(e->width(), fm.horizontalAdvance("02:00") + 6 + spin->width() + 4);
    EXPECT_EQ(spin->geometry(), QRect(e->width() - 2 - spin->width(), 2, spin->width(), e->height() - 4));

    const int wide = e->width();
    QFont big = DialogFont();
    big.setPixelSize(24);
    e->setFont(big);
    EXPECT_EQ(e->height(), QFontMetrics(e->font()).height() + 8);
    EXPECT_GE(e->width(), QFontMetrics(e->font()).horizontalAdvance("02:00") + 6 + spin->width() + 4);
    const int wider = e->width();
    EXPECT_GE(wider, wide);
    e->setFont(DialogFont());
    EXPECT_EQ(e->width(), wider);  // never narrower
    EXPECT_EQ(spin->geometry().right(), e->width() - 3);
}

TEST_P(OptionsEditor, PaintHighlightsTheFieldOrTheTypedDigits) {
    const QPalette& pal = e->palette();
    const QFontMetrics fm(e->font());
    const int textLeft = 2 + 2;  // border, then the text's own margin

    auto minutes = Columns(e->grab().toImage(), pal.color(QPalette::Highlight));
    EXPECT_EQ(minutes.first, textLeft);
    EXPECT_EQ(minutes.second, textLeft + fm.horizontalAdvance("02") - 1);

    QTest::keyClick(e, Qt::Key_Right);
    auto seconds = Columns(e->grab().toImage(), pal.color(QPalette::Highlight));
    EXPECT_EQ(seconds.first, textLeft + fm.horizontalAdvance("02:"));

    QTest::keyClick(e, '4');  // typing: the piece shows " 4" in the tooltip colours
    const QImage typing = e->grab().toImage();
    EXPECT_EQ(Columns(typing, pal.color(QPalette::Highlight)).first, -1);
    EXPECT_EQ(Columns(typing, pal.color(QPalette::ToolTipBase)).first, seconds.first);

    e->clearFocus();
    QApplication::processEvents();
    const QImage unfocused = e->grab().toImage();
    EXPECT_EQ(Columns(unfocused, pal.color(QPalette::Highlight)).first, -1);
    EXPECT_EQ(Columns(unfocused, pal.color(QPalette::ToolTipBase)).first, -1);
}

TEST_P(OptionsEditor, ClicksChooseTheNearerFieldAndTakeTheFocus) {
    e->clearFocus();
    const int spinLeft = e->SpinButton()->geometry().left();
    QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(spinLeft - 1, e->height() / 2));
    EXPECT_EQ(e->Model().CurrentField(), dtfSecond);  // far right of the last field
    EXPECT_TRUE(e->hasFocus());
    QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(0, e->height() / 2));
    EXPECT_EQ(e->Model().CurrentField(), dtfMinute);  // left of the first digit
    // Just right of the ':' the seconds' mark is nearer.
    const int colon = 2 + 2 + QFontMetrics(e->font()).horizontalAdvance("02:");
    QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(colon + 1, e->height() / 2));
    EXPECT_EQ(e->Model().CurrentField(), dtfSecond);
}

INSTANTIATE_TEST_SUITE_P(SetInCodeOrLoaded, OptionsEditor, testing::Bool());

TEST(DateTimeEdit, DeleteBlanksANullableDateAndErrorsReachTheHandler) {
    QWidget window;
    auto* e = new DateTimeEdit(&window);
    e->Model().SetLocale({});
    e->SetMode(edmDate);
    e->SetValue(EncodeDate(2024, 2, 29));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(e, Qt::Key_Delete);
    EXPECT_EQ(e->Value(), EncodeDate(2024, 2, 29));  // not without CanNull
    e->SetCanNull(true);
    QTest::keyClick(e, Qt::Key_Delete);
    EXPECT_EQ(e->Value(), 0);
    EXPECT_EQ(e->Model().ShownText(), "    /  /  ");

    EXPECT_THROW(e->SetMin(EncodeDate(9999, 12, 31) + 5), EEditDateTimeError);
    std::vector<DateTimeError> codes;
    e->SetOnError([&codes](DateTimeError code, const std::string&) { codes.push_back(code); });
    e->SetMin(EncodeDate(2024, 1, 1));
    e->SetMax(EncodeDate(2023, 1, 1));
    e->SetFormatDate("yyyymmdd");
    EXPECT_EQ(codes, (std::vector{edeMax, edeFormat}));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
