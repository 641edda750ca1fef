#!/usr/bin/env bash
# bench/shelf.sh BUILD_DIR: the bookshelf at scale.
#  - The search at 10,000 issues in headless Chromium against the build's real shelf page
#    (bench/shelf.mjs): RATIO shelf_search_10k = 50 ms / the median of its answers.
#  - The real program under Xvfb with 50,000 issues on its shelf (bench/shelf_native.py): every
#    native call the shelf page makes, timed on the user-interface thread by the program's own
#    bridge log: RATIO shelf_native_50k = 200 ms / the longest processor time of them.
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [[ ! -f "$build/pages/data/Bookshelf2.html" ]]; then
  echo "shelf: $build/pages/data has no pages (build the release preset)" >&2
  exit 1
fi
root=$(cd "$here/.." && pwd)
covers="$build/bench-shelf/covers"
python=/usr/bin/python3
[[ -x "$python" ]] || python=python3
if [[ ! -f "$covers/c24.jpg" ]]; then
  mkdir -p "$covers"
  "$python" - "$covers" <<'PY' | "$python" "$root/tools/demo-store/make_pictures.py" >/dev/null
import json, sys
folder = sys.argv[1]
names = ["城市风尚", "美食天地", "数码前沿", "财经周刊", "极客周刊", "星海观测"]
jobs = [{"path": f"{folder}/c{n:02d}.jpg", "width": 300, "height": 400, "kind": "cover",
         "style": "mag", "seed": n, "colour": [(n * 53) % 200 + 30, (n * 97) % 200 + 30, (n * 29) % 200 + 30],
         "lines": [names[n % len(names)], "2026年第%d期" % n], "ascii": ["Issue %d" % n]}
        for n in range(1, 25)]
print(json.dumps(jobs))
PY
fi
MURAVEL_BINARY_DIR="$build" SHELF_BENCH_COVERS="$covers" node "$here/shelf.mjs"
if [[ -x "$build/app/main/muravel" ]]; then
  if [[ -z "${DISPLAY:-}" ]]; then
    MURAVEL_BINARY_DIR="$build" xvfb-run -a -s "-screen 0 1280x900x24" python3 "$here/shelf_native.py"
  else
    MURAVEL_BINARY_DIR="$build" python3 "$here/shelf_native.py"
  fi
fi
