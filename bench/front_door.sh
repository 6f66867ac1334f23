#!/usr/bin/env bash
# The front door under hostile clients. One terminal works from 127.0.0.1 as
# its own user (login, then goods-receipt scans, one after another) while
# hostile clients run from other loopback addresses, one kind at a time and
# then all together:
#   bodies   300 connections (30 from each of 127.0.0.2-11) that each send a
#            5 MiB body but its last byte, then wait
#   trickle  2,000 connections (100 from each of 127.0.0.20-39) that send one
#            header byte a second
#   guesses  10,000 wrong passwords for another user, 16 at a time, from
#            127.0.0.50
# For each: the terminal's p50 and p99 latency and the service's peak resident
# memory (VmHWM, reset before each run through /proc/PID/clear_refs; the
# resident memory at the start of a run, left by the runs before it, is shown
# beside it).
#
# usage: bench/front_door.sh [EXECUTABLE] [SECONDS_PER_RUN]
#        (default build/corvantermsrv, 30 s: longer than the request deadline)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build/corvantermsrv}"
secs="${2:-30}"
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
ulimit -n "$(ulimit -Hn)"

work="$(mktemp -d /tmp/corvan-door-XXXXXX)"
svc_pid=""
cleanup() {
  if [ -n "$svc_pid" ]; then kill "$svc_pid" 2>/dev/null || true; wait "$svc_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/make-demo-db.sh" "$work/demo" --force >/dev/null
port=18197
cp "$exe" "$work/corvantermsrv"
printf '[CONFIG]\r\nPorta=%d\r\nPercorsoDatabase=%s\r\n' "$port" "$work/demo/USER.FDB" > "$work/ParametriCorvanTerm.ini"
"$root/scripts/run-on-pty.py" "$work/corvantermsrv" > "$work/console.txt" &
svc_pid=$!
svc=""
for _ in $(seq 100); do
  grep -q "Press ESC" "$work/console.txt" 2>/dev/null && svc=$(pgrep -P "$svc_pid" | head -1) && break
  sleep 0.1
done
[ -n "$svc" ] || { echo "service did not start" >&2; cat "$work/console.txt" >&2; exit 1; }

python3 - "$port" "$svc" "$secs" <<'PY'
import asyncio, http.client, json, socket, sys, threading, time

port, svc, secs = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
MiB = 1024 * 1024

def reset_peak():
    with open(f"/proc/{svc}/clear_refs", "w") as f:
        f.write("5")

def status_mb(key):
    for line in open(f"/proc/{svc}/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1]) / 1024
    return 0.0

def peak_mb():
    return status_mb("VmHWM")

class Terminal:
    """Login, then goods-receipt scans from 127.0.0.1, timing each request."""
    def __init__(self):
        self.times, self.errors, self.stop = [], 0, threading.Event()
    def call(self, conn, path, body):
        data = json.dumps(body)
        t0 = time.monotonic()
        conn.request("POST", path, data, {"Accept": "application/json", "Content-Type": "application/json"})
        reply = conn.getresponse().read()
        self.times.append(time.monotonic() - t0)
        return json.loads(reply)
    def run(self):
        conn = None
        while not self.stop.is_set():
            try:
                if conn is None:
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=("127.0.0.1", 0))
                    self.call(conn, "/user/login", {"Utente": "mario", "Password": "mario"})
                base = {"UtenteId": 1, "Ditta": "DEMO"}
                doc = self.call(conn, "/CheckCarico/IDDDT", dict(base, IDDDT=1))
                self.call(conn, "/CheckCarico/Barcode", dict(base, Barcode="ART001", BarcodePrec="", Data=doc.get("Data", ""),
                                                             Numero=doc.get("Numero", ""), Linea=doc.get("Linea", ""),
                                                             ArticoliSparati=doc.get("ArticoliSparati", 0)))
            except Exception:
                self.errors += 1
                conn = None
                time.sleep(0.05)

async def open_from(addr):
    return await asyncio.open_connection("127.0.0.1", port, local_addr=(addr, 0))

async def bodies(until):
    async def one(i):
        while time.monotonic() < until:
            try:
                r, w = await open_from(f"127.0.0.{2 + i % 10}")
                w.write(b"POST /user/login HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\n"
                        b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % (5 * MiB))
                chunk = b" " * (64 * 1024)
                for _ in range(5 * MiB // len(chunk) - 1):
                    w.write(chunk)
                    await w.drain()
                w.write(chunk[:-1])
                await w.drain()
                await asyncio.wait_for(r.read(65536), timeout=max(0.1, until - time.monotonic()))
                w.close()
            except Exception:
                await asyncio.sleep(0.2)
    await asyncio.gather(*(one(i) for i in range(300)))

async def trickle(until):
    async def one(i):
        while time.monotonic() < until:
            try:
                r, w = await open_from(f"127.0.0.{20 + i % 20}")
                for b in b"POST /user/login HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 1000:
                    if time.monotonic() >= until or r.at_eof():
                        break
                    w.write(bytes([b]))
                    await w.drain()
                    await asyncio.sleep(1)
                w.close()
            except Exception:
                await asyncio.sleep(0.5)
    await asyncio.gather(*(one(i) for i in range(2000)))

async def guesses(until, total=10000):
    left = [total]
    body = json.dumps({"Utente": "lucia", "Password": "sbagliata"}).encode()
    async def one():
        r = w = None
        while left[0] > 0 and time.monotonic() < until:
            try:
                if w is None:
                    r, w = await open_from("127.0.0.50")
                left[0] -= 1
                w.write(b"POST /user/login HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\n"
                        b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
                await w.drain()
                head = await r.readuntil(b"\r\n\r\n")
                length = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")][0].split(b":")[1])
                await r.readexactly(length)
            except Exception:
                r = w = None
                await asyncio.sleep(0.05)
    await asyncio.gather(*(one() for _ in range(16)))

def run(name, kinds):
    reset_peak()
    start_mb = status_mb("VmRSS")  # what earlier runs left resident counts in this peak too
    term = Terminal()
    t = threading.Thread(target=term.run)
    t.start()
    until = time.monotonic() + secs
    async def all_kinds():
        await asyncio.gather(*(k(until) for k in kinds), asyncio.sleep(max(0, until - time.monotonic())))
    asyncio.run(all_kinds())
    term.stop.set()
    t.join()
    times = sorted(term.times) or [float("nan")]
    p = lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1000
    print(f"{name:9s} terminal requests={len(term.times):6d} errors={term.errors:4d} "
          f"p50={p(0.50):8.1f} ms p99={p(0.99):8.1f} ms  service peak RSS={peak_mb():7.1f} MB "
          f"(at start {start_mb:6.1f} MB)", flush=True)
    time.sleep(2)

run("quiet", [])
run("bodies", [bodies])
run("trickle", [trickle])
run("guesses", [guesses])
run("together", [bodies, trickle, guesses])
PY
