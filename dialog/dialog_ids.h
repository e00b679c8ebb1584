// Control ids of the "REVDLG" dialog; OK and Cancel use the platform's
// IDOK (1) and IDCANCEL (2).
#ifndef ZK_REV_DIALOG_IDS_H
#define ZK_REV_DIALOG_IDS_H

#define IDC_RED 100
#define IDC_GREEN 101
#define IDC_BLUE 102

#endif
