// DateTimeEdit: a one-line date/time editor. It shows its value through a format and lets
// the user change it field by field: arrow keys, typed digits, clicks on a field, and the
// spin button on its right edge. The rules live in DateTimeModel (datetimemodel.h);
// this widget maps keys, clicks and the spin button to it and paints the text with the
// current field highlighted.
// Thread contract: GUI thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

#include "controls/datetimemodel.h"

namespace tolvar {

class SpinButtons;

class DateTimeEdit : public QWidget {
    Q_OBJECT
public:
    // Value now, the date-time range, formats "yyyy/mm/dd" and "hh:nn:ss", a fixed-pitch
    // "Terminal" 10 pt font of its own, a single sunken border, no tab stop.
    explicit DateTimeEdit(QWidget* parent = nullptr);

    // Property writes: failures go to the error handler, or throw EEditDateTimeError
    // without one (see datetimemodel.h).
    double Value() const { return model_.Value(); }
    void SetValue(double value);
    double Min() const { return model_.Min(); }
    void SetMin(double value);
    double Max() const { return model_.Max(); }
    void SetMax(double value);
    DateTimeMode Mode() const { return model_.Mode(); }
    void SetMode(DateTimeMode mode);
    QString FormatDate() const { return QString::fromStdString(model_.FormatDate()); }
    void SetFormatDate(const std::string& format);
    void SetFormatDate(const QString& format) { SetFormatDate(format.toStdString()); }
    void SetFormatDate(const char* format) { SetFormatDate(std::string(format)); }
    QString FormatTime() const { return QString::fromStdString(model_.FormatTime()); }
    void SetFormatTime(const std::string& format);
    void SetFormatTime(const QString& format) { SetFormatTime(format.toStdString()); }
    void SetFormatTime(const char* format) { SetFormatTime(std::string(format)); }
    DateTimeLoopMode Loop() const { return model_.Loop(); }
    void SetLoop(DateTimeLoopMode loop) { model_.SetLoop(loop); }
    int MSecStep() const { return model_.MSecStep(); }
    void SetMSecStep(int step) { model_.SetMSecStep(step); }
    bool CanNull() const { return model_.CanNull(); }
    void SetCanNull(bool canNull);
    DateTimeBorderStyle BorderStyle() const { return model_.BorderStyle(); }
    void SetBorderStyle(DateTimeBorderStyle style);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool value);
    // The font; its pitch is always made fixed (setFont does the same).
    void SetFont(const QFont& font);
    // Receives errors (code and message) instead of an exception.
    void SetOnError(DateTimeModel::ErrorHandler handler) { model_.OnError = std::move(handler); }

    // Sets the properties as a stored form does (order in datetimemodel.h): only stored
    // while loading, so give the geometry afterwards.
    void LoadFromForm(const DateTimeStored& stored);

    // Step the current field (the spin button's arrows); both take the focus first.
    void StepUp();
    void StepDown();

    // The text for the present value (what the size rule measures).
    QString DisplayText() const { return QString::fromStdString(model_.Display().text); }
    DateTimeModel& Model() { return model_; }
    const DateTimeModel& Model() const { return model_; }
    SpinButtons* SpinButton() const { return spin_; }

signals:
    void OnChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int BorderWidth() const;
    QRect ClientRect() const;
    void LayoutSpin();
    void ApplySizeRule();

    DateTimeModel model_;
    SpinButtons* spin_ = nullptr;
    bool ctl3D_ = true;
    bool sizing_ = false;
};

}  // namespace tolvar
