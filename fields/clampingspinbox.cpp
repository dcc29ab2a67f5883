/*
 * A number field that accepts out-of-range values while typing and moves them to the nearer limit
 * when editing ends. validate turns the base field's Invalid into Intermediate whenever
 * typedNumber reads a finite number. fixup, which the toolkit runs on Intermediate text when
 * editing finishes, replaces such a number with the limit and emits clamped with a sentence giving
 * both values.
 */
#include "fields/clampingspinbox.h"

#include <QLocale>

#include <cmath>

ClampingSpinBox::ClampingSpinBox(QWidget *parent) : QDoubleSpinBox(parent) {}

bool ClampingSpinBox::typedNumber(const QString &text, double *value) const
{
    QString number = text;
    if (number.startsWith(prefix()))
        number.remove(0, prefix().size());
    if (!suffix().isEmpty() && number.endsWith(suffix()))
        number.chop(suffix().size());
    number = number.trimmed();
    // Group separators are removed, so "25,000" reads as 25000 in an English locale.
    number.remove(locale().groupSeparator());
    bool ok = false;
    *value = locale().toDouble(number, &ok);
    // The C locale is tried as well, so a point-decimal number is still read in a locale that uses
    // a comma.
    if (!ok)
        *value = QLocale::c().toDouble(number, &ok);
    return ok && std::isfinite(*value);
}

QValidator::State ClampingSpinBox::validate(QString &text, int &pos) const
{
    const QValidator::State state = QDoubleSpinBox::validate(text, pos);
    if (state != QValidator::Invalid)
        return state;
    // Out of range is not wrong while typing: it is set right when editing ends.
    double value = 0;
    // "25000" where 20000 is the highest becomes Intermediate, so the keystroke stays. "abc"
    // remains Invalid.
    return typedNumber(text, &value) ? QValidator::Intermediate : QValidator::Invalid;
}

void ClampingSpinBox::fixup(QString &text) const
{
    QDoubleSpinBox::fixup(text);
    double value = 0;
    // In-range numbers and unreadable text are left as the base fixup made them.
    if (!typedNumber(text, &value) || (value >= minimum() && value <= maximum()))
        return;
    const double limit = value < minimum() ? minimum() : maximum();
    QLocale plain = locale();
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // The typed value goes into the message without group separators, at up to 15 significant
    // digits.
    const QString typed = plain.toString(value, 'g', 15) + suffix();
    text = prefix() + textFromValue(limit) + suffix();
    const QString name = accessibleName().isEmpty() ? QString() : accessibleName() + QStringLiteral(": ");
    emit clamped(QStringLiteral("%1%2 is %3 the %4, %5, which is used.")
                     .arg(name, typed, value < minimum() ? QStringLiteral("below") : QStringLiteral("above"),
                          value < minimum() ? QStringLiteral("lowest") : QStringLiteral("highest"),
                          text));
}
