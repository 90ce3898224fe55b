// Resource ids of Maskora: the dialog, its controls, the icon, the cursor and the combine menu.
#pragma once

inline constexpr unsigned IDD_MASKORA_DIALOG = 144;
inline constexpr unsigned IDR_COMBINE = 150;
inline constexpr unsigned IDR_MAINFRAME = 151;

inline constexpr unsigned IDC_LOADBITMAP = 1001;
inline constexpr unsigned IDC_LOADREGION = 1003;
inline constexpr unsigned IDC_SAVEREGION = 1004;
inline constexpr unsigned IDC_CLEARREGION = 1005;
inline constexpr unsigned IDC_PICKER = 1102;
inline constexpr unsigned IDC_COLOR = 1103;

// The combine menu's commands; the numbers do not follow the order on screen.
inline constexpr unsigned ID_COMBINE_AND = 32781;
inline constexpr unsigned ID_COMBINE_OR = 32782;
inline constexpr unsigned ID_COMBINE_XOR = 32783;
inline constexpr unsigned ID_COMBINE_CANCEL = 32784;
inline constexpr unsigned ID_COMBINE_NOT = 32785;
