/*
 * Checks how numbers are turned into text under the default QLocale. Single-precision values get a
 * short form of at most seven significant digits and switch to exponent notation beyond that.
 * Rounding to two decimals sends halves to even. Figures and decibel levels never print a negative
 * zero, and levels below a floor are named rather than printed. The CLocale fixture pins the
 * default locale to C before each test and puts the system locale back after it, so the expected
 * strings do not depend on the machine.
 */
#include "base/numbertext.h"

#include <QLocale>

#include <cmath>

#include <gtest/gtest.h>

namespace {

struct CLocale : ::testing::Test
{
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

using SingleText = CLocale;

TEST_F(SingleText, ShortFormHasAtMostSevenDigitsAndNoTrailingZeros)
{
    EXPECT_EQ(singleText(2.45f), "2.45");
    EXPECT_EQ(singleText(0.45f), "0.45");
    EXPECT_EQ(singleText(-0.45f), "-0.45");
    EXPECT_EQ(singleText(109.87f), "109.87");
    EXPECT_EQ(singleText(5.744563f), "5.744563");
    EXPECT_EQ(singleText(48.989796f), "48.9898");
    EXPECT_EQ(singleText(20.0f), "20");
    EXPECT_EQ(singleText(0.0f), "0");
    EXPECT_EQ(singleText(-0.0f), "0");
    EXPECT_EQ(singleText(1234567.0f), "1234567");
    // 12345678 has eight digits, one more than the short form allows, so it is written as a
    // mantissa of seven significant digits with a two-digit exponent.
    EXPECT_EQ(singleText(12345678.0f), "1.234568E+07");
    EXPECT_EQ(singleText(0.00002f), "2E-05");
}

TEST_F(SingleText, RoundsToTwoDecimalsWithHalvesToEven)
{
    EXPECT_EQ(roundHalfEven2(2.4494898), 2.45);
    // 0.125 and 0.375 are exact in binary, so they are true ties: 0.125 goes down to the even
    // 0.12, and 0.375 goes up to the even 0.38.
    EXPECT_EQ(roundHalfEven2(0.125), 0.12); // exact halves in binary
    EXPECT_EQ(roundHalfEven2(0.375), 0.38);
    EXPECT_EQ(roundHalfEven2(-0.125), -0.12);
    EXPECT_EQ(singleText(static_cast<float>(roundHalfEven2(5.744563f))), "5.74");
    EXPECT_EQ(singleText(static_cast<float>(roundHalfEven2(0.0))), "0");
}

// A plain TEST rather than the fixture, since it sets each locale itself and restores the system
// one at its end.
TEST(NumberText, FollowsTheLocaleDecimalSeparatorWithoutGrouping)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(singleText(2.45f), "2,45");
    EXPECT_EQ(singleText(1234.5f), "1234,5");
    EXPECT_EQ(integerText(1000), "1000");
    EXPECT_EQ(figureText(21600, 2), "21600,00");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(singleText(1234.5f), "1234.5");
    EXPECT_EQ(integerText(-32768), "-32768");
    QLocale::setDefault(QLocale::system());
}

TEST_F(SingleText, FiguresHaveNoNegativeZeroAndLevelsStopAtWhatIsResolved)
{
    // -0.0004 at three decimals rounds to zero and prints "0.000", not "-0.000". -305.39 lies
    // below the default floor of -200, so its level reads "below -200" while its figure is printed
    // in full. NaN prints as "n/a" in both forms.
    const struct
    {
        double value;
        int decimals;
        const char *figure, *level;
    } rows[] = {
        {-0.0004, 3, "0.000", "0.000"},   {-0.04, 1, "0.0", "0.0"},       {-0.05001, 1, "-0.1", "-0.1"},
        {-0.0, 2, "0.00", "0.00"},        {-305.39, 2, "-305.39", "below -200"},
        {-445.74, 2, "-445.74", "below -200"}, {-199.994, 2, "-199.99", "-199.99"},
        {-HUGE_VAL, 2, "-inf", "below -200"}, {std::nan(""), 2, "n/a", "n/a"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(figureText(row.value, row.decimals), QString::fromLatin1(row.figure)) << row.value;
        EXPECT_EQ(decibelText(row.value, row.decimals), QString::fromLatin1(row.level)) << row.value;
    }
    // A third argument moves the floor: -130 lies below -120.
    EXPECT_EQ(decibelText(-130, 1, -120), "below -120");
}

} // namespace
