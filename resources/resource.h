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
#define IDD_APPLY_PROFILE    230
#define IDD_DOCTOR           240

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

/* System-menu items of the panels the menu bar does not carry: multiples of 16
   below 0xF000, since the system keeps its own flags in the low four bits. */
#define IDM_SYS_RX41            0x1000
#define IDM_SYS_RX61            0x1010
#define IDM_SYS_RX23            0x1020
#define IDM_SYS_RX77            0x1030
#define IDM_SYS_RX77_TWO_PAGE   0x1040
#define IDM_SYS_RX77_ONE_PAGE   0x1050
/* ... and the session's two and the port check, above them */
#define IDM_SYS_SAVE_PROFILE    0x1060
#define IDM_SYS_APPLY_PROFILE   0x1070
#define IDM_SYS_DOCTOR          0x1080

/* Controls without an id */
#ifndef IDC_STATIC
#define IDC_STATIC           (-1)
#endif

/* Every model panel: Close and the interface selector */
#define IDC_CLOSE            1
#define IDC_PARALLEL         1085
#define IDC_SERIAL           1086
#define IDC_USB              1109

/* Applying a profile (230); its interface selector is the panels' */
#define IDC_APPLY_FILE           1201
#define IDC_APPLY_MODELS         1202
#define IDC_APPLY_PROGRESS       1203
#define IDC_APPLY_PORT           1204

/* Checking a port (231); its interface selector is the panels' */
#define IDC_DOCTOR_PORT          1211
#define IDC_DOCTOR_FINDINGS      1212
#define IDC_DOCTOR_PRINT         1213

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
#define IDC_RX4X_BLACK_MARK_ON       1024
#define IDC_RX4X_BLACK_MARK_OFF      1025
#define IDC_RX4X_CHINESE_UNI         1026
#define IDC_RX4X_CHINESE_BI          1027
#define IDC_RX4X_PAPER_76MM          1028
#define IDC_RX4X_PAPER_57MM          1029
#define IDC_RX4X_CUTTER_ON           1030   /* RX-42 only */
#define IDC_RX4X_CUTTER_OFF          1031   /* RX-42 only */
#define IDC_RX4X_ESCPOS              1032
#define IDC_RX4X_STAR                1033
#define IDC_RX4X_GRAPHICS_BI         1034
#define IDC_RX4X_GRAPHICS_UNI        1035
#define IDC_RX4X_TWO_COLOUR_ON       1036
#define IDC_RX4X_TWO_COLOUR_OFF      1037
#define IDC_RX4X_MODEL_RX41          1038   /* RX-41 only */
#define IDC_RX4X_MODEL_RX42          1039   /* RX-42 only */
#define IDC_RX4X_RX41_RESET          1040   /* RX-41 only */
#define IDC_RX4X_RX42_RESET          1041   /* RX-42 only */
#define IDC_RX4X_KELMAR              1042
#define IDC_RX4X_NQ95                1043

/* ---- RX61/61C panel (203): IDC_RX61_* ---- */
#define IDC_RX61_GRAPHICS_BI         1024
#define IDC_RX61_GRAPHICS_UNI        1025
#define IDC_RX61_CUTTER_ON           1026
#define IDC_RX61_CUTTER_OFF          1027
#define IDC_RX61_PAPER_57MM          1028
#define IDC_RX61_BLACK_MARK_ON       1029
#define IDC_RX61_BLACK_MARK_OFF      1030
#define IDC_RX61_FACTORY_RESET       1031
#define IDC_RX61_PIN_ALIGN           1033
#define IDC_RX61_PAPER_76MM          1102
#define IDC_RX61_PIN_LIST            1119
#define IDC_RX61_STAR                1222
#define IDC_RX61_ESCPOS              40014

/* ---- RX-23 / RX24 panel (201): IDC_RX23_* ---- */
#define IDC_RX23_CUT_FIELD           1008
#define IDC_RX23_PAPER_48MM          1024
#define IDC_RX23_PAPER_54MM          1025
#define IDC_RX23_SET_CUT             1026
#define IDC_RX23_CUT_ZERO            1027
#define IDC_RX23_RX23_RESET          1028
#define IDC_RX23_RX24_RESET          1029
#define IDC_RX23_FORWARD             1114
#define IDC_RX23_BACKWARD            1161

/* ---- RX77 detailed settings panel (185): IDC_RX77_* ---- */
#define IDC_RX77_PERF_LENGTH_OFF         1024
#define IDC_RX77_PERF_LENGTH_ON          1025
#define IDC_RX77_CHINESE_MODE            1026
#define IDC_RX77_WESTERN_MODE            1027
#define IDC_RX77_FAST_PRINT              1028
#define IDC_RX77_SLOW_PRINT              1029
#define IDC_RX77_LINE_SPACING_6          1030
#define IDC_RX77_LINE_SPACING_8          1031
#define IDC_RX77_SKIP_PERF               1032
#define IDC_RX77_NO_SKIP_PERF            1033
#define IDC_RX77_GRAPHICS_BI             1034
#define IDC_RX77_GRAPHICS_UNI            1035
#define IDC_RX77_CHINESE_HALF            1036
#define IDC_RX77_CHINESE_FULL            1037
#define IDC_RX77_SINGLE_STRIKE           1038
#define IDC_RX77_DOUBLE_STRIKE           1039
#define IDC_RX77_PAPER_DETECT_ON         1040
#define IDC_RX77_PAPER_DETECT_OFF        1041
#define IDC_RX77_ZERO_SLASHED            1042
#define IDC_RX77_ZERO_HOLLOW             1043
#define IDC_RX77_DOUBLE_HEIGHT_BI        1044
#define IDC_RX77_DOUBLE_HEIGHT_UNI       1045
#define IDC_RX77_CURRENCY_YUAN           1046
#define IDC_RX77_CURRENCY_DOLLAR         1047
#define IDC_RX77_SHEET_EXIT_FRONT        1048
#define IDC_RX77_SHEET_EXIT_REAR         1049
#define IDC_RX77_SINGLE_PLY              1050
#define IDC_RX77_MULTI_PLY               1051
#define IDC_RX77_PAGE_FEED_OFF           1052
#define IDC_RX77_PAGE_FEED_ON            1053
#define IDC_RX77_NORMAL_CHARSET          1054
#define IDC_RX77_BANK_CHARSET            1055
#define IDC_RX77_BAUD_4800               1056
#define IDC_RX77_BAUD_9600               1057
#define IDC_RX77_BAUD_19200              1058
#define IDC_RX77_BAUD_38400              1059
#define IDC_RX77_COMPRESSED_ON           1060
#define IDC_RX77_COMPRESSED_OFF          1061
#define IDC_RX77_FACTORY_DEFAULTS        1062
#define IDC_RX77_CHINESE_SPACING_FIELD   1008
#define IDC_RX77_LEFT_MARGIN_FIELD       1009
#define IDC_RX77_FAST_180_FIELD          1010
#define IDC_RX77_NORMAL_120_FIELD        1011
#define IDC_RX77_NORMAL_180_FIELD        1012
#define IDC_RX77_NORMAL_360_FIELD        1013
#define IDC_RX77_SHEET_LOADING_FIELD     1014
#define IDC_RX77_CONT_LOADING_FIELD      1015
#define IDC_RX77_FEED_BEFORE_FIELD       1016
#define IDC_RX77_PAGE_ERROR_FIELD        1017
#define IDC_RX77_SHEET_WAIT_FIELD        1018
#define IDC_RX77_FEED_AFTER_FIELD        1019
#define IDC_RX77_AUTO_LOADING_FIELD      1020
#define IDC_RX77_PAGE_FEED_FIELD         1021
#define IDC_RX77_COMP_NORMAL_180_FIELD   1022
#define IDC_RX77_COMP_FAST_180_FIELD     1023
#define IDC_RX77_CHINESE_SPACING         1102
#define IDC_RX77_LEFT_MARGIN             1103
#define IDC_RX77_FAST_180                1104
#define IDC_RX77_NORMAL_120              1105
#define IDC_RX77_NORMAL_180              1106
#define IDC_RX77_NORMAL_360              1107
#define IDC_RX77_SHEET_LOADING           1108
#define IDC_RX77_CONT_LOADING            1267
#define IDC_RX77_FEED_BEFORE             1110
#define IDC_RX77_PAGE_ERROR              1111
#define IDC_RX77_SHEET_WAIT              1112
#define IDC_RX77_FEED_AFTER              1113
#define IDC_RX77_BACKWARD                1114   /* check box "退" of the page-change error */
#define IDC_RX77_AUTO_LOADING            1115
#define IDC_RX77_PAGE_FEED               1116
#define IDC_RX77_COMP_NORMAL_180         1117
#define IDC_RX77_COMP_FAST_180           1118

/* ---- RX77 two-page wizard (218): IDC_TWO_PAGE_* ---- */
#define IDC_TWO_PAGE_STEP4               1024
#define IDC_TWO_PAGE_EXAMPLE1            1025   /* disabled, caption only */
#define IDC_TWO_PAGE_EXAMPLE2            1026   /* disabled, caption only */
#define IDC_TWO_PAGE_STEP1               1027
#define IDC_TWO_PAGE_L                   1009   /* invoice length L */
#define IDC_TWO_PAGE_L1                  1010   /* page 2 first line L1 */
#define IDC_TWO_PAGE_E                   1012   /* wanted page 1 first line E */
#define IDC_TWO_PAGE_L0                  1013   /* page 1 first line L0 */

/* ---- RX77 one-page wizard (219): IDC_ONE_PAGE_* ---- */
#define IDC_ONE_PAGE_STEP3               1024
#define IDC_ONE_PAGE_STEP1               1027
#define IDC_ONE_PAGE_A                   1008   /* first line as printed, A */
#define IDC_ONE_PAGE_X                   1029   /* first line as wanted, X */

#endif
