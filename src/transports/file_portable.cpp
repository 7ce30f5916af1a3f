// The file transport: file:PATH, created when missing and appended to, so that
// it keeps everything sent like a printer would. Opening and naming the file
// is the platform's (file_posix.cpp, file_win32.cpp).
#include <climits>

#include "device/transport.hpp"
#include "i18n/i18n.hpp"
#include "transports/file.hpp"

namespace qv {

extern const Transport kFileTransport = [] {
  Transport t;
  t.name = "file";
  t.scheme = kFilePrefix;
  t.open = OpenAppendedFile;
  t.form = "file:PATH";
#ifdef _WIN32
  t.help = N_("a file, appended to so that it keeps every press in order");
  t.resolve = ResolveFile;
#else
  t.longestName = PATH_MAX - 1;
  t.help = N_("a file, appended to so that it keeps every press in order (a FIFO or a character device too)");
  t.resolve = ResolveByName;
#endif
  t.completion = kFilePrefix;
  t.identify = IdentifyFile;
  t.opened = N_("opened as a file");
  return t;
}();

}  // namespace qv
