/*
 * Drives a ClampingSpinBox with simulated keystrokes and checks what each commit leaves as its
 * value and what its clamped signal reports. The first test types values inside and outside a 10
 * to 20000 range into a fresh box for each row. The second checks that text beyond the limit stays
 * as typed until Enter commits it.
 */
#include "fields/clampingspinbox.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(ClampingSpinBox, ATypedValueBeyondTheRangeGoesToTheNearestLimitAndIsSaid)
{
    // The expected messages print limits as "20000.00", so the C locale fixes the decimal
    // separator; the system default is set back at the end.
    QLocale::setDefault(QLocale::c());
    const struct
    {
        const char *typed;
        double value;
        const char *message;
    } rows[] = {
        {"25000", 20000, "Frequency: 25000 Hz is above the highest, 20000.00 Hz, which is used."},
        {"1500", 1500, ""},
        {"1500.5", 1500.5, ""},
        {"5", 10, "Frequency: 5 Hz is below the lowest, 10.00 Hz, which is used."},
        {"abc", 1000, ""}, // nothing a number: the field keeps what it had
    };
    for (const auto &row : rows) {
        ClampingSpinBox box;
        box.setAccessibleName(QStringLiteral("Frequency"));
        box.setRange(10, 20000);
        box.setDecimals(2);
        box.setSuffix(QStringLiteral(" Hz"));
        // With keyboard tracking off, typed text is taken only on Return, so the checks see the
        // committed value.
        box.setKeyboardTracking(false);
        box.setValue(1000);
        box.show();
        // The spy is created after setValue(1000), so an empty spy means the typing caused no
        // clamp.
        QSignalSpy said(&box, &ClampingSpinBox::clamped);
        // Selecting all makes the typed text replace "1000.00 Hz" instead of joining it.
        box.selectAll();
        QTest::keyClicks(&box, QString::fromLatin1(row.typed));
        QTest::keyClick(&box, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(box.value(), row.value) << row.typed;
        EXPECT_EQ(said.isEmpty() ? QString() : said.front().front().toString(), QString::fromLatin1(row.message))
            << row.typed;
    }
    QLocale::setDefault(QLocale::system());
}

TEST(ClampingSpinBox, NoDigitIsDroppedWhileTyping)
{
    // "10" in a field whose highest is 8.2: the toolkit's own field took "1" and dropped the "0".
    ClampingSpinBox box;
    box.setRange(-50, 8.2);
    box.setDecimals(2);
    box.setValue(0);
    box.show();
    box.selectAll();
    QTest::keyClicks(&box, QStringLiteral("10"));
    // Checked before Enter: both digits stay although 10 is above 8.2.
    EXPECT_EQ(box.text(), QStringLiteral("10"));
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_DOUBLE_EQ(box.value(), 8.2);
}

} // namespace
