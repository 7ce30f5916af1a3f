// DLGTEMPLATEEX reader.
#include "template_reader.hpp"

#include "win32ui/text.hpp"

namespace qv::test {

namespace {

// Cursor over the raw template bytes. Every read copies through memcpy, so odd offsets are fine,
// and then moves p past the bytes it read. There is no bounds check, so the caller must read in
// exactly the order the layout puts the fields.
struct Reader {
  const std::uint8_t* p;
  std::uint16_t Word() { std::uint16_t v; memcpy(&v, p, 2); p += 2; return v; }
  std::uint32_t Dword() { std::uint32_t v; memcpy(&v, p, 4); p += 4; return v; }
  std::int16_t Short() { return static_cast<std::int16_t>(Word()); }
  std::wstring Sz() {
    std::wstring s;
    // Appends UTF-16 units until a zero unit; the terminator is consumed but not kept.
    for (std::uint16_t c = Word(); c; c = Word()) s += static_cast<wchar_t>(c);
    return s;
  }
  // A string or an ordinal (FFFF n).
  std::string SzOrOrdinal(bool* ordinal = nullptr, int* value = nullptr) {
    // Peeks at the first word without moving p. 0xFFFF means an ordinal word follows; anything
    // else is the first character of a string.
    std::uint16_t first;
    memcpy(&first, p, 2);
    if (first == 0xFFFF) {
      p += 2;
      int n = Word();
      if (ordinal) *ordinal = true;
      if (value) *value = n;
      return "#" + std::to_string(n);
    }
    return Narrow(Sz());
  }
  // Skips padding until p sits a multiple of four bytes from base; for example, offset 46 moves to
  // 48.
  void Align(const std::uint8_t* base) {
    while ((p - base) % 4) ++p;
  }
};

LANGID g_language = 0;

// Returning FALSE stops the enumeration after the first language, which stays in g_language.
BOOL CALLBACK ResourceLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR) {
  g_language = language;
  return FALSE;
}

}  // namespace

DialogTemplate ReadDialogTemplate(int id) {
  DialogTemplate t;
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_DIALOG));
  if (!res) return t;
  // Reset so that a resource whose enumeration reports no language reads as 0, not the previous
  // template's language.
  g_language = 0;
  EnumResourceLanguagesW(module, reinterpret_cast<LPCWSTR>(RT_DIALOG), MAKEINTRESOURCEW(id), ResourceLanguage, 0);
  t.language = g_language;
  const auto* base = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, res)));
  Reader r{base};
  if (r.Word() != 1 || r.Word() != 0xFFFF) return t;  // not an extended template
  t.found = true;
  r.Dword();  // help id
  t.exStyle = r.Dword();
  t.style = r.Dword();
  int count = r.Word();
  t.x = r.Short(); t.y = r.Short(); t.w = r.Short(); t.h = r.Short();
  r.SzOrOrdinal();  // menu
  r.SzOrOrdinal();  // class
  t.title = Narrow(r.Sz());
  // The font block exists only when the header style has DS_SETFONT. Italic and charset are single
  // bytes, so they are read straight from p.
  if (t.style & DS_SETFONT) {
    t.pointSize = r.Word();
    t.weight = r.Word();
    t.italic = *r.p++;
    t.charset = *r.p++;
    t.font = Narrow(r.Sz());
  }
  for (int i = 0; i < count; ++i) {
    // Each control item starts on a DWORD boundary counted from the template's first byte.
    r.Align(base);
    TemplateControl c{};
    r.Dword();  // help id
    c.exStyle = r.Dword();
    c.style = r.Dword();
    c.x = r.Short(); c.y = r.Short(); c.w = r.Short(); c.h = r.Short();
    // Read as 32 bits and made signed, so 0xFFFFFFFF comes back as -1.
    c.id = static_cast<int>(static_cast<std::int32_t>(r.Dword()));
    bool ordinal = false;
    int cls = 0;
    c.kind = r.SzOrOrdinal(&ordinal, &cls);
    if (ordinal) {
      // Ordinal window classes are given names; any other ordinal keeps the "#N" text.
      switch (cls) {
        case 0x80: c.kind = "Button"; break;
        case 0x81: c.kind = "Edit"; break;
        case 0x82: c.kind = "Static"; break;
        case 0x83: c.kind = "ListBox"; break;
        case 0x84: c.kind = "ScrollBar"; break;
        case 0x85: c.kind = "ComboBox"; break;
      }
    }
    c.caption = r.SzOrOrdinal();
    // Length of the control's creation data, which is skipped.
    std::uint16_t extra = r.Word();
    r.p += extra;
    t.controls.push_back(c);
  }
  return t;
}

}  // namespace qv::test
