/*
 * resource.h: the ids of the equaliser's resources and of the dialog's
 * controls and commands.
 */
#ifndef EQUALISER_RESOURCE_H
#define EQUALISER_RESOURCE_H

#define IDI_APP 101
#define IDR_MENUBAR 102
#define IDD_EQUALISER 103

#define IDC_VOLUME 1001
#define IDC_ENABLE 1002
#define IDC_BAND0 1003
#define IDC_BAND1 1004
#define IDC_BAND2 1005
#define IDC_BAND3 1006
#define IDC_BAND4 1007
#define IDC_RESET 1008

#define IDM_HIDE 40003
#define IDM_EXIT 40004

#endif /* EQUALISER_RESOURCE_H */
