// Reads a dialog template (DLGTEMPLATEEX) from the program's resources as written.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::test {

struct TemplateControl {
  int id;
  std::string kind;     // "Button", "Edit", "Static", "ComboBox" (ordinal classes by name)
  std::string caption;  // text, or "#N" for a resource number (a picture)
  std::uint32_t style;
  std::uint32_t exStyle;
  int x, y, w, h;
};

struct DialogTemplate {
  bool found = false;
  std::uint16_t language = 0;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  int x = 0, y = 0, w = 0, h = 0;
  std::string title;
  int pointSize = 0, weight = 0, italic = 0, charset = 0;
  std::string font;
  std::vector<TemplateControl> controls;
};

DialogTemplate ReadDialogTemplate(int id);

}  // namespace qv::test
