#!/usr/bin/env bash
# Builds the programs, installs them into a scratch prefix and checks the result: the
# files in place, the installed door and editor on the installed sample, the example
# wrapper, the manual pages, and the Debian package's contents and dependencies.
# MINVAULT_PRESET picks the CMake preset (default: default), MINVAULT_JOBS the build's
# parallel jobs (default: every processor). Extra arguments go to
# the Python test runner (for example -k manual).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
preset=${MINVAULT_PRESET:-default}
cmake --preset "$preset" >/dev/null
targets=(minvault mvedit mvbank)
[ -f mvconsole/main.cpp ] && targets+=(mvconsole)
cmake --build --preset "$preset" -j "${MINVAULT_JOBS:-$(nproc)}" --target "${targets[@]}"
export MINVAULT_BUILD="$PWD/build/$preset"
cd tests/process
exec /usr/bin/python3 -m unittest -v test_install "$@"
