#pragma once

#include <QDoubleSpinBox>

// A number field that takes whatever is typed: a value beyond its range is
// moved to the nearest limit when editing ends, and the field says so. The
// toolkit's own field refuses the keystroke that would leave the range, so
// "25000" typed where 20000 is the highest read as 2500 with a digit lost.
class ClampingSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit ClampingSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;

signals:
    // "Frequency: 25000 Hz is above the highest, 20000.00 Hz, which is used."
    void clamped(const QString &message) const;

private:
    // The number typed, whatever the range; empty text or a partial number gives none.
    bool typedNumber(const QString &text, double *value) const;
};
