# THIRD-PARTY-NOTICES.txt of the Windows programs: what they carry inside them, linked
# statically or compiled in from headers, each with the copyright file of the Debian package
# it was built from. qv_windows_notices(OUTPUT) writes it at configure time.
function(qv_windows_notices output)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(mingw mingw-w64-x86-64-dev)
  else()
    set(mingw mingw-w64-i686-dev)
  endif()
  # name | Debian package | what of it is inside the programs
  set(parts
    "nlohmann/json|nlohmann-json3-dev|the JSON reader and writer (compiled in from its headers)"
    "CLI11|libcli11-dev|qvset.exe's command-line parser (compiled in from its headers)"
    "mingw-w64|${mingw}|the C runtime start-up and its libraries, and winpthreads (linked statically)"
    "GCC runtime libraries|gcc-mingw-w64-base|libgcc and libstdc++, under the GCC Runtime Library Exception (linked statically)")
  set(text "qvsetup.exe and qvset.exe are under the Apache License 2.0 (LICENSE.txt).\n")
  string(APPEND text "They carry the following third-party software; each part's licence follows,\n")
  string(APPEND text "as the Debian package the programs were built with states it.\n")
  foreach(part ${parts})
    string(REPLACE "|" ";" fields "${part}")
    list(GET fields 0 name)
    list(GET fields 1 package)
    list(GET fields 2 what)
    set(copyright /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${copyright})
      message(WARNING "${copyright} not found: THIRD-PARTY-NOTICES.txt lacks ${name}")
      continue()
    endif()
    file(READ ${copyright} licence)
    string(APPEND text "\n\n==============================================================================\n")
    string(APPEND text "${name}: ${what}\n")
    string(APPEND text "From the Debian package ${package}, ${copyright}:\n")
    string(APPEND text "==============================================================================\n\n")
    string(APPEND text "${licence}")
  endforeach()
  # SQLite is compiled in from its amalgamation (cmake/sqlite.cmake), not from a Debian package.
  string(APPEND text "\n\n==============================================================================\n")
  string(APPEND text "SQLite: qvset.exe's journal (compiled in from the amalgamation that the npm package\n")
  string(APPEND text "${QV_SQLITE_PACKAGE} ${QV_SQLITE_PACKAGE_VERSION} carries, with that package's small local patch)\n")
  string(APPEND text "==============================================================================\n\n")
  string(APPEND text "SQLite is in the public domain. Its source says:\n\n")
  string(APPEND text "  The author disclaims copyright to this source code. In place of\n")
  string(APPEND text "  a legal notice, here is a blessing:\n\n")
  string(APPEND text "     May you do good and not evil.\n")
  string(APPEND text "     May you find forgiveness for yourself and forgive others.\n")
  string(APPEND text "     May you share freely, never taking more than you give.\n")
  if(QV_SQLITE_PACKAGE_LICENSE AND EXISTS ${QV_SQLITE_PACKAGE_LICENSE})
    file(READ ${QV_SQLITE_PACKAGE_LICENSE} licence)
    string(APPEND text "\nThe local patch of ${QV_SQLITE_PACKAGE}, whose licence is:\n\n${licence}")
  endif()
  qv_windows_text_write(${output} "${text}")
endfunction()

# Writes TEXT with Windows line ends: Notepad of older Windows shows a file without CRs as
# one long line.
function(qv_windows_text_write output text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${text}")
endfunction()
