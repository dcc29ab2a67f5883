/*
 * Checks the main window against its designed layout and behaviour, each test building its own
 * Form1. The kLayout table drives the first test: every row is looked up by object name, its
 * parent is compared, its twip geometry is turned into pixels by px, its text is read through
 * textOf and its font size is turned into pixels by fontPixels. The remaining tests check colours,
 * title, icon, menus, geometry after a resize, tab order, spin ranges and accessible names, each
 * on a fresh window.
 */
#include "app/caption.h"
#include "app/form1.h"
#include "app/shape.h"
#include "app/updown.h"
#include "surface/picturebox.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// The designed layout, in twips, as the window's designer laid it out.
struct Designed
{
    // Object name, found with findChild anywhere under the form.
    const char *name;
    // Compared with the object name of the widget's direct parent.
    const char *container; // "client", "Picture1" or a frame
    // In twips. When the parent is a PictureBox, left and top are relative to its client origin
    // rather than to its widget corner.
    int left, top, width, height;
    // Compared after conversion with QString::fromUtf8. An empty string is still checked, unlike
    // nullptr.
    const char *text;  // nullptr: no text to check
    // Read only for rows with a tab index of 0 or more, the same gate as bold.
    double fontPoints; // 0: the window's default font, 8.25
    bool bold;
    // Any negative value also skips the font, bold and tab-index checks for that row.
    int tabIndex; // -1: shapes, which have none
};

// Rows inside a frame give coordinates relative to that frame. For example, UpDown2a at 1440, 240
// twips lands at 96, 16 pixels inside Frame1.
const Designed kLayout[] = {
    {"Picture1", "client", 240, 120, 18735, 7455, nullptr, 0, false, 0},
    {"Label4", "Picture1", 720, 6840, 975, 270, "X", 9.75, false, 41},
    {"Label6", "Picture1", 2160, 6840, 1155, 270, "Y", 9.75, false, 42},
    {"Label2", "client", 480, 8160, 2145, 195, "Frecventa Sinusoida nivel 100", 0, false, 3},
    {"Shape1", "client", 360, 8520, 1935, 855, nullptr, 0, false, -1},
    {"Label1", "client", 480, 8760, 870, 360, "200 Hz", 13.5, false, 2},
    {"UpDown1", "client", 1800, 8640, 255, 495, nullptr, 0, false, 1},
    {"Label3", "client", 2880, 8160, 1680, 195, "Armonica 2-a. Tensiune", 0, false, 5},
    {"Label5", "client", 4920, 8160, 1680, 195, "Armonica 3-a. Tensiune", 0, false, 8},
    {"Label7", "client", 6960, 8160, 1620, 195, "Armonica 4-a. tensiune", 0, false, 11},
    {"Label9", "client", 9120, 8160, 1680, 195, "Armonica 5-a. Tensiune", 0, false, 14},
    {"Label11", "client", 11160, 8160, 1680, 195, "Armonica 6-a. Tensiune", 0, false, 17},
    {"Label13", "client", 13200, 8160, 1680, 195, "Armonica 7-a. Tensiune", 0, false, 20},
    {"Shape2", "client", 2760, 8520, 1935, 855, nullptr, 0, false, -1},
    {"Shape3", "client", 4800, 8520, 1935, 855, nullptr, 0, false, -1},
    {"Shape4", "client", 6840, 8520, 1935, 855, nullptr, 0, false, -1},
    {"Shape5", "client", 8880, 8520, 1935, 855, nullptr, 0, false, -1},
    {"Shape6", "client", 10920, 8520, 1935, 855, nullptr, 0, false, -1},
    {"Shape7", "client", 12960, 8520, 1935, 855, nullptr, 0, false, -1},
    {"Label2a", "client", 2880, 8760, 450, 360, "1 %", 13.5, false, 6},
    {"Label3a", "client", 4920, 8760, 450, 360, "5 %", 13.5, false, 9},
    {"Label4a", "client", 6960, 8760, 450, 360, "1 %", 13.5, false, 12},
    {"Label5a", "client", 9000, 8760, 450, 360, "2 %", 13.5, false, 15},
    {"Label6a", "client", 11040, 8760, 450, 360, "1 %", 13.5, false, 18},
    {"Label7a", "client", 13080, 8760, 450, 360, "1 %", 13.5, false, 21},
    {"UpDown2", "client", 4200, 8640, 255, 495, nullptr, 0, false, 4},
    {"UpDown3", "client", 6240, 8640, 255, 495, nullptr, 0, false, 7},
    {"UpDown4", "client", 8280, 8640, 255, 495, nullptr, 0, false, 10},
    {"UpDown5", "client", 10320, 8640, 255, 495, nullptr, 0, false, 13},
    {"UpDown6", "client", 12360, 8640, 255, 495, nullptr, 0, false, 16},
    {"UpDown7", "client", 14400, 8640, 255, 495, nullptr, 0, false, 19},
    {"Frame1", "client", 2760, 9600, 1935, 975, "Defazaj (Grade)", 0, false, 22},
    {"Frame2", "client", 4800, 9600, 1935, 975, "Defazaj (Grade)", 0, false, 25},
    {"Frame3", "client", 6840, 9600, 1935, 975, "Defazaj (Grade)", 0, false, 28},
    {"Frame4", "client", 8880, 9600, 1935, 975, "Defazaj (Grade)", 0, false, 31},
    {"Frame5", "client", 10920, 9600, 1935, 975, "Defazaj (Grade)", 0, false, 34},
    {"Frame6", "client", 12960, 9600, 1935, 975, "Defazaj (Grade)", 0, false, 37},
    {"UpDown2a", "Frame1", 1440, 240, 255, 495, nullptr, 0, false, 23},
    {"UpDown3a", "Frame2", 1440, 240, 255, 495, nullptr, 0, false, 26},
    {"UpDown4a", "Frame3", 1440, 240, 255, 495, nullptr, 0, false, 29},
    {"UpDown5a", "Frame4", 1440, 240, 255, 495, nullptr, 0, false, 32},
    {"UpDown6a", "Frame5", 1440, 240, 255, 495, nullptr, 0, false, 35},
    {"UpDown7a", "Frame6", 1440, 240, 255, 495, nullptr, 0, false, 38},
    {"Label2b", "Frame1", 120, 360, 1000, 400, "0", 13.5, false, 24},
    {"Label3b", "Frame2", 120, 360, 1000, 400, "20", 13.5, false, 27},
    {"Label4b", "Frame3", 120, 360, 1000, 400, "0", 13.5, false, 30},
    {"Label5b", "Frame4", 120, 360, 1000, 400, "165", 13.5, false, 33},
    {"Label6b", "Frame5", 120, 360, 1000, 400, "0", 13.5, false, 36},
    {"Label7b", "Frame6", 120, 360, 1000, 400, "0", 13.5, false, 39},
    {"Command1", "client", 360, 9840, 2000, 495, "Calcul Quenlari", 9.75, true, 40},
    {"Shape8", "client", 15480, 8520, 2295, 1935, nullptr, 0, false, -1},
    {"Label14", "client", 15600, 8160, 1275, 195, "Esantion Memorat", 0, false, 47},
    {"Label15", "client", 16200, 8760, 330, 195, "Step", 0, false, 48},
    {"Label16", "client", 16920, 8760, 390, 195, "Index", 0, false, 49},
    {"UpDown8", "client", 15720, 8880, 255, 615, nullptr, 0, false, 43},
    {"Label8", "client", 16200, 9000, 375, 285, "10", 9.75, false, 44},
    {"Label17", "client", 16920, 9000, 615, 255, "0", 0, false, 50},
    {"Label10", "client", 15720, 9720, 975, 285, "", 9.75, false, 45},
    {"Label12", "client", 15720, 10080, 975, 285, "", 9.75, false, 46},
};

// Converts twips to pixels at 15 twips per pixel, which is 1440 twips per inch over 96 dots per
// inch.
int px(int twips)
{
    // Picture1's 18735 by 7455 twips becomes 1249 by 497 pixels, the size the window test expects.
    // lround takes any fraction to the nearest pixel.
    return static_cast<int>(std::lround(twips / 15.0));
}

int fontPixels(double points)
{
    // Points become pixels at 96/72. Zero stands for the default 8.25, which gives 11; 9.75 gives
    // 13 and 13.5 gives 18.
    return static_cast<int>(std::lround((points > 0 ? points : 8.25) * 96 / 72));
}

// Returns the caption of a label, button or group box, and an empty string for anything else, such
// as a spin control.
QString textOf(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QPushButton *>(widget))
        return button->text();
    if (auto *frame = qobject_cast<QGroupBox *>(widget))
        return frame->title();
    return QString();
}

// Asserts that each designed control exists and has a parent before comparing its geometry, so a
// missing control stops that row instead of dereferencing null.
TEST(Layout, EveryControlSitsWhereItWasDesignedWithItsTextFontAndTabIndex)
{
    Form1 form;
    for (const Designed &designed : kLayout) {
        SCOPED_TRACE(designed.name);
        auto *widget = form.findChild<QWidget *>(QLatin1String(designed.name));
        ASSERT_NE(widget, nullptr);
        ASSERT_NE(widget->parentWidget(), nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), designed.container);

        // Stays at (0, 0) for ordinary containers, so only PictureBox parents shift the measured
        // geometry.
        QPoint origin;
        if (auto *box = qobject_cast<PictureBox *>(widget->parentWidget()))
            origin = box->clientOrigin();
        const QRect geometry = widget->geometry().translated(-origin);
        EXPECT_EQ(geometry.topLeft(), QPoint(px(designed.left), px(designed.top)));
        EXPECT_EQ(geometry.height(), px(designed.height));
        // A caption's width is the larger of the designed width and its text's advance. Label2's
        // 2145 twips give 143 pixels unless the text needs more.
        if (auto *caption = qobject_cast<Caption *>(widget)) {
            // A caption grows to the right only when the font at hand needs it.
            const int needed = caption->fontMetrics().horizontalAdvance(caption->text());
            EXPECT_EQ(geometry.width(), std::max(px(designed.width), needed));
        } else {
            EXPECT_EQ(geometry.width(), px(designed.width));
        }

        if (designed.text) {
            EXPECT_EQ(textOf(widget), QString::fromUtf8(designed.text));
        }
        // Shapes carry -1 and so are spared the font and tab checks.
        if (designed.tabIndex >= 0) {
            EXPECT_EQ(widget->font().pixelSize(), fontPixels(designed.fontPoints));
            EXPECT_EQ(widget->font().bold(), designed.bold);
            // The tab index lives in a dynamic property whose name Form1 supplies.
            EXPECT_EQ(widget->property(Form1::kTabIndexProperty).toInt(), designed.tabIndex);
        }
    }
}

TEST(Layout, ShapesReadoutsAndButtonHaveTheirColours)
{
    Form1 form;
    // Expected fill colours for Shape1 to Shape8, as RGB.
    const std::pair<const char *, QColor> shapes[] = {
        {"Shape1", QColor(0x80, 0xFF, 0xFF)}, {"Shape2", QColor(0x80, 0, 0)},
        {"Shape3", QColor(0x80, 0, 0x80)},    {"Shape4", QColor(0xC0, 0xC0, 0)},
        {"Shape5", QColor(0xC0, 0, 0)},       {"Shape6", QColor(0xFF, 0xFF, 0xFF)},
        {"Shape7", QColor(0, 0, 0xC0)},       {"Shape8", QColor(0, 0, 0)}};
    for (auto [name, colour] : shapes) {
        auto *shape = form.findChild<Shape *>(QLatin1String(name));
        ASSERT_NE(shape, nullptr) << name;
        EXPECT_EQ(shape->colour(), colour) << name;
        // Shapes must let mouse events pass through, so clicks reach what lies under them.
        EXPECT_TRUE(shape->testAttribute(Qt::WA_TransparentForMouseEvents)) << name;
    }
    // The X and Y readouts on the picture draw yellow text on a filled dark grey background.
    for (const char *name : {"Label4", "Label6"}) {
        auto *readout = form.findChild<QLabel *>(QLatin1String(name));
        EXPECT_EQ(readout->palette().color(QPalette::WindowText), QColor(255, 255, 0)) << name;
        EXPECT_EQ(readout->palette().color(QPalette::Window), QColor(0x40, 0x40, 0x40)) << name;
        EXPECT_TRUE(readout->autoFillBackground()) << name;
    }
    auto *button = form.findChild<QPushButton *>("Command1");
    EXPECT_EQ(button->palette().color(QPalette::Button), QColor(0x80, 0xFF, 0x80));
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
}

TEST(Layout, WindowHasItsTitleIconClientAreaAndMenus)
{
    Form1 form;
    // Title and a 32 by 32 first icon size.
    EXPECT_EQ(form.windowTitle(), "Form1");
    EXPECT_FALSE(form.windowIcon().isNull());
    EXPECT_EQ(form.windowIcon().availableSizes().value(0), QSize(32, 32));

    // Clears any maximised or minimised state before showing, so the sizes read below are those of
    // the normal window.
    form.setWindowState(Qt::WindowNoState);
    form.show();
    QApplication::processEvents();
    // The client area is 1218 by 712, while Picture1 is 1249 pixels wide, its designed width
    // converted, not fitted to the client.
    EXPECT_EQ(form.centralWidget()->size(), QSize(1218, 712));
    EXPECT_EQ(form.findChild<QWidget *>("Picture1")->size(), QSize(1249, 497));

    QStringList menus;
    for (QAction *action : form.menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus, QStringList({"File", "Edit", "View", "Actions", "Tools", "Help"}));
    // The designed items keep their captions; new ones come only into Actions,
    // Tools and File between "Open Picture (bmp, jpg)" and "Exit".
    auto items = [&](int menu) {
        QStringList texts;
        for (QAction *action : form.menuBar()->actions().at(menu)->menu()->actions())
            texts << action->text() + QLatin1Char('|') + action->shortcut().toString();
        return texts;
    };
    EXPECT_EQ(items(0), QStringList({"Open Picture (bmp, jpg)|Ctrl+O", "Save Plot As…|Ctrl+S", "Save Tone As…|",
                                     "Export Samples…|", "Exit|Ctrl+Q"}));
    EXPECT_EQ(items(3), QStringList({"Play|Ctrl+P"}));
    EXPECT_EQ(items(4), QStringList({"Analyse Recording…|", "Measure Device…|", "Harmonics Lab…|"}));
    EXPECT_EQ(items(5), QStringList({"About|F1"}));
    // Menus 1 and 2 are Edit and View, which must carry no submenu.
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(form.menuBar()->actions().at(i)->menu(), nullptr); // Edit and View open nothing
}

TEST(Layout, NothingMovesWhenTheWindowIsResized)
{
    // UpDown8's geometry is recorded after show and before the resize.
    Form1 form;
    form.show();
    auto *spin = form.findChild<QWidget *>("UpDown8");
    const QRect before = spin->geometry();
    // The state is cleared first so that resize changes the window's size.
    form.setWindowState(Qt::WindowNoState);
    form.resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(spin->geometry(), before);
    // Picture1 also stays at its designed 1249 by 497 pixels at a window of 400 by 300.
    EXPECT_EQ(form.findChild<QWidget *>("Picture1")->size(), QSize(1249, 497));
}

TEST(Layout, TabWalksTheSpinControlsAndTheButtonInTheDesignedOrder)
{
    Form1 form;
    form.show();
    form.activateWindow();
    // Waits for activation; without it focusWidget may be null and the loop's assertion would stop
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QStringList order;
    // Sixteen steps cover the fifteen controls in the chain and one more, so the last entry shows
    // Tab wrapping from UpDown8 back to UpDown1.
    for (int i = 0; i < 16; ++i) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        order << focused->objectName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(order, QStringList({"UpDown1", "UpDown2", "UpDown3", "UpDown4", "UpDown5", "UpDown6", "UpDown7",
                                  "UpDown2a", "UpDown3a", "UpDown4a", "UpDown5a", "UpDown6a", "UpDown7a",
                                  "Command1", "UpDown8", "UpDown1"}));
}

TEST(Layout, SpinControlsHaveTheirDesignedRangesAndIncrements)
{
    Form1 form;
    struct Range
    {
        const char *name;
        int32_t minimum, maximum, increment;
    };
    // UpDown1 runs from 50 to 1000 in steps of 10; UpDown8 runs from 0 to 40 in steps of 1.
    std::vector<Range> ranges = {{"UpDown1", 50, 1000, 10}, {"UpDown8", 0, 40, 1}};
    // Level spins run from 0 to 20 in steps of 1, and phase spins from 0 to 360 degrees in steps
    // of 5.
    for (const char *level : {"UpDown2", "UpDown3", "UpDown4", "UpDown5", "UpDown6", "UpDown7"})
        ranges.push_back({level, 0, 20, 1});
    for (const char *phase : {"UpDown2a", "UpDown3a", "UpDown4a", "UpDown5a", "UpDown6a", "UpDown7a"})
        ranges.push_back({phase, 0, 360, 5});
    for (const Range &range : ranges) {
        auto *spin = form.findChild<UpDown *>(QLatin1String(range.name));
        ASSERT_NE(spin, nullptr) << range.name;
        EXPECT_EQ(spin->minimum(), range.minimum) << range.name;
        EXPECT_EQ(spin->maximum(), range.maximum) << range.name;
        EXPECT_EQ(spin->increment(), range.increment) << range.name;
    }
}

TEST(Layout, SpinControlsCarryNamesAScreenReaderCanTellApart)
{
    Form1 form;
    EXPECT_EQ(form.findChild<QWidget *>("UpDown1")->accessibleName(), "Fundamental frequency");
    EXPECT_EQ(form.findChild<QWidget *>("UpDown3")->accessibleName(), "Harmonic 3 level");
    EXPECT_EQ(form.findChild<QWidget *>("UpDown3a")->accessibleName(), "Harmonic 3 phase");
    EXPECT_EQ(form.findChild<QWidget *>("UpDown8")->accessibleName(), "Cursor step");
    // Collects the accessible name of every UpDown, UpDown1 to UpDown8 plus UpDown2a to UpDown7a.
    // A count of 14 after removing duplicates means no two share a name.
    QStringList names;
    for (auto *spin : form.findChildren<UpDown *>())
        names << spin->accessibleName();
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 14);
}

} // namespace
