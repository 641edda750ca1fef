#!/usr/bin/env bash
# bench/startup.sh BUILD_DIR: the time from the program's exec to its first painted page (the
# magazine store page, with an account remembered and the components installed by an earlier
# start), against a bare WebKitGTK window loading the same page, alternating in the same run.
# The page reports its own paint (two animation frames after its load event) to the server that
# serves it, which notes the arrival on the same clock as the exec. Runs under Xvfb without a
# display. Prints the medians and RATIO startup_first_paint = bare / ours (above 1: we are faster).
# Then the same start with a shelf of 50,000 records against one of 100, alternating: a big
# library must not hold the first paint (goal: at most 1.2 times as long), printed with
# RATIO startup_library_paint = 100 records / 50,000 records (at least 0.83 meets the goal).
# STARTUP_BENCH_ROUNDS and STARTUP_BENCH_RECORDS make a smoke run small.
set -euo pipefail
build=${1:-build/release}
program="$build/app/main/muravel"
bare="$build/bench/bench_startup_bare"
rounds=${STARTUP_BENCH_ROUNDS:-7}
records=${STARTUP_BENCH_RECORDS:-50000}
for exe in "$program" "$bare"; do
  if [[ ! -x "$exe" ]]; then
    echo "startup: $exe is missing (build the release preset)" >&2
    exit 1
  fi
done
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$program" "$bare" "$work" "$rounds" "$records" <<'PY'
import http.server, os, signal, socketserver, statistics, subprocess, sys, threading, time
program, bare, work, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
records = int(sys.argv[5])

PAGE = """<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>Store</title>
<style>body{margin:0;font:15px sans-serif;background:#f4f6f9}main{display:grid;gap:12px;padding:24px;
grid-template-columns:repeat(auto-fill,minmax(200px,1fr))}.c{background:#fff;border-radius:10px;height:120px}</style>
</head><body><h1>杂志商店</h1><main>""" + "<div class=c></div>" * 24 + """</main>
<script>addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(() =>
  fetch("/painted?" + Math.random()).catch(() => {}))));</script></body></html>"""

painted = threading.Event()
painted_at = [0.0]

class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass
    def do_GET(self):
        if self.path.startswith("/painted"):
            if not painted.is_set():
                painted_at[0] = time.monotonic()
                painted.set()
            body, kind = b"ok", "text/plain"
        elif "/magazine/" in self.path or self.path.startswith("/page"):
            body, kind = PAGE.encode(), "text/html; charset=utf-8"
        else:
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
base = "http://127.0.0.1:%d" % server.server_address[1]

home = os.path.join(work, "home")
data = os.path.join(home, ".local/share/quorvex.com/muravel3.0/Data")
os.makedirs(data)
with open(os.path.join(data, "user.xml"), "w") as f:
    f.write('<?xml version="1.0" encoding="utf-8"?>\r\n<userInfo><userid>1</userid>'
            '<username>ZGVtbw--</username><password>demo123</password>'
            '<client_mode>0</client_mode></userInfo>\r\n')
env = dict(os.environ, HOME=home, MURAVEL_API_SERVER=base, MURAVEL_WEB_SERVER=base,
           MURAVEL_ACCOUNT_SITE=base)
env.pop("MURAVEL_AUTOMATION", None)

def run(argv):
    runtime = os.path.join(work, "run%d" % time.monotonic_ns())
    os.makedirs(runtime, mode=0o700)
    painted.clear()
    began = time.monotonic()
    proc = subprocess.Popen(argv, env=dict(env, XDG_RUNTIME_DIR=runtime),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ok = painted.wait(60)
    took = painted_at[0] - began
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill(); proc.wait()
    if not ok:
        raise SystemExit("startup: %s never painted its page" % argv[0])
    return took

run([program])  # the first start installs the components; the rounds measure later starts
ours, peer = [], []
for _ in range(rounds):
    peer.append(run([bare, base + "/page"]))
    ours.append(run([program]))
o, p = statistics.median(ours), statistics.median(peer)
print("%-22s %10s %10s %10s" % ("start to first paint", "median ms", "min ms", "max ms"))
print("%-22s %10.0f %10.0f %10.0f" % ("muravel", o * 1000, min(ours) * 1000, max(ours) * 1000))
print("%-22s %10.0f %10.0f %10.0f" % ("bare WebKitGTK window", p * 1000, min(peer) * 1000, max(peer) * 1000))
print("RATIO startup_first_paint %.3f" % (p / o))

# The shelf: downloaded issues whose files are there (one small file for all), as a shelf that
# grew over years holds them; rewritten before every start.
issue_file = os.path.join(work, "issue.exe")
with open(issue_file, "wb") as f:
    f.write(b"\x7fELF" + b"\0" * 4096)

def write_shelf(count):
    parts = ['<?xml version="1.0" encoding="utf-8"?>\r\n<api>\r\n']
    for i in range(count):
        pid = 500000 + i
        parts.append(
            "<booklist><id>%d</id>\r\n<pid>%d</pid>\r\n<sort_id>%d</sort_id>\r\n"
            "<name><![CDATA[城市画报 %d]]></name>\r\n<date>2026-%02d</date>\r\n"
            "<load_url><![CDATA[%s/files/%d.exe]]></load_url>\r\n<pic1>%s/pics/%d.jpg</pic1>\r\n"
            "<description><![CDATA[第%d期]]></description>\r\n<downlen>4100</downlen>\r\n"
            "<filelen>4100</filelen>\r\n<down>2</down>\r\n<type>mag</type>\r\n"
            "<savepath><![CDATA[%s]]></savepath>\r\n</booklist>"
            % (i, pid, 1 + i % 9, i, 1 + i % 12, base, pid, base, pid, i, issue_file))
    parts.append("</api>\r\n")
    with open(os.path.join(data, "MagShelf.xml"), "w", encoding="utf-8") as f:
        f.write("".join(parts))
        # On the disk before the start: its write-back would otherwise slow the start measured.
        f.flush()
        os.fsync(f.fileno())

small, big = [], []
for _ in range(rounds):
    write_shelf(100)
    small.append(run([program]))
    write_shelf(records)
    big.append(run([program]))
s, b = statistics.median(small), statistics.median(big)
print("%-22s %10s %10s %10s" % ("start, shelf of", "median ms", "min ms", "max ms"))
print("%-22s %10.0f %10.0f %10.0f" % ("100 records", s * 1000, min(small) * 1000, max(small) * 1000))
print("%-22s %10.0f %10.0f %10.0f" % ("%d records" % records, b * 1000, min(big) * 1000, max(big) * 1000))
print("start to first paint, %d records / 100 records: %.2f (goal: at most 1.2)" % (records, b / s))
print("RATIO startup_library_paint %.3f" % (s / b))
PY
