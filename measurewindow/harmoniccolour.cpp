#include "measurewindow/harmoniccolour.h"

#include <iterator>

namespace {

// H2 to H9: apart from each other and from black, and legible on white.
const QColor kHarmonics[] = {QColor(200, 0, 0),   QColor(0, 130, 0),   QColor(0, 0, 210),  QColor(210, 120, 0),
                             QColor(150, 0, 170), QColor(0, 150, 170), QColor(120, 80, 0), QColor(230, 0, 140)};

} // namespace

QColor harmonicColour(int n)
{
    const int count = int(std::size(kHarmonics));
    return kHarmonics[((n - 2) % count + count) % count];
}

QColor allHarmonicsColour()
{
    return Qt::black;
}

QColor thdNColour()
{
    return QColor(110, 110, 110);
}
