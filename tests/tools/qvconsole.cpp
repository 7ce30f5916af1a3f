// qvconsole: runs a command in a console of its own and reads back what the console shows,
// for tests/e2e/console_wine.sh.
//   qvconsole [--cp N] [--pipe FILE] COMMAND [ARG...]
// The console is made with its code pages at N (input and output; else as it comes), and its
// screen wide enough that no line of the command wraps. The command's standard output and
// error are the console, or with --pipe its standard output is a pipe whose bytes go to FILE.
// On its own standard output, in UTF-8:
//   code pages OUT IN          the console's, before the command
//   code pages OUT IN          ... and after it
//   status N                   the command's exit status
//   each line of the screen, up to the cursor, without its trailing blanks
// Wine gives a console only where there is a display.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "qvconsole: %s (error %lu)\n", what, GetLastError());
  return 2;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The command line of ARG..., each quoted where it has a blank.
std::wstring CommandLine(int argc, wchar_t** argv) {
  std::wstring line;
  for (int i = 0; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (!line.empty()) line += L' ';
    line += arg.empty() || arg.find_first_of(L" \t") != std::wstring::npos ? L'"' + arg + L'"' : arg;
  }
  return line;
}

std::string CodePages() {
  return "code pages " + std::to_string(GetConsoleOutputCP()) + " " + std::to_string(GetConsoleCP()) + "\n";
}

HANDLE Inherited(const wchar_t* name, DWORD access) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  UINT cp = 0;
  const wchar_t* pipeFile = nullptr;
  int first = 1;
  for (; first + 1 < argc && argv[first][0] == L'-'; first += 2) {
    if (std::wstring(argv[first]) == L"--cp") cp = static_cast<UINT>(_wtoi(argv[first + 1]));
    else if (std::wstring(argv[first]) == L"--pipe") pipeFile = argv[first + 1];
    else break;
  }
  if (first >= argc) {
    std::fprintf(stderr, "qvconsole: usage: qvconsole [--cp N] [--pipe FILE] COMMAND [ARG...]\n");
    return 2;
  }
  // The report goes where this program's standard output went before it had a console.
  const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
  FreeConsole();
  if (!AllocConsole()) return Fail("no console");
  const HANDLE screen = Inherited(L"CONOUT$", GENERIC_READ | GENERIC_WRITE);
  const HANDLE keys = Inherited(L"CONIN$", GENERIC_READ | GENERIC_WRITE);
  if (screen == INVALID_HANDLE_VALUE || keys == INVALID_HANDLE_VALUE) return Fail("cannot open the console");
  if (cp != 0 && (!SetConsoleOutputCP(cp) || !SetConsoleCP(cp))) return Fail("cannot set the code page");
  SetConsoleScreenBufferSize(screen, COORD{200, 500});
  std::string said = CodePages();

  HANDLE readEnd = nullptr, writeEnd = nullptr;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (pipeFile && !CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return Fail("cannot make a pipe");
  if (readEnd) SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = keys;
  start.hStdOutput = writeEnd ? writeEnd : screen;
  start.hStdError = screen;
  PROCESS_INFORMATION process = {};
  std::wstring line = CommandLine(argc - first, argv + first);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
    return Fail("cannot start the command");
  }
  if (writeEnd) {
    CloseHandle(writeEnd);
    std::string bytes;
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &n, nullptr) && n > 0) bytes.append(chunk, n);
    const HANDLE file = CreateFileW(pipeFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail("cannot write the pipe's file");
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(file);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  said += CodePages() + "status " + std::to_string(status) + "\n";

  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return Fail("cannot read the console");
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
    row.resize(read);
    row.erase(row.find_last_not_of(L' ') + 1);
    if (y < info.dwCursorPosition.Y || !row.empty()) said += Utf8(row) + "\n";
  }
  DWORD written = 0;
  WriteFile(report, said.data(), static_cast<DWORD>(said.size()), &written, nullptr);
  return 0;
}
