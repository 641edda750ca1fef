#!/usr/bin/env bash
# bench/reader.sh BUILD_DIR: the reader page in headless Chromium with an issue of 100 pages of
# 1600 x 2200 pictures (drawn once into BUILD_DIR/bench-reader by the stand-in store's picture
# maker), against a bare page showing the same pictures from the same loopback server.
set -euo pipefail
build=$(mkdir -p "${1:-build/release}" && cd "${1:-build/release}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
pictures="$build/bench-reader/pictures"
python=/usr/bin/python3
[[ -x "$python" ]] || python=python3
if [[ ! -f "$pictures/p100.jpg" ]]; then
  mkdir -p "$pictures"
  "$python" - "$pictures" <<'PY' | "$python" "$root/tools/demo-store/make_pictures.py" >/dev/null
import json, sys
folder = sys.argv[1]
jobs = [{"path": f"{folder}/p{n:03d}.jpg", "width": 1600, "height": 2200,
         "colour": [(n * 53) % 200 + 30, (n * 97) % 200 + 30, (n * 29) % 200 + 30],
         "lines": ["城市画报 2026年第12期"], "ascii": ["City Pictorial 2026/12"],
         "kind": "page", "number": n} for n in range(1, 101)]
print(json.dumps(jobs))
PY
fi
MURAVEL_BINARY_DIR="$build" node "$here/reader.mjs" "$pictures"
