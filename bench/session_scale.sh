#!/usr/bin/env bash
# What the desktop program's session costs as it grows: 100,000 and 300,000
# presses recorded and saved natively, for a technician's mix and for presses
# that all stay (bench/session_scale.cpp). Builds the library it needs in the
# build folder given (build/native by default) and the program beside it.
#
#   bench/session_scale.sh [BUILD_DIR] [N...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/native}")
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100000 300000)
cmake --build "$build" -j1 --target qvcore >/dev/null
g++ -std=c++17 -O2 -I"$root/src" -I"$root/resources" "$root/bench/session_scale.cpp" \
  "$build/src/libqvcore.a" "$build/src/libqvbase.a" -o "$build/session_scale"
for mix in settings resets; do
  for n in "${counts[@]}"; do "$build/session_scale" "$n" "$mix"; done
done
