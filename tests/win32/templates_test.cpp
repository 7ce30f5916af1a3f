// Every dialog template, as written into the program, against its control table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "models/rx77_wizards.hpp"
#include "resource.h"
#include "template_reader.hpp"

#include <cstring>

namespace qv::test {
namespace {

// One expected control row, compared field by field with the TemplateControl the reader returns at
// the same position.
struct Control {
  int id;
  const char* kind;
  const char* caption;  // nullptr: the caption is free (the two example buttons)
  // Compared exactly as stored; on a mismatch the test prints both values in hex.
  std::uint32_t style, exStyle;
  // Position and size in dialog units, as written in the template.
  int x, y, w, h;
};

// Expected header of one template. It has no italic or exStyle field because the test requires
// both to be zero for every template.
struct Template {
  int id;
  const char* title;
  std::uint32_t style;
  int x, y, w, h;
  // The face name is compared exactly, so "MS Shell Dlg" and "宋体" must match the template's
  // spelling.
  const char* font;
  int pointSize, weight, charset;
};

// The headers of the templates; their controls follow in kControls, in the same order.
const Template kTemplates[] = {
    {113, "端口选择", 0x80C000C4, 50, 20, 247, 149, "宋体", 10, 0, 0},
    {121, "关于设置程序 ", 0x80C000C0, 60, 30, 219, 132, "宋体", 10, 0, 0},
    {200, "RX-41设置", 0x80C000C8, 0, 0, 310, 185, "MS Shell Dlg", 8, 400, 1},
    {220, "RX-42设置", 0x80C000C8, 0, 0, 310, 191, "MS Shell Dlg", 8, 400, 1},
    {203, "RX61/61C设置", 0x80C000C8, 0, 0, 304, 143, "MS Shell Dlg", 8, 400, 1},
    {201, "RX-23/RX24设置", 0x80C000C8, 0, 0, 304, 154, "MS Shell Dlg", 8, 400, 1},
    {185, "RX77设置程序 ", 0x80C000C8, 0, 0, 376, 281, "MS Shell Dlg", 8, 400, 1},
    {218, "RX77设置程序 ", 0x80C000C8, 0, 0, 514, 257, "MS Shell Dlg", 8, 400, 1},
    {219, "RX77设置程序 ", 0x80C000C8, 0, 0, 376, 239, "MS Shell Dlg", 8, 400, 1},
};

// Keyed by template id and listed in kTemplates order. The test picks both entries by the same
// index and first asserts that the ids agree, so a reordered entry stops at that assertion instead
// of checking one template against another's rows. Rows follow the order in which the template
// lists its controls, because the reader keeps that order and rows are matched by position. An id
// of -1 is a control with no id. A caption such as "#198" is what the reader reports for a
// resource number.
const std::vector<std::pair<int, std::vector<Control>>> kControls = {
    {113, {
        {1, "Button", "确定", 0x50018000, 0x0, 18, 126, 78, 14},
        {2, "Button", "取消", 0x50018000, 0x0, 114, 126, 78, 14},
        {-1, "Button", "并行端口", 0x50000007, 0x0, 6, 7, 234, 29},
        {40010, "Edit", "", 0x50810080, 0x0, 144, 18, 42, 12},
        {-1, "Static", "输入端口", 0x50020000, 0x0, 12, 18, 40, 12},
        {-1, "Static", "输入端口", 0x50020000, 0x0, 18, 54, 40, 10},
        {40007, "Edit", "", 0x50810080, 0x0, 60, 54, 36, 15},
        {1024, "Button", "默认", 0x50018000, 0x0, 198, 54, 36, 14},
        {-1, "Button", "串行端口", 0x50000007, 0x0, 6, 42, 234, 78},
        {1043, "Edit", "", 0x50810080, 0x0, 144, 96, 42, 14},
        {1045, "Edit", "", 0x50810080, 0x0, 144, 54, 42, 14},
        {1046, "Edit", "", 0x50810080, 0x0, 60, 90, 36, 14},
        {-1, "Static", "波特率", 0x50020000, 0x0, 18, 90, 23, 10},
        {-1, "Static", "校验否", 0x50020000, 0x0, 114, 54, 23, 8},
        {-1, "Static", "停止位", 0x50020000, 0x0, 114, 102, 23, 8},
        {1047, "Edit", "", 0x50810080, 0x0, 144, 78, 42, 14},
        {-1, "Static", "数据位", 0x50020000, 0x0, 114, 78, 23, 8},
        {1064, "Button", "高级", 0x50018000, 0x0, 198, 96, 36, 14},
        {-1, "Static", "(默认LPT1):", 0x50020000, 0x0, 54, 18, 48, 12},
        {-1, "Static", "(默认COM1)", 0x50020000, 0x0, 12, 66, 46, 8},
    }},
    {121, {
        {1, "Button", "确定", 0x50018000, 0x0, 132, 24, 50, 14},
        {-1, "Button", "", 0x50000007, 0x0, 14, 6, 190, 114},
        {-1, "Static", "   RX-42系列打印机专用设置程序\n\nQuorvan服务电话:４００－８２０－６６８８", 0x50020000, 0x0, 36, 78, 156, 30},
        {1024, "Button", "访问网站", 0x50018000, 0x0, 132, 42, 50, 14},
        {-1, "Static", "#198", 0x5000000E, 0x0, 36, 24, 63, 28},
    }},
    {200, {
        {1024, "Button", "黑标有效", 0x50018000, 0x0, 18, 38, 60, 18},
        {1025, "Button", "黑标无效", 0x50018000, 0x0, 90, 38, 60, 18},
        {1026, "Button", "汉字单向", 0x50018000, 0x0, 162, 38, 60, 18},
        {1027, "Button", "汉字双向", 0x50018000, 0x0, 234, 38, 60, 18},
        {1028, "Button", "76mm有效纸宽", 0x50018000, 0x0, 18, 74, 60, 18},
        {1029, "Button", "57mm有效纸宽", 0x50018000, 0x0, 90, 74, 60, 18},
        {1032, "Button", "ESC/POS 模式", 0x50018000, 0x0, 18, 110, 60, 18},
        {1033, "Button", "STAR 模式", 0x50018000, 0x0, 90, 110, 60, 18},
        {1034, "Button", "图形双向", 0x50018000, 0x0, 162, 74, 60, 18},
        {1035, "Button", "图形单向", 0x50018000, 0x0, 234, 74, 60, 18},
        {1036, "Button", "双色有效", 0x50018000, 0x0, 162, 110, 60, 18},
        {1037, "Button", "双色无效", 0x50018000, 0x0, 234, 110, 60, 18},
        {1038, "Button", "RX41", 0x50018000, 0x0, 162, 146, 60, 18},
        {1040, "Button", "恢复默认设置", 0x50018000, 0x0, 234, 146, 60, 18},
        {1086, "Button", "串口", 0x50000009, 0x0, 24, 8, 48, 12},
        {1085, "Button", "并口", 0x50000009, 0x0, 96, 8, 48, 12},
        {1109, "Button", "USB口", 0x50000009, 0x0, 168, 8, 54, 12},
        {1042, "Button", "Kelmar机芯", 0x50018000, 0x0, 18, 146, 60, 18},
        {1043, "Button", "NQ95", 0x50018000, 0x0, 90, 146, 60, 18},
        {1, "Button", "关闭", 0x50018000, 0x0, 234, 6, 60, 14},
    }},
    {220, {
        {1024, "Button", "黑标有效", 0x50018000, 0x0, 12, 36, 60, 18},
        {1025, "Button", "黑标无效", 0x50018000, 0x0, 84, 36, 60, 18},
        {1026, "Button", "汉字单向", 0x50018000, 0x0, 156, 36, 60, 18},
        {1027, "Button", "汉字双向", 0x50018000, 0x0, 228, 36, 60, 18},
        {1028, "Button", "76mm有效纸宽", 0x50018000, 0x0, 12, 66, 60, 18},
        {1029, "Button", "57mm有效纸宽", 0x50018000, 0x0, 84, 66, 60, 18},
        {1030, "Button", "切刀有效", 0x50018000, 0x0, 156, 66, 60, 18},
        {1031, "Button", "切刀无效", 0x50018000, 0x0, 228, 66, 60, 18},
        {1032, "Button", "ESC/P", 0x50018000, 0x0, 12, 96, 60, 18},
        {1033, "Button", "STAR", 0x50018000, 0x0, 84, 96, 60, 18},
        {1034, "Button", "图形双向", 0x50018000, 0x0, 156, 96, 60, 18},
        {1035, "Button", "图形单向", 0x50018000, 0x0, 228, 96, 60, 18},
        {1036, "Button", "双色有效", 0x50018000, 0x0, 12, 126, 60, 18},
        {1037, "Button", "双色无效", 0x50018000, 0x0, 84, 126, 60, 18},
        {1039, "Button", "RX42", 0x50018000, 0x0, 12, 156, 60, 18},
        {1041, "Button", "恢复出厂默认设置", 0x50018000, 0x0, 84, 156, 204, 18},
        {1086, "Button", "串口", 0x50000009, 0x0, 18, 8, 48, 12},
        {1085, "Button", "并口", 0x50000009, 0x0, 90, 8, 48, 12},
        {1109, "Button", "USB口", 0x50000009, 0x0, 162, 8, 54, 12},
        {1042, "Button", "Kelmar机芯", 0x50018000, 0x0, 156, 126, 60, 18},
        {1043, "Button", "NQ95", 0x50018000, 0x0, 228, 126, 60, 18},
        {1, "Button", "关闭", 0x50018000, 0x0, 228, 6, 60, 14},
    }},
    {203, {
        {1086, "Button", "串口", 0x50000009, 0x0, 24, 7, 48, 12},
        {1085, "Button", "并口", 0x50000009, 0x0, 90, 7, 48, 12},
        {1109, "Button", "USB口", 0x50000009, 0x0, 156, 7, 54, 12},
        {1, "Button", "关闭", 0x50018000, 0x0, 234, 6, 54, 15},
        {1024, "Button", "图形双向", 0x50018000, 0x0, 18, 36, 48, 18},
        {1025, "Button", "图形单向", 0x50018000, 0x0, 18, 72, 48, 18},
        {1026, "Button", "切刀有效", 0x50018000, 0x0, 180, 36, 48, 18},
        {1027, "Button", "切刀无效", 0x50018000, 0x0, 180, 72, 48, 18},
        {1102, "Button", "76mm纸宽", 0x50018000, 0x0, 72, 36, 48, 18},
        {1028, "Button", "57mm纸宽", 0x50018000, 0x0, 72, 72, 48, 18},
        {1029, "Button", "黑标有效", 0x50018000, 0x0, 126, 72, 48, 18},
        {1030, "Button", "黑标无效", 0x50018000, 0x0, 126, 36, 48, 18},
        {40014, "Button", "ESC/POS 模式", 0x50018000, 0x0, 234, 72, 54, 18},
        {1222, "Button", "STAR 模式", 0x50018000, 0x0, 234, 36, 54, 18},
        {1033, "Button", "打印针对齐调整：", 0x50018000, 0x0, 126, 108, 102, 18},
        {1119, "ComboBox", "", 0x50210003, 0x0, 234, 112, 54, 58},
        {1031, "Button", "恢复出厂默认设置", 0x50018000, 0x0, 18, 108, 102, 18},
    }},
    {201, {
        {1024, "Button", "RX-23(48mm)", 0x50018000, 0x0, 18, 120, 102, 18},
        {1086, "Button", "串口", 0x50000009, 0x0, 18, 12, 48, 12},
        {1085, "Button", "并口", 0x50000009, 0x0, 84, 12, 48, 12},
        {1109, "Button", "USB口", 0x50000009, 0x0, 150, 12, 54, 12},
        {1, "Button", "关  闭", 0x50018000, 0x0, 210, 12, 72, 15},
        {1025, "Button", "RX-23(54mm)", 0x50018000, 0x0, 186, 120, 96, 18},
        {1026, "Button", "设置切纸位置", 0x50018000, 0x0, 120, 48, 72, 18},
        {1027, "Button", "切纸位置清零", 0x50018000, 0x0, 210, 48, 72, 18},
        {1028, "Button", "RX23 恢复出厂设置", 0x50018000, 0x0, 18, 90, 102, 18},
        {1029, "Button", "RX24 恢复出厂设置", 0x50018000, 0x0, 186, 90, 96, 18},
        {1114, "Button", "进", 0x50020009, 0x0, 18, 52, 24, 12},
        {1161, "Button", "退", 0x50000009, 0x0, 42, 52, 30, 12},
        {-1, "Static", "", 0x50000007, 0x0, 18, 36, 264, 1},
        {1008, "Edit", "", 0x50810080, 0x0, 72, 51, 29, 12},
        {-1, "Static", "mm", 0x50020000, 0x0, 103, 54, 11, 12},
        {-1, "Static", "", 0x50000007, 0x0, 18, 78, 264, 1},
    }},
    {185, {
        {1024, "Button", "孔纸页长无效", 0x50010000, 0x0, 252, 186, 54, 12},
        {1025, "Button", "孔纸页长有效", 0x50010000, 0x0, 312, 186, 54, 12},
        {1026, "Button", "中文方式 ", 0x50010000, 0x0, 132, 78, 54, 12},
        {1027, "Button", "西文方式", 0x50010000, 0x0, 192, 78, 54, 12},
        {1028, "Button", "快速打印", 0x50010000, 0x0, 252, 78, 54, 12},
        {1029, "Button", "慢速打印", 0x50010000, 0x0, 312, 78, 54, 12},
        {1030, "Button", "行距1/6英寸 ", 0x50010000, 0x0, 12, 96, 54, 12},
        {1031, "Button", "行距1/8英寸", 0x50010000, 0x0, 72, 96, 54, 12},
        {1032, "Button", "跳过页缝", 0x50010000, 0x0, 132, 96, 54, 12},
        {1033, "Button", "不跳过页缝", 0x50010000, 0x0, 192, 96, 54, 12},
        {1034, "Button", "图形双向", 0x50010000, 0x0, 252, 96, 54, 12},
        {1035, "Button", "图形单向", 0x50010000, 0x0, 312, 96, 54, 12},
        {1036, "Button", "汉字半角", 0x50010000, 0x0, 12, 114, 54, 12},
        {1037, "Button", "汉字全角", 0x50010000, 0x0, 72, 114, 54, 12},
        {1038, "Button", "单次打印", 0x50010000, 0x0, 132, 114, 54, 12},
        {1039, "Button", "双次打印", 0x50010000, 0x0, 192, 114, 54, 12},
        {1040, "Button", "检纸有效", 0x50010000, 0x0, 252, 114, 54, 12},
        {1041, "Button", "检纸无效", 0x50010000, 0x0, 312, 114, 54, 12},
        {1042, "Button", "斜线 ０", 0x50010000, 0x0, 12, 132, 54, 12},
        {1043, "Button", "空心 0", 0x50010000, 0x0, 72, 132, 54, 12},
        {1044, "Button", "倍高双向", 0x50010000, 0x0, 132, 132, 54, 12},
        {1045, "Button", "倍高单向", 0x50010000, 0x0, 192, 132, 54, 12},
        {1046, "Button", "钱币符号￥", 0x50010000, 0x0, 252, 132, 54, 12},
        {1047, "Button", "钱币符号＄", 0x50010000, 0x0, 312, 132, 54, 12},
        {1048, "Button", "单页纸前出纸", 0x50010000, 0x0, 12, 150, 54, 12},
        {1049, "Button", "单页纸后出纸", 0x50010000, 0x0, 72, 150, 54, 12},
        {1050, "Button", "单层纸打印", 0x50010000, 0x0, 132, 150, 54, 12},
        {1051, "Button", "多层纸打印", 0x50010000, 0x0, 192, 150, 54, 12},
        {1052, "Button", "换页不走纸", 0x50010000, 0x0, 252, 150, 54, 12},
        {1053, "Button", "换页走纸", 0x50010000, 0x0, 312, 150, 54, 12},
        {1054, "Button", "半角一般字符", 0x50010000, 0x0, 12, 168, 54, 12},
        {1055, "Button", "半角银行字符", 0x50010000, 0x0, 72, 168, 54, 12},
        {1056, "Button", "bps4800", 0x50010000, 0x0, 132, 168, 54, 12},
        {1057, "Button", "bps9600", 0x50010000, 0x0, 192, 168, 54, 12},
        {1058, "Button", "bps19200", 0x50010000, 0x0, 252, 168, 54, 12},
        {1059, "Button", "bps38400", 0x50010000, 0x0, 312, 168, 54, 12},
        {1008, "Edit", "", 0x50812080, 0x0, 12, 186, 30, 12},
        {1102, "Button", "汉字字间距", 0x50010000, 0x0, 42, 186, 84, 12},
        {1009, "Edit", "", 0x50810080, 0x0, 132, 186, 30, 12},
        {1103, "Button", "左边距(单位:mm)", 0x50010000, 0x0, 162, 186, 84, 12},
        {1010, "Edit", "", 0x50812080, 0x0, 132, 204, 30, 12},
        {1104, "Button", "快速180dpi密度偏移量", 0x50010000, 0x0, 162, 204, 84, 12},
        {1011, "Edit", "", 0x50812080, 0x0, 12, 204, 30, 12},
        {1105, "Button", "正常120dpi密度偏移量", 0x50010000, 0x0, 42, 204, 84, 12},
        {1012, "Edit", "", 0x50812080, 0x0, 132, 223, 30, 12},
        {1106, "Button", "正常180dpi密度偏移量", 0x50010000, 0x0, 162, 223, 84, 12},
        {1013, "Edit", "", 0x50812080, 0x0, 12, 223, 30, 12},
        {1107, "Button", "正常360dpi密度偏移量", 0x50010000, 0x0, 42, 223, 84, 12},
        {1014, "Edit", "", 0x50810080, 0x0, 12, 241, 30, 12},
        {1108, "Button", "(单页纸)上纸距离mm", 0x50010000, 0x0, 42, 241, 84, 12},
        {1015, "Edit", "", 0x50810080, 0x0, 12, 258, 30, 12},
        {1267, "Button", "(连续纸)上纸距离mm", 0x50010000, 0x0, 42, 258, 84, 12},
        {1016, "Edit", "", 0x50810080, 0x0, 132, 241, 30, 12},
        {1110, "Button", "换页(前)走纸距离mm", 0x50010000, 0x0, 162, 241, 84, 12},
        {1017, "Edit", "", 0x50810080, 0x0, 252, 241, 30, 12},
        {1111, "Button", "连续纸换页误差mm", 0x50010000, 0x0, 300, 241, 66, 12},
        {1018, "Edit", "", 0x50812080, 0x0, 252, 258, 30, 12},
        {1112, "Button", "单页纸进纸等待时间s", 0x50010000, 0x0, 282, 258, 84, 12},
        {1019, "Edit", "", 0x50810080, 0x0, 132, 258, 30, 12},
        {1113, "Button", " 换页(后)走纸距离mm", 0x50010000, 0x0, 162, 258, 84, 12},
        {1060, "Button", "压缩打印", 0x50010000, 0x0, 12, 78, 54, 12},
        {1061, "Button", "不压缩打印", 0x50010000, 0x0, 72, 78, 54, 12},
        {1086, "Button", "串口", 0x50000009, 0x0, 24, 6, 48, 12},
        {1085, "Button", "并口", 0x50000009, 0x0, 114, 6, 48, 12},
        {1109, "Button", "USB口", 0x50000009, 0x0, 198, 6, 54, 12},
        {1, "Button", "关闭", 0x50010000, 0x0, 306, 6, 54, 14},
        {1114, "Button", "退", 0x50010023, 0x0, 282, 241, 18, 12},
        {-1, "Button", "常用设置-----<数字仅供参考,如:0~10 表示可选从0到10的整数; 40.00 表示可精确到0.01mm>             ", 0x58000007, 0x20211, 6, 24, 366, 36},
        {1020, "Edit", "", 0x50810080, 0x0, 12, 37, 24, 16},
        {1115, "Button", "自动上纸距离mm", 0x50010000, 0x0, 42, 37, 84, 16},
        {1021, "Edit", "", 0x50810080, 0x0, 132, 37, 24, 16},
        {1116, "Button", "换页走纸距离mm", 0x50010000, 0x0, 162, 37, 84, 16},
        {1062, "Button", "恢复出厂默认设置", 0x50010000, 0x0, 252, 37, 114, 16},
        {-1, "Button", "详细设置-----<数字仅供参考,如:0~10 表示可选从0到10的整数; 40.00 表示可精确到0.01mm>             ", 0x58000007, 0x20201, 6, 66, 366, 210},
        {1022, "Edit", "", 0x50812080, 0x0, 252, 204, 30, 12},
        {1117, "Button", "正常压缩180dpi偏移量", 0x50010000, 0x0, 282, 204, 84, 12},
        {1023, "Edit", "", 0x50812080, 0x0, 252, 223, 30, 12},
        {1118, "Button", "快速压缩180dpi偏移量", 0x50010000, 0x0, 282, 223, 84, 12},
    }},
    {218, {
        {1086, "Button", "串口", 0x50000009, 0x0, 24, 6, 48, 12},
        {1085, "Button", "并口", 0x50000009, 0x0, 114, 6, 48, 12},
        {1109, "Button", "USB口", 0x50000009, 0x0, 198, 6, 54, 12},
        {1, "Button", "关闭", 0x50010000, 0x0, 454, 6, 54, 14},
        {-1, "Static", "#228", 0x5080000E, 0x201, 6, 24, 369, 194},
        {1009, "Edit", "", 0x50810080, 0x0, 477, 157, 24, 12},
        {1010, "Edit", "", 0x50810080, 0x0, 477, 140, 24, 12},
        {-1, "Button", "第3步: 测量以下参数（单位mm）", 0x50000007, 0x201, 378, 95, 131, 81},
        {1025, "Button", nullptr, 0x58010000, 0x0, 6, 222, 174, 24},
        {1026, "Button", nullptr, 0x58010000, 0x0, 198, 222, 162, 24},
        {-1, "Static", "发票的实际长度 L =", 0x50020000, 0x0, 385, 158, 88, 10},
        {-1, "Static", "第2页第1行实际距离 L1=", 0x50020000, 0x0, 385, 142, 90, 13},
        {1027, "Button", "第1步: 装纸、联机后点击此按钮", 0x50010000, 0x0, 378, 24, 130, 24},
        {1012, "Edit", "", 0x50810080, 0x0, 477, 110, 24, 12},
        {-1, "Static", "第1页第1行实际距离 L0= ", 0x50020000, 0x0, 385, 127, 89, 9},
        {1013, "Edit", "", 0x50810080, 0x0, 477, 125, 24, 12},
        {1024, "Button", "第4步:点此按钮,调整为期望格式", 0x50010000, 0x0, 378, 195, 132, 24},
        {-1, "Static", "期望第1页第1行距离 = ", 0x50020000, 0x0, 385, 112, 89, 9},
        {-1, "Static", "#226", 0x5000000E, 0x200, 378, 222, 133, 28},
        {-1, "Static", " 第2步: 重新装纸,连续打印2张发票", 0x50020000, 0x0, 378, 67, 132, 12},
        {-1, "Static", "#231", 0x5000000E, 0x0, 426, 78, 21, 16},
        {-1, "Static", "#231", 0x5000000E, 0x0, 426, 178, 21, 16},
        {-1, "Static", "#231", 0x5000000E, 0x0, 426, 49, 21, 16},
    }},
    {219, {
        {1086, "Button", "串口", 0x50000009, 0x0, 18, 6, 48, 12},
        {1085, "Button", "并口", 0x50000009, 0x0, 102, 6, 48, 12},
        {1109, "Button", "USB口", 0x50000009, 0x0, 186, 6, 54, 12},
        {1, "Button", "关闭", 0x50010000, 0x0, 312, 6, 60, 14},
        {-1, "Static", "#224", 0x5000000E, 0x201, 6, 24, 231, 210},
        {1027, "Button", "第1步: 装纸、联机后点击此按钮", 0x50010000, 0x0, 240, 24, 132, 24},
        {-1, "Static", "首行实际打印距离 = ", 0x50020000, 0x0, 252, 111, 78, 9},
        {-1, "Button", "第2步: 重新装纸,打印1张发票", 0x50000007, 0x201, 240, 75, 132, 78},
        {1024, "Button", "第3步:点此按钮,调整为期望格式", 0x50010000, 0x0, 240, 178, 132, 24},
        {-1, "Static", "首行期望打印距离 = ", 0x50020000, 0x0, 252, 129, 78, 9},
        {-1, "Static", "填入以下参数(单位 mm)", 0x50020000, 0x0, 255, 93, 94, 13},
        {1008, "Edit", "", 0x50810080, 0x0, 336, 111, 24, 12},
        {1029, "Edit", "", 0x50810080, 0x0, 336, 129, 24, 12},
        {-1, "Static", "#226", 0x5000040E, 0x200, 240, 206, 133, 28},
        {-1, "Static", "#231", 0x5000000E, 0x0, 288, 54, 21, 16},
        {-1, "Static", "#231", 0x5000000E, 0x0, 288, 156, 21, 16},
    }},
};

// Equality that ignores letter case, so "BUTTON" matches "Button" while "Buttons" fails on length
// before any character is looked at. Each byte is cast to unsigned char before tolower so that
// bytes above 127 are not passed as negative values.
bool SameKind(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The parameter is an index into kTemplates and kControls, not a template id.
class TemplateTest : public ::testing::TestWithParam<std::size_t> {};

// Reads one template from the running module and checks its header, then every control row. Header
// mismatches are non-fatal so that one run reports them all.
TEST_P(TemplateTest, MatchesItsControlTable) {
  const Template& want = kTemplates[GetParam()];
  const auto& controls = kControls[GetParam()];
  // Guards the pairing of the two tables: both are indexed by the same parameter.
  ASSERT_EQ(controls.first, want.id);
  DialogTemplate got = ReadDialogTemplate(want.id);
  // A missing or non-extended template leaves every field at its default, so the checks below
  // would only repeat this failure.
  ASSERT_TRUE(got.found) << "template " << want.id;
  // The resource language is compared with one fixed value for every template.
  EXPECT_EQ(got.language, 0x0804);
  EXPECT_EQ(got.title, want.title);
  EXPECT_EQ(got.style, want.style);
  EXPECT_EQ(got.exStyle, 0u);
  EXPECT_EQ((std::vector<int>{got.x, got.y, got.w, got.h}), (std::vector<int>{want.x, want.y, want.w, want.h}));
  EXPECT_EQ(got.font, want.font);
  EXPECT_EQ(got.pointSize, want.pointSize);
  EXPECT_EQ(got.weight, want.weight);
  // No template may use an italic font.
  EXPECT_EQ(got.italic, 0);
  EXPECT_EQ(got.charset, want.charset);
  // Fatal so that the loop below never indexes past the end of either list; a control added or
  // removed in the template shows up here as a count.
  ASSERT_EQ(got.controls.size(), controls.second.size()) << "template " << want.id;
  for (std::size_t i = 0; i < got.controls.size(); ++i) {
    const TemplateControl& g = got.controls[i];
    const Control& w = controls.second[i];
    // Rows are numbered from 1 in the trace, so "row 3" is the third entry of that template's
    // list.
    SCOPED_TRACE("template " + std::to_string(want.id) + ", row " + std::to_string(i + 1));
    EXPECT_EQ(g.id, w.id);
    EXPECT_TRUE(SameKind(g.kind, w.kind)) << g.kind << " vs " << w.kind;
    // A null caption skips only the caption; id, kind, style and geometry are still checked.
    if (w.caption) {
      EXPECT_EQ(g.caption, w.caption);
    }
    EXPECT_EQ(g.style, w.style) << std::hex << g.style << " vs " << w.style;
    EXPECT_EQ(g.exStyle, w.exStyle) << std::hex << g.exStyle << " vs " << w.exStyle;
    EXPECT_EQ((std::vector<int>{g.x, g.y, g.w, g.h}), (std::vector<int>{w.x, w.y, w.w, w.h}));
  }
}

// The range end is exclusive, so indexes run from 0 to one less than the number of templates. Each
// case is named after its template id, for example T113, so a failure names the dialog rather than
// an index.
INSTANTIATE_TEST_SUITE_P(AllTemplates, TemplateTest, ::testing::Range<std::size_t>(0, std::size(kTemplates)),
                         [](const auto& info) { return "T" + std::to_string(kTemplates[info.param].id); });

// The wizard steps' table, which qvset reads too, names the buttons, fields and
// labels the wizard dialogs have.
TEST(WizardStepTable, MatchesTheWizardDialogs) {
  // Each wizard step names the dialog it belongs to. Several steps can share a dialog, and the
  // template is read again for each of them.
  for (const WizardStep& step : Rx77WizardSteps()) {
    const DialogTemplate t = ReadDialogTemplate(step.dialog);
    ASSERT_TRUE(t.found) << step.key;
    // Returns the first control with the given id, or null when none has it. The pointer points
    // into t.controls and is only used while t lives in this loop pass.
    auto control = [&](int id) -> const TemplateControl* {
      for (const TemplateControl& c : t.controls) {
        if (c.id == id) return &c;
      }
      return nullptr;
    };
    const TemplateControl* button = control(step.button);
    ASSERT_NE(button, nullptr) << step.key;
    EXPECT_TRUE(SameKind(button->kind, "Button")) << step.key;
    // The step's caption must equal the button caption exactly, trailing spaces included.
    EXPECT_EQ(button->caption, step.caption) << step.key;
    for (const MeasuredField& f : step.fields) {
      const TemplateControl* field = control(f.field);
      ASSERT_NE(field, nullptr) << step.key << " " << f.letter;
      EXPECT_TRUE(SameKind(field->kind, "Edit")) << step.key << " " << f.letter;
      bool labelled = false;
      // A field counts as labelled when any Static caption begins with its label. rfind with
      // position 0 only tests for a prefix, so a label "期望第1页第1行距离" matches the caption
      // "期望第1页第1行距离 = ". The label need not sit next to the field, and one Static may label
      // several fields.
      for (const TemplateControl& c : t.controls) {
        // Once true, the value stays true for the rest of the scan.
        labelled = labelled || (SameKind(c.kind, "Static") && c.caption.rfind(f.label, 0) == 0);
      }
      EXPECT_TRUE(labelled) << step.key << " " << f.letter << ": " << f.label;
    }
  }
}

}  // namespace
}  // namespace qv::test
