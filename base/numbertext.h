#pragma once

#include <QString>

// The number texts of every label and printed line, in one place.

// Plain decimal: a minus sign when negative, nothing else around the digits.
QString integerText(long long value);

// The short form of a single: at most 7 significant digits, no trailing zeros,
// no point for a whole value, the decimal separator of the default locale and
// never a group separator.
QString singleText(float value);

// Rounds to two decimals, an exact half going to the even neighbour.
double roundHalfEven2(double value);

// A figure of the analysis and measurement windows: fixed decimals with the
// default locale's decimal separator and never a group separator, "n/a" for
// an undefined one, "inf" or "-inf". A value that rounds to zero has no sign:
// never "-0.000".
QString figureText(double value, int decimals);

// The lowest level, in dB, that an analysis here resolves: single-precision
// samples hold some 150 dB below full scale, and a long transform lifts a
// line some 50 dB more out of their noise. Below it, a figure is arithmetic.
constexpr double kLowestResolvedDb = -200;
// A level in dB (dBFS, dBc, dB of a tone) as figureText writes it, or "below
// -200" where it lies under `floorDb` (silence's -inf included).
QString decibelText(double db, int decimals, double floorDb = kLowestResolvedDb);
