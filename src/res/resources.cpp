/*
 * Builds the program's dialog, menu, icon and cursor as constants fixed at compile time and hands
 * them out through one function. The data nests by pointer: item arrays and pixel rows hang from a
 * template, an entry joins the template to its id, and kResources gathers the entries by kind. All
 * of it has static storage, so the pointers stay valid for the whole run. Counts are taken with
 * std::size beside the array they measure, so an added element is counted without a second edit.
 */
#include "res/resources.h"

#include <iterator>

#include "res/resource.h"

namespace {

// Dialog 144: four push buttons and the colour swatch's panel in one column. The controls
// stand in tab order; on screen Clear Region sits second.
constexpr DialogItemTemplate kDialogItems[] = {
    {0, 0, 0x50010000, 7, 7, 92, 14, IDC_LOADBITMAP, "button", "Load Bitmap"},
    {0, 0, 0x58010000, 7, 41, 92, 14, IDC_LOADREGION, "button", "Load Region"},
    {0, 0, 0x58010000, 7, 58, 92, 14, IDC_SAVEREGION, "button", "Save Region"},
    {0, 0, 0x58010000, 7, 24, 92, 14, IDC_CLEARREGION, "button", "Clear Region"},
    {0, 0x220, 0x5002000C, 7, 80, 92, 14, IDC_COLOR, "static", ""},
};

// The extent of 106 by 101 follows from kDialogItems with a margin of 7 on each side: the controls
// end at x = 7 + 92 = 99, and the last one ends at y = 80 + 14 = 94. A control added below the
// swatch needs a taller dialog as well.
constexpr DialogTemplate kMaskoraDialog = {0,
                                           0,
                                           0x80C80840,
                                           0,
                                           0,
                                           106,
                                           101,
                                           "Maskora",
                                           8,
                                           0,
                                           0,
                                           1,
                                           "MS Sans Serif",
                                           kDialogItems,
                                           std::size(kDialogItems)};

// Menu 150: one popup without text holding "&Combine" (And, Or, Xor, Not), a separator and
// "Cancel".
constexpr MenuItemTemplate kCombineItems[] = {
    {0, ID_COMBINE_AND, "&And", nullptr, 0},
    {0, ID_COMBINE_OR, "&Or", nullptr, 0},
    {0, ID_COMBINE_XOR, "&Xor", nullptr, 0},
    {0, ID_COMBINE_NOT, "&Not", nullptr, 0},
};
// An entry with MF_POPUP carries its children as an array and a count, while the others carry
// nullptr and 0. Only entries that issue a command have an id; the popup and the separator keep 0.
// Cancel stands at this level, so it can be reached without opening the Combine submenu.
constexpr MenuItemTemplate kCombinePopupItems[] = {
    {MF_POPUP, 0, "&Combine", kCombineItems, std::size(kCombineItems)},
    {MF_SEPARATOR, 0, "", nullptr, 0},
    {0, ID_COMBINE_CANCEL, "Cancel", nullptr, 0},
};
// The extra level is there because Win32 shows a shortcut menu from a popup, not from a menu bar:
// the popup at position 0 is the part meant for the screen, and its own text is not seen there.
constexpr MenuItemTemplate kCombineMenuItems[] = {
    {MF_POPUP, 0, "", kCombinePopupItems, std::size(kCombinePopupItems)},
};
constexpr MenuTemplate kCombineMenu = {kCombineMenuItems, std::size(kCombineMenuItems)};

// Rows run from top to bottom, two to a source line, so 16 lines make 32 rows. The elements are
// plain pointers, so the compiler does not notice a row that is too short; the 32 by 32 stated in
// kMainIcon has to be kept true by hand.
constexpr const char* kIcon32[] = {
    "................................", "................................",
    ".......##....................##.", ".......##...................##..",
    ".......##..................##...", ".......##.................##....",
    ".......##................##.....", ".......##...............##......",
    "..#######################.......", "..#######################.......",
    ".......##............####.......", ".......##...........##.##.......",
    ".......##..........##..##.......", ".......##.........##...##.......",
    ".......##........##....##.......", ".......##.......##.....##.......",
    ".......##......##......##.......", ".......##.....##.......##.......",
    ".......##....##........##.......", ".......##...##.........##.......",
    ".......##..##..........##.......", ".......##.##...........##.......",
    ".......####............##.......", ".......###.............##.......",
    ".......#######################..", "......########################..",
    ".....##................##.......", "....##.................##.......",
    "...##..................##.......", "..##...................##.......",
    "................................", "................................",
};
// A drawing of its own, not kIcon32 sampled down: strokes are one cell wide here and two there. A
// change to the symbol has to be made in both. Four rows to a source line give the 16 rows that
// kMainIcon states.
constexpr const char* kIcon16[] = {
    "................", "...#..........#.", "...#.........#..", "...#........#...",
    ".###########....", "...#......##....", "...#.....#.#....", "...#....#..#....",
    "...#...#...#....", "...#..#....#....", "...#.#.....#....", "...##......#....",
    "...############.", "..#........#....", ".#.........#....", "................",
};
// Cells outside the figure are spaces here, not the dots of the icons, since '.' outlines the
// eyedropper. The single '~' stands at column 6 of row 22, counted from zero, which is the hot
// spot {6, 22} in kPickerCursor; if one moves, the other must follow, or the pixel picked is no
// longer the one under the drawn tip.
constexpr const char* kPicker[] = {
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                ....            ", "               .####.           ",
    "              .######.          ", "              .######.          ",
    "              .######.          ", "               .####.           ",
    "              #.....            ", "             #...#              ",
    "            #...#               ", "           #...#                ",
    "          #...#                 ", "         #...#                  ",
    "        #...#                   ", "       #...#                    ",
    "      #...#                     ", "     #...#                      ",
    "      ~.#                       ", "       #                        ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
};

// Icon 151: the crop symbol, two interlocking right angles crossed by a diagonal.
constexpr IconResource kMainIcon = {{32, 32, kIcon32}, {16, 16, kIcon16}};
// Cursor 1102: an eyedropper, bulb at the upper right, tip (inverting) at the hot spot.
constexpr CursorResource kPickerCursor = {{32, 32, kPicker}, {6, 22}};

constexpr ResourceEntry<DialogTemplate> kDialogs[] = {{IDD_MASKORA_DIALOG, &kMaskoraDialog}};
constexpr ResourceEntry<MenuTemplate> kMenus[] = {{IDR_COMBINE, &kCombineMenu}};
constexpr ResourceEntry<IconResource> kIcons[] = {{IDR_MAINFRAME, &kMainIcon}};
// IDC_PICKER is numbered among the control ids but names this cursor; CBitmapView::Create loads it
// for its window class.
constexpr ResourceEntry<CursorResource> kCursors[] = {{IDC_PICKER, &kPickerCursor}};

// The fields are filled by position as pairs of array and count. Swapped arrays would not compile,
// because their types differ, but swapped counts would, and with one entry of each kind they would
// even work until a table grows.
constexpr ResourceTable kResources = {kDialogs, std::size(kDialogs), kMenus,   std::size(kMenus),
                                      kIcons,   std::size(kIcons),   kCursors, std::size(kCursors)};

}  // namespace

// The table is a compile-time constant, so the reference is usable at any moment, even from the
// initialisers of other globals, and it never dangles.
const ResourceTable& MaskoraResources() {
    return kResources;
}
