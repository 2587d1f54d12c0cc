// Identifiers of the program's resources, commands and controls. One
// numbering serves them all; the menu, the accelerator table and string 109
// share 109 as resources of different types. Plain #defines, so that the
// resource compiler reads this file as well as the C++ code.
#pragma once

#define IDS_APP_TITLE 103
#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDI_APP 107
#define IDI_APP_SMALL 108
#define IDR_MAIN 109
#define IDS_WINDOW_CLASS 109
#define IDB_BACKGROUND 140
#define IDC_BTN_MINIMIZE 141
#define IDC_BTN_CLOSE 142
#define IDC_BTN_UNINSTALL 143
#define IDC_BTN_CANCEL 144
#define IDI_MIN 145
#define IDI_MIN_PRESSED 146
#define IDI_CLOSE 147
#define IDI_CLOSE_PRESSED 148
#define IDB_CANCEL 149
#define IDB_CANCEL_PRESSED 150
#define IDS_BTN_UNINSTALL 151
#define IDS_BTN_CANCEL 152
#define IDC_PROGRESS 153
#define IDS_STATUS_UNINSTALLING 154
#define IDS_STATUS_SUCCESS 155
#define IDS_STATUS_FAILURE 156
#define IDS_HEADLINE 157
#define IDS_STATUS_RESTART 158
#define IDB_UNINSTALL 158
#define IDB_UNINSTALL_PRESSED 159
#define IDR_GDIPLUS_ASSEMBLY 160
// The two small buttons' names for assistive tools (they draw no text), and
// the status line's label, which carries the status text for them too.
#define IDS_BTN_MINIMIZE 170
#define IDS_BTN_CLOSE 171
#define IDC_STATUS_LABEL 172
// The waiting endings' captions (Close is IDS_BTN_CLOSE) and the failure's
// second line, a format with the number of items and the log's folder.
#define IDS_BTN_RESTART_NOW 173
#define IDS_BTN_LATER 174
#define IDS_FAILURE_DETAIL 175
// The window's pictures drawn for 200 %, all PNGs (the small icons' too):
// each one's id is its 100 % picture's plus IDB_LARGE_OFFSET; the
// background's two drawings, whose plain shapes the program fills itself.
#define IDB_LARGE_OFFSET 100
#define IDB_WORDMARK_200 241
#define IDB_EMBLEM_200 242
#define IDB_MIN_200 245
#define IDB_MIN_PRESSED_200 246
#define IDB_CLOSE_200 247
#define IDB_CLOSE_PRESSED_200 248
#define IDB_CANCEL_200 249
#define IDB_CANCEL_PRESSED_200 250
#define IDB_UNINSTALL_200 258
#define IDB_UNINSTALL_PRESSED_200 259
