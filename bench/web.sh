#!/usr/bin/env bash
# web.sh - mkloader --web's page: the folder's size, as served and as a web
# host compresses it (gzip -9, file by file), and, on two cores, how long the
# page takes from the start of loading to the complete picture in headless
# Chromium with a click as soon as it has loaded (the browser test's figure,
# three runs, the folder served from 127.0.0.1).  Prints figures; asserts
# nothing.  Run after a build, with npm ci's packages and Chromium there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
mkloader=$build/tools/mkloader/mkloader
[ -x "$mkloader" ] || { echo "bench: $mkloader is missing; build first (./run-tests.sh or cmake --build)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$mkloader" --web "$out/page" >/dev/null 2>&1
plain=0 packed=0 files=0
while IFS= read -r -d '' f; do
    plain=$((plain + $(stat -c %s "$f")))
    packed=$((packed + $(gzip -9c "$f" | wc -c)))
    files=$((files + 1))
done < <(find "$out/page" -type f -print0)
wasm=$out/page/emulator/wdosbox.wasm
echo "the web page's folder (our own loader): $files files, $plain bytes; $packed bytes gzip -9" \
    "(the emulator's wdosbox.wasm $(stat -c %s "$wasm") / $(gzip -9c "$wasm" | wc -c))"

source "$here/bench/two_cores.sh"
for _ in 1 2 3; do
    MKLOADER=$mkloader LOADER_SIM=$build/runner/loader-sim NODE_MODULES=$here/node_modules \
        "${pin[@]}" node "$here/tools/web/browser_test.mjs" 2>/dev/null | sed "s/^web page: /web page, $cores: /"
done
