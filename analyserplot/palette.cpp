#include "analyserplot/palette.h"

#include <algorithm>
#include <array>

namespace analyserplot {

namespace {

// Ten hues far apart; the low orders, the ones that matter most, differ in
// lightness too, so a grey print still tells 2 from 3.
const std::array<QColor, 10> kHarmonics = {
    QColor(40, 40, 40),   // fundamental
    QColor(200, 0, 0),    // 2
    QColor(0, 130, 0),    // 3
    QColor(0, 0, 210),    // 4
    QColor(210, 120, 0),  // 5
    QColor(150, 0, 170),  // 6
    QColor(0, 150, 170),  // 7
    QColor(120, 80, 0),   // 8
    QColor(230, 0, 140),  // 9
    QColor(120, 120, 120), // 10
};

} // namespace

QColor harmonicColour(int n)
{
    return kHarmonics[std::size_t(std::clamp(n, 1, int(kHarmonics.size())) - 1)];
}

QColor productColour(int order)
{
    return harmonicColour(std::max(order, 2));
}

QColor thdFColour()
{
    return QColor(0, 0, 0);
}

QColor thdNColour()
{
    return QColor(110, 110, 110);
}

QColor noiseColour()
{
    return QColor(170, 170, 170);
}

QColor spectrumColour()
{
    return QColor(70, 100, 150);
}

QColor responseColour()
{
    return QColor(0, 0, 200);
}

QColor phaseColour()
{
    return QColor(0, 150, 150);
}

QColor referenceColour()
{
    return QColor(120, 120, 120);
}

} // namespace analyserplot
