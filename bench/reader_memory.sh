#!/usr/bin/env bash
# bench/reader_memory.sh BUILD_DIR: the program's memory with an issue of 1,000 pages of about
# 300 KB (295 MB) open, against the same with an issue of 24 pages, each read through page by page
# from the embedded server and closed again. Both issue files are made by muravel-pack from
# random page bytes and kept in BUILD_DIR/bench-reader-memory. Prints resident memory and two
# RATIO lines against the earlier store, which held a copy of the whole container (above 1: we
# need less). READER_MEMORY_BENCH_PAGES sets the big issue's page count (a smoke run: 40).
set -euo pipefail
build=${1:-build/release}
exe="$build/bench/bench_reader_memory"
pack="$build/tools/muravel-pack/muravel-pack"
big_pages=${READER_MEMORY_BENCH_PAGES:-1000}
small_pages=24
page_bytes=309330  # 1,000 pages make 295 MB
for tool in "$exe" "$pack"; do
  if [[ ! -x "$tool" ]]; then
    echo "reader_memory: $tool is missing (build the release preset)" >&2
    exit 1
  fi
done
work="$(mkdir -p "$build/bench-reader-memory" && cd "$build/bench-reader-memory" && pwd)"

# An issue of PAGES pages, made once: random page bytes (pictures do not compress) and an index.
make_issue() {
  local pages=$1 out="$work/issue-$1.exe"
  if [[ ! -f "$out" ]]; then
    local content="$work/content-$pages"
    rm -rf "$content"
    mkdir -p "$content"
    for ((n = 1; n <= pages; n++)); do
      head -c "$page_bytes" /dev/urandom > "$content/$(printf 'p%04d.jpg' "$n")"
    done
    printf '<XML><configs><config RW="1"/></configs><pages count="%d"/></XML>' "$pages" > "$content/stream"
    printf '\177ELF' > "$work/program"
    head -c 4096 /dev/zero >> "$work/program"
    "$pack" issue --program "$work/program" --folder "$content" --out "$out.part" --pid "70$pages" \
      --name "Bench $pages" --date 2026 --type mag --price-flag 0 --reader-kind 0 >/dev/null
    mv "$out.part" "$out"
    rm -rf "$content"
  fi
  echo "$out"
}

small=$(make_issue "$small_pages")
big=$(make_issue "$big_pages")
"$exe" "$small" "$small_pages" "$big" "$big_pages"
