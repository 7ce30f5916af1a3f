/* Ids shared by the resource scripts and the code: resources, commands, controls. */
#ifndef QV_RESOURCE_H
#define QV_RESOURCE_H

/* Resources */
#define IDR_MAIN_MENU        101
#define IDR_ACCELERATORS     110
#define IDI_APP              116
#define IDB_LANDSCAPE        154
#define IDB_LOGO             198
#define IDB_FORMS            228   /* continuous forms, two-page wizard */
#define IDB_NOTE             226   /* "measure to the top of the characters" */
#define IDB_ARROW            231   /* olive arrow pointing down */
#define IDB_SHEET            224   /* one invoice sheet, one-page wizard */

/* Dialog templates */
#define IDD_PORTS            113
#define IDD_ABOUT            121
#define IDD_RX41             200
#define IDD_RX42             220
#define IDD_RX61             203
#define IDD_RX23             201
#define IDD_RX77             185
#define IDD_RX77_TWO_PAGE    218
#define IDD_RX77_ONE_PAGE    219

/* Main window commands */
#define IDM_EXIT_CONFIRM     40002
#define IDM_KEY_A            40003
#define IDM_PORTS            40011
#define IDM_ABOUT            40017
#define IDM_RX23             40054
#define IDM_RX41             40055
#define IDM_RX61             40057
#define IDM_RX77             40065
#define IDM_RX77_TWO_PAGE    40066
#define IDM_RX77_ONE_PAGE    40068
#define IDM_RX42             40070

/* Controls without an id */
#ifndef IDC_STATIC
#define IDC_STATIC           (-1)
#endif

/* Every model panel: Close and the interface selector */
#define IDC_CLOSE            1
#define IDC_PARALLEL         1085
#define IDC_SERIAL           1086
#define IDC_USB              1109

/* Port settings dialog (113) */
#define IDC_PORT_OK              1
#define IDC_PORT_CANCEL          2
#define IDC_PORT_DEFAULTS        1024
#define IDC_PORT_STOP_BITS       1043
#define IDC_PORT_PARITY          1045
#define IDC_PORT_BAUD            1046
#define IDC_PORT_DATA_BITS       1047
#define IDC_PORT_ADVANCED        1064
#define IDC_PORT_SERIAL_NAME     40007
#define IDC_PORT_PARALLEL_NAME   40010

/* About dialog (121) */
#define IDC_ABOUT_OK             1
#define IDC_ABOUT_WEB            1024

/* ---- RX-41 / RX-42 panels (200, 220): IDC_RX4X_* ---- */

/* ---- RX61/61C panel (203): IDC_RX61_* ---- */

/* ---- RX-23 / RX24 panel (201): IDC_RX23_* ---- */

/* ---- RX77 detailed settings panel (185): IDC_RX77_* ---- */

/* ---- RX77 two-page wizard (218): IDC_TWO_PAGE_* ---- */

/* ---- RX77 one-page wizard (219): IDC_ONE_PAGE_* ---- */

#endif
