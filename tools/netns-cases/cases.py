"""The status-ping, sign-out and trust cases through tarnavel-invoke, inside an
empty network namespace with a private mount namespace (see run.sh): a hosts
file and a resolver (which answers the names "dns-K.test" and no other) are
bind-mounted over the system's, the game servers and a directory listen on
loopback, and each case prints one row of the table.

  cases.py TARNAVEL_INVOKE
"""
import hashlib
import http.server
import io
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
INVOKE = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="netns-cases-")

HOSTS = """127.0.0.1 localhost
::1 localhost
::1 dual.test
127.0.0.1 dual.test
::1 allsyn.test
127.0.0.1 allsyn.test
""" + "".join(f"127.0.0.{40 + k} good-{k}.test\n" for k in range(1, 6))


def setup_namespace():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # 10.99.0.0/24 goes to loopback but is no local address: SYNs vanish.
    subprocess.run(["ip", "route", "add", "10.99.0.0/24", "dev", "lo"], check=True)
    with open(os.path.join(WORK, "hosts"), "w") as f:
        f.write(HOSTS)
    with open(os.path.join(WORK, "resolv.conf"), "w") as f:
        f.write("nameserver 127.0.0.1\noptions timeout:5 attempts:2\n")
    for name in ("hosts", "resolv.conf"):
        subprocess.run(["mount", "--bind", os.path.join(WORK, name), "/etc/" + name], check=True)
    # The resolver: answers "dns-K.test" (127.0.0.(60+K), no IPv6 address)
    # and no other name.
    dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    dns.bind(("127.0.0.1", 53))
    threading.Thread(target=serve_dns, args=(dns,), daemon=True).start()
    return dns


def serve_dns(sock):
    while True:
        query, peer = sock.recvfrom(4096)
        labels, i = [], 12
        while i < len(query) and query[i]:
            labels.append(query[i + 1:i + 1 + query[i]].decode(errors="replace"))
            i += 1 + query[i]
        qtype = int.from_bytes(query[i + 1:i + 3], "big")
        name = ".".join(labels).lower()
        if not (name.startswith("dns-") and name.endswith(".test")):
            continue
        question = query[12:i + 5]
        answer = b""
        if qtype == 1:
            k = int(name[4:-5])
            answer = b"\xc0\x0c" + (1).to_bytes(2, "big") + (1).to_bytes(2, "big") + (60).to_bytes(4, "big") + \
                (4).to_bytes(2, "big") + bytes([127, 0, 0, 60 + k])
        header = query[:2] + b"\x81\x80" + (1).to_bytes(2, "big") + (1 if answer else 0).to_bytes(2, "big") + \
            b"\x00\x00\x00\x00"
        sock.sendto(header + question + answer, peer)


def threads_named(pid, name):
    n = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                n += f.read().strip() == name
        except OSError:
            pass
    return n


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))


def start_servers(config):
    p = subprocess.Popen([sys.executable, os.path.join(HERE, "game_servers.py"), json.dumps(config)],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert p.stdout.readline().strip() == "ready"
    return p


def stop(p):
    p.stdin.close()
    p.wait()


class Invoke:
    """tarnavel-invoke with calls written at chosen times and each answer
    stamped with the time it came, counted from the start."""

    def __init__(self, nofile=None, endpoints=None):
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(WORK, "config"), XDG_DATA_HOME=os.path.join(WORK, "data"),
                   HOME=WORK)
        cmd = [INVOKE]
        if endpoints:
            path = os.path.join(WORK, "endpoints.json")
            with open(path, "w") as f:
                json.dump(endpoints, f)
            cmd += ["--endpoints", path]
        if nofile:
            cmd = ["prlimit", f"--nofile={nofile}", "--"] + cmd
        self.p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        self.t0 = time.monotonic()
        self.answers = {}
        self.events = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.p.stdout:
            msg = json.loads(line)
            if "id" in msg:
                self.answers[msg["id"]] = (time.monotonic() - self.t0, msg)
            elif "event" in msg:
                self.events.append(msg)

    def call(self, id_, cmd, args):
        self.p.stdin.write(json.dumps({"id": id_, "cmd": cmd, "args": args}) + "\n")
        self.p.stdin.flush()

    def finish(self):
        closed = time.monotonic()
        self.p.stdin.close()
        self.p.wait()
        self.reader.join()
        return time.monotonic() - closed


def status(inv, first_id, targets):
    for i, (address, port) in enumerate(targets):
        inv.call(first_id + i, "fetch_status", {"address": address, "port": port})
    return list(range(first_id, first_id + len(targets)))


def summary(inv, ids):
    got = [inv.answers[i] for i in ids]
    online = sum(1 for _, m in got if m.get("ok", {}).get("online"))
    times = sorted(t for t, _ in got)
    pings = sorted(m["ok"]["pingMs"] for _, m in got if m.get("ok", {}).get("online"))
    return online, times, pings


def run_pings(config, groups, **invoke):
    """Serves `config`, sends each group of (address, port) in turn, and gives
    each group's summary once every answer is in."""
    servers = start_servers(config)
    inv = Invoke(**invoke)
    ids = [status(inv, 1 + 10000 * g, targets) for g, targets in enumerate(groups)]
    inv.finish()
    stop(servers)
    return [summary(inv, i) for i in ids]


def row(case, expected, seen, ok):
    print(f"| {case} | {expected} | {seen} | {'yes' if ok else 'NO'} |", flush=True)


def fault1():
    huge = [(f"127.0.0.{11 + k}", 25601, "answer", {"numbers": 2_000_000}) for k in range(16)]
    slow = [(f"127.0.0.{31 + k}", 25602, "answer", {"status": '{"description":"slow pong"}', "pong_delay": 1.0})
            for k in range(5)]
    (big_online, big_times, _), (online, times, pings) = run_pings(
        huge + slow, [[(h, p) for h, p, _, _ in huge], [(h, p) for h, p, _, _ in slow]])
    row("1: 5 servers with a pong 1.0 s late beside 16 servers of 4 MiB statuses (2 million numbers)",
        "5 of 5 online, pingMs about 1000",
        f"{online} of 5 online, pingMs {pings}; the 16 large: {big_online} online, last after {big_times[-1]:.1f} s",
        online == 5 and pings and max(pings) < 1300)


def fault2():
    (hung_online, hung_times, _), (online, times, _) = run_pings(
        [(f"127.0.0.{40 + k}", 25610, "answer", {"status": '{"description":"named"}'}) for k in range(1, 6)],
        [[(f"hang-{k}.test", 25610) for k in range(12)], [(f"good-{k}.test", 25610) for k in range(1, 6)]])
    row("2: 5 named servers beside 12 names whose lookup never answers",
        "5 of 5 online at once; the 12 offline after 5 s",
        f"{online} of 5 online, last after {times[-1]:.2f} s; hung names {hung_online} online, "
        f"offline after {hung_times[0]:.2f}-{hung_times[-1]:.2f} s",
        online == 5 and times[-1] < 2 and hung_online == 0 and hung_times[-1] < 6.5)


def fault3():
    order = [a[4][0] for a in socket.getaddrinfo("dual.test", 25620, type=socket.SOCK_STREAM)]
    servers = start_servers([("::1", 25620, "drop", {}),
                             ("127.0.0.1", 25620, "answer", {"status": '{"description":"v4 only"}'})])
    inv = Invoke()
    ids = status(inv, 1, [("dual.test", 25620)])
    inv.finish()
    stop(servers)
    online, times, pings = summary(inv, ids)
    row(f"3: a name whose first address ({order[0]}) drops SYNs, second ({order[1]}) answers",
        "online after about 0.25 s", f"{online} of 1 online after {times[0]:.2f} s", online == 1 and times[0] < 2)


class Directory(http.server.BaseHTTPRequestHandler):
    exchanges = 0
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def reply(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        with Directory.lock:
            Directory.exchanges += 1
            n = Directory.exchanges
        if n == 1:
            time.sleep(1.0)  # the first exchange is still open at sign-out
        self.reply(200, json.dumps({"token": f"vq_{n}"}).encode())

    def do_DELETE(self):
        time.sleep(5.0)  # a slow revocation
        self.reply(204)

    def do_GET(self):
        self.reply(200, b'{"servers":[]}')


def fault4():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 25630), Directory)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:25630"
    # The mirrors point at a closed port: they fail at once, beside the fake.
    inv = Invoke(endpoints={"primaryDirectory": url, "mirrorDirectoryHost": "127.0.0.1:25631"})
    inv.call(1, "list_servers", {"directoryUrl": url, "accessToken": "acc", "query": ""})
    time.sleep(0.3)
    inv.call(2, "delete_session", {})
    time.sleep(1.2)  # the first exchange has ended and its revocation is under way
    start = time.monotonic() - inv.t0
    inv.call(3, "list_servers", {"directoryUrl": url, "accessToken": "acc", "query": ""})
    while 3 not in inv.answers:
        time.sleep(0.05)
    inv.finish()
    server.shutdown()
    t, msg = inv.answers[3]
    text = json.dumps(msg)
    primary_failed = f"{url}: " in text  # the mirrors (a closed port) fail with their own names
    row("4: the same account's next listing while the revocation of an exchange open across sign-out waits 5 s",
        "listed at once, the directory's part without error",
        f"answer after {t - start:.2f} s, directory part {'failed' if primary_failed else 'listed'} "
        f"({Directory.exchanges} exchanges)", "ok" in msg and not primary_failed and t - start < 2)
    if os.environ.get("CASES_VERBOSE"): print(text)


def fault5(nofile, label):
    (silent_online, silent_times, _), (online, times, _) = run_pings(
        [("127.0.0.50", 25640, "silent", {}), ("127.0.0.51", 25641, "answer", {"status": '{"description":"good"}'})],
        [[("127.0.0.50", 25640)] * 1100, [("127.0.0.51", 25641)] * 20], nofile=nofile)
    row(f"5: 20 good servers after 1,100 silent ones, open files {label}", "20 of 20 online",
        f"{online} of 20 online, last after {times[-1]:.2f} s; silent {silent_online} online, "
        f"last after {silent_times[-1]:.2f} s", online == 20)


def fault6():
    servers = start_servers([("::1", 25650, "drop", {}), ("127.0.0.1", 25650, "drop", {})])
    inv = Invoke()
    ids = status(inv, 1, [("allsyn.test", 25650), ("10.99.0.1", 25650)])
    exit_wait = inv.finish()
    stop(servers)
    online, times, _ = summary(inv, ids)
    row("6: a name whose every address drops SYNs, and an address whose SYNs vanish",
        "offline after 5 s; the tool exits with them",
        f"{online} online, offline after {times[0]:.2f} / {times[1]:.2f} s; exit {exit_wait:.2f} s after input end",
        online == 0 and times[-1] < 6.5 and exit_wait < 6.5)


def fault7():
    """Large statuses whose last byte comes late, yet within the read's 5 s."""
    alone = [4.5, 4.8, 4.9, 4.95, 4.98]
    config = [(f"127.0.1.{1 + k}", 25660, "answer", {"numbers": 2_000_000, "last_byte_after": t})
              for k, t in enumerate(alone)]
    # Groups of 16 at once, each ending at one time.
    together = [3.5, 4.0, 4.5, 4.9]
    for g, t in enumerate(together):
        config += [(f"127.0.{2 + g}.{1 + k}", 25661, "answer", {"numbers": 2_000_000, "last_byte_after": t})
                   for k in range(16)]
    servers = start_servers(config)
    seen = []
    for k, t in enumerate(alone):
        inv = Invoke()
        ids = status(inv, 1, [(f"127.0.1.{1 + k}", 25660)])
        inv.finish()
        online, times, _ = summary(inv, ids)
        seen.append((f"alone {t} s", online, 1, times[-1]))
    for g, t in enumerate(together):
        inv = Invoke()
        ids = status(inv, 1, [(f"127.0.{2 + g}.{1 + k}", 25661) for k in range(16)])
        inv.finish()
        online, times, _ = summary(inv, ids)
        seen.append((f"16 at {t} s", online, 16, times[-1]))
    stop(servers)
    row("7: 4 MiB statuses of 2 million numbers whose last byte comes 3.5-4.98 s after their length",
        "every one online", "; ".join(f"{name}: {o}/{n} online, last {t:.2f} s" for name, o, n, t in seen),
        all(o == n for _, o, n, _ in seen))


def fault8():
    """A name of the hosts file beside 200 names whose lookups hang."""
    servers = start_servers([("127.0.0.41", 25670, "answer", {"status": '{"description":"listed"}'})])
    inv = Invoke()
    hung = status(inv, 1, [(f"hang-{k}.test", 25670) for k in range(200)])
    time.sleep(0.5)
    asked = time.monotonic() - inv.t0
    first = status(inv, 1001, [("good-1.test", 25670)])
    while first[0] not in inv.answers:
        time.sleep(0.02)
    time.sleep(max(0, asked + 6 - (time.monotonic() - inv.t0)))
    asked_again = time.monotonic() - inv.t0
    again = status(inv, 2001, [("good-1.test", 25670), ("GOOD-1.test", 25670)])
    inv.finish()
    stop(servers)
    hung_online, hung_times, _ = summary(inv, hung)
    o1, t1, _ = summary(inv, first)
    o2, t2, _ = summary(inv, again)
    row("8: a name of /etc/hosts asked 0.5 s and 6 s after 200 names whose lookups hang",
        "online at once both times; the 200 offline after 5 s",
        f"{o1}/1 online after {t1[0] - asked:.2f} s, then {o2}/2 after {t2[-1] - asked_again:.2f} s; "
        f"hung names {hung_online} online, offline after {hung_times[0]:.2f}-{hung_times[-1]:.2f} s",
        o1 == 1 and o2 == 2 and t1[0] - asked < 1 and t2[-1] - asked_again < 1 and hung_online == 0)


def fault9(keep_alive=False):
    """A CA removed from the system's bundle while the program runs; with
    `keep_alive` the server keeps its connections open, as real hosts do."""
    certs = os.path.join(WORK, "certs" + ("-kept" if keep_alive else ""))
    os.makedirs(certs)
    ca_key, ca_pem = os.path.join(WORK, "ca.key"), os.path.join(WORK, "ca.pem")
    key, csr, pem = (os.path.join(WORK, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(WORK, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=netns case CA"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", pem, "-days", "2", "-extfile", ext], **quiet)
    bundle = os.path.join(certs, "ca-certificates.crt")

    def write_bundle(with_ca):
        with open(bundle + ".new", "w") as f:
            f.write(open(ca_pem).read() if with_ca else "")
        os.rename(bundle + ".new", bundle)

    order = [True, False, True]
    write_bundle(order[0])
    subprocess.run(["mount", "--bind", certs, "/etc/ssl/certs"], check=True)

    connections = []

    class Manifest(http.server.BaseHTTPRequestHandler):
        # HTTP/1.0: every answer closes its connection.
        protocol_version = "HTTP/1.1" if keep_alive else "HTTP/1.0"

        def setup(self):
            connections.append(1)
            super().setup()

        def log_message(self, *args):
            pass

        def do_GET(self):
            body = b'{"name":"tls"}'
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    import ssl
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 25681 if keep_alive else 25680), Manifest)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    url = f"https://127.0.0.1:{server.server_address[1]}/servers/tls/manifest.json"
    inv = Invoke()
    results = []
    for n, with_ca in enumerate(order, start=1):
        if n > 1:
            write_bundle(with_ca)
            time.sleep(1.2)  # the program looks at the bundle at most once a second
        inv.call(n, "fetch_manifest", {"manifestUrl": url})
        while n not in inv.answers:
            time.sleep(0.02)
        text = json.dumps(inv.answers[n][1])
        results.append("certificate" in text.lower() or "ssl" in text.lower())
    inv.finish()
    server.shutdown()
    subprocess.run(["umount", "/etc/ssl/certs"], check=True)
    kept = ", kept-alive connections" if keep_alive else ""
    row(f"9{'k' if keep_alive else ''}: the test CA in the system bundle{kept}, removed while running, then put back",
        "trusted, refused on the next request, trusted again",
        ", ".join("refused" if r else "trusted" for r in results) + f" ({len(connections)} connections)",
        results == [False, True, False])
    if os.environ.get("CASES_VERBOSE"): print([inv.answers[n][1] for n in (1, 2, 3)])


def fault10():
    """One name whose lookup hangs, asked for on 200 ports, beside a name the
    DNS answers."""
    servers = start_servers([("127.0.0.61", 25690, "answer", {"status": '{"description":"by dns"}'})])
    inv = Invoke()
    hung = status(inv, 1, [("hang-many.test", 25700 + k) for k in range(200)])
    time.sleep(0.5)
    most = threads_named(inv.p.pid, "name-lookup")
    asked = time.monotonic() - inv.t0
    live = status(inv, 1001, [("dns-1.test", 25690)])
    while live[0] not in inv.answers:
        most = max(most, threads_named(inv.p.pid, "name-lookup"))
        time.sleep(0.02)
    most = max(most, threads_named(inv.p.pid, "name-lookup"))
    inv.finish()
    stop(servers)
    hung_online, hung_times, _ = summary(inv, hung)
    online, times, _ = summary(inv, live)
    row("10: a name the DNS answers, asked 0.5 s after one name whose lookup hangs on 200 ports",
        "online at once; at most a few lookup threads; the 200 offline after 5 s",
        f"{online}/1 online after {times[0] - asked:.2f} s; {most} lookup threads at most; hung {hung_online} "
        f"online, offline after {hung_times[0]:.2f}-{hung_times[-1]:.2f} s",
        online == 1 and times[0] - asked < 1 and most <= 4 and hung_online == 0 and hung_times[-1] < 6.5)


class FileOpens:
    """Counts the opens of one file (inotify)."""

    def __init__(self, path):
        import ctypes
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        self.libc.inotify_add_watch(self.fd, path.encode(), 0x20)  # IN_OPEN

    def take(self):
        n = 0
        while True:
            try:
                n += len(os.read(self.fd, 65536)) // 16  # events of a watched file carry no name
            except BlockingIOError:
                return n

    def close(self):
        os.close(self.fd)


def fault11():
    """A block-list hosts file of 150,000 lines, changed 8 times while the
    program runs."""
    def write_hosts(version):
        with open("/etc/hosts", "w") as f:  # in place: /etc/hosts is a bind mount of the file
            f.write(HOSTS + "".join(f"0.0.0.0 ads-{version}-{k}.tracker.block-list.test\n" for k in range(149_999)) +
                    f"127.0.0.41 listed-{version}.block-list.test\n")

    def ping(inv, id_, target):
        status(inv, id_, [target])
        while id_ not in inv.answers:
            time.sleep(0.01)
        return inv.answers[id_][1].get("ok", {}).get("online", False)

    servers = start_servers([("127.0.0.41", 25671, "answer", {"status": '{"description":"listed"}'})])
    write_hosts(0)
    size = os.path.getsize("/etc/hosts")
    opens = FileOpens("/etc/hosts")
    inv = Invoke()
    time.sleep(0.5)
    before = resident_kib(inv.p.pid)
    opens.take()
    online = [ping(inv, 1, ("127.0.0.41", 25671))]
    literal_opens = opens.take()
    after_literal = resident_kib(inv.p.pid)
    started = time.monotonic()
    online.append(ping(inv, 2, ("good-1.test", 25671)))
    first_ping = time.monotonic() - started
    first = resident_kib(inv.p.pid)
    later = []
    for version in range(1, 9):
        write_hosts(version)
        time.sleep(1.2)  # the program looks at the file at most once a second
        online.append(ping(inv, 10 + version, ("good-1.test", 25671)))
        time.sleep(0.6)  # the new form is made beside the old one
        online.append(ping(inv, 20 + version, (f"listed-{version}.block-list.test", 25671)))
        # Between reloads: a reload holds the old form and the new one's text
        # beside the new form until it ends.
        settled = []
        for _ in range(5):
            settled.append(resident_kib(inv.p.pid))
            time.sleep(0.1)
        later.append(min(settled))
    inv.finish()
    stop(servers)
    opens.close()
    with open("/etc/hosts", "w") as f:
        f.write(HOSTS)
    grown = (max(later) - first) / 1024
    row(f"11: a hosts file of 150,000 lines ({size / 2**20:.1f} MiB) changed 8 times",
        "a literal opens it never; resident memory within 10 MiB of the first load's; every ping online",
        f"literal: {literal_opens} opens, {(after_literal - before) / 1024:+.1f} MiB; first name "
        f"{(first - after_literal) / 1024:+.1f} MiB in {first_ping:.2f} s; after the changes {grown:+.1f} MiB "
        f"(at most); {sum(online)}/{len(online)} online",
        literal_opens == 0 and grown <= 10 and all(online))
    if os.environ.get("CASES_VERBOSE"): print(online, [(later[k] - first) / 1024 for k in range(len(later))])


def fault12():
    """A status whose last byte comes 4.98 s after its length, on an exchange
    thread that is decoding six other 4 MiB statuses meanwhile."""
    threads = os.cpu_count() or 2
    threads = max(2, min(16, threads))
    targets = [(f"127.0.4.{1 + k}", 25662, "answer", {"status": '{"description":"late"}', "last_byte_after": 4.98})
               for k in range(threads)]
    busy = [(f"127.0.5.{1 + k}", 25663, "answer", {"numbers": 2_000_000, "last_byte_after": 4.9})
            for k in range(6 * threads)]
    servers = start_servers(targets + busy)
    inv = Invoke()
    # The exchanges go to the threads in turn: one target on each, then six
    # of the others on each.
    late = status(inv, 1, [(h, p) for h, p, _, _ in targets])
    heavy = status(inv, 1001, [(h, p) for h, p, _, _ in busy])
    inv.finish()
    stop(servers)
    online, times, _ = summary(inv, late)
    busy_online, busy_times, _ = summary(inv, heavy)
    row(f"12: {threads} statuses whose last byte comes 4.98 s after their length, each beside six 4 MiB statuses "
        "on its exchange thread", "every one online",
        f"{online}/{threads} online, last {times[-1]:.2f} s; the 4 MiB ones {busy_online}/{len(busy)}, "
        f"last {busy_times[-1]:.2f} s", online == threads and busy_online == len(busy))


def fault13():
    """32 statuses of 4 MiB whose last byte comes 4.9 s after their length."""
    config = [(f"127.0.6.{1 + k}", 25664, "answer", {"numbers": 2_000_000, "last_byte_after": 4.9}) for k in range(32)]
    servers = start_servers(config)
    inv = Invoke()
    ids = status(inv, 1, [(h, p) for h, p, _, _ in config])
    inv.finish()
    stop(servers)
    online, times, _ = summary(inv, ids)
    row("13: 32 statuses of 4 MiB whose last byte comes 4.9 s after their length, one driver", "32 of 32 online",
        f"{online}/32 online, last {times[-1]:.2f} s", online == 32)


def ping_one(inv, id_, target):
    """Pings one (address, port) and gives its answer's status once it is in."""
    status(inv, id_, [target])
    while id_ not in inv.answers:
        time.sleep(0.01)
    return inv.answers[id_][1].get("ok", {})


def fault14():
    """A name the DNS answers, asked 0.5 s after 600 names whose DNS never
    answers, and asked again with them 15 s later."""
    servers = start_servers([("127.0.0.61", 25710, "answer", {"status": '{"description":"by dns"}'})])
    inv = Invoke()
    seen, most = [], 0
    for round_ in range(2):
        if round_:
            time.sleep(max(0, start + 15 - time.monotonic()))
        start = time.monotonic()
        hung = status(inv, 1 + 10000 * round_, [(f"hang-{k}.test", 25710) for k in range(600)])
        time.sleep(0.5)
        asked = time.monotonic() - inv.t0
        live = status(inv, 5001 + 10000 * round_, [("dns-1.test", 25710)])
        while live[0] not in inv.answers or hung[-1] not in inv.answers:
            most = max(most, threads_named(inv.p.pid, "name-lookup"))
            time.sleep(0.05)
        online, times, _ = summary(inv, live)
        hung_online, _, _ = summary(inv, hung)
        seen.append((online, times[0] - asked, hung_online))
    inv.finish()
    stop(servers)
    row("14: a name the DNS answers, asked 0.5 s after 600 names whose DNS never answers; again 15 s later",
        "online within 2 s both times; the 600 offline; at most 512 lookup threads",
        "; ".join(f"{o}/1 online after {t:.2f} s, hung {h} online" for o, t, h in seen) + f"; {most} threads at most",
        all(o == 1 and t < 2 and h == 0 for o, t, h in seen) and most <= 512)


def glibc_address(name):
    got = subprocess.run(["getent", "hosts", name], capture_output=True, text=True).stdout.split()
    return got[0] if got else None


def fault15():
    """The hosts file changed in place, by rename, by a link swapped, a name
    taken out, and the switch asking the DNS first: each ping 1.3 s after the
    change goes where the system's own lookup goes."""
    etc = os.path.join(WORK, "etc")
    subprocess.run(["cp", "-a", "/etc/.", etc], check=True)  # hosts and resolv.conf as set up above
    subprocess.run(["mount", "--bind", etc, "/etc"], check=True)
    hosts = "/etc/hosts"

    def text(address):
        return HOSTS + (f"{address} dns-2.test\n" if address else "")

    def in_place(address):
        with open(hosts, "w") as f:
            f.write(text(address))

    def renamed(address):
        with open(hosts + ".new", "w") as f:
            f.write(text(address))
        os.rename(hosts + ".new", hosts)

    def linked(address, target):
        with open(os.path.join(WORK, target), "w") as f:
            f.write(text(address))
        os.symlink(os.path.join(WORK, target), hosts + ".link")
        os.rename(hosts + ".link", hosts)

    def switch(first):
        with open("/etc/nsswitch.conf", "w") as f:
            f.write(f"hosts: {first}\n")

    addresses = ["127.0.0.62"] + [f"127.0.0.{71 + k}" for k in range(6)]
    servers = start_servers([(a, 25720, "answer", {"status": json.dumps({"description": a})}) for a in addresses])
    switch("files dns")
    in_place("127.0.0.71")
    steps = [("written in place", lambda: in_place("127.0.0.72")), ("renamed over", lambda: renamed("127.0.0.73")),
             ("made a link", lambda: linked("127.0.0.74", "hosts-a")),
             ("link swapped", lambda: linked("127.0.0.75", "hosts-b")), ("name taken out", lambda: in_place(None)),
             ("name put back", lambda: in_place("127.0.0.76")), ("switch: dns files", lambda: switch("dns files"))]
    inv = Invoke()
    seen = [("first", ping_one(inv, 1, ("dns-2.test", 25720)).get("motd"), glibc_address("dns-2.test"))]
    for n, (what, change) in enumerate(steps, start=2):
        change()
        time.sleep(1.3)
        reached = ping_one(inv, n, ("dns-2.test", 25720)).get("motd")
        seen.append((what, reached, glibc_address("dns-2.test")))
    inv.finish()
    stop(servers)
    subprocess.run(["umount", "/etc"], check=True)
    row("15: the hosts file and the switch changed in turn, a ping 1.3 s after each change",
        "every ping reaches the address the system gives",
        "; ".join(f"{w}: {r} (system {g})" for w, r, g in seen), all(r == g for _, r, g in seen))


def fault16():
    """A hosts file of 1,000,000 lines replaced while its first read runs,
    with address pings beside that read."""
    def write_hosts(path, address):
        with open(path, "w") as f:
            f.write(HOSTS)
            chunk = 10_000
            for start in range(0, 999_999, chunk):
                f.write("".join(f"0.0.0.0 ads-{k}.tracker.block-list.test\n"
                                for k in range(start, min(start + chunk, 999_999))))
            f.write(f"{address} big.test\n")

    etc = os.path.join(WORK, "etc-big")
    subprocess.run(["cp", "-a", "/etc/.", etc], check=True)
    subprocess.run(["mount", "--bind", etc, "/etc"], check=True)
    with open("/etc/nsswitch.conf", "w") as f:
        f.write("hosts: files dns\n")
    write_hosts("/etc/hosts", "127.0.0.81")
    write_hosts("/etc/hosts.new", "127.0.0.82")
    size = os.path.getsize("/etc/hosts")
    config = [(a, 25730, "answer", {"status": json.dumps({"description": a})}) for a in ("127.0.0.81", "127.0.0.82")]
    # Enough of them that every exchange thread has some, the one reading the
    # file included.
    config += [(f"127.0.7.{1 + k}", 25731, "answer", {"status": '{"description":"late pong"}', "pong_delay": 0.3})
               for k in range(24)]
    servers = start_servers(config)
    # The round trip of the address pings alone.
    inv = Invoke()
    alone = [ping_one(inv, 1 + k, (f"127.0.7.{1 + k}", 25731)).get("pingMs") for k in range(3)]
    inv.finish()
    inv = Invoke()
    time.sleep(0.3)
    status(inv, 1, [("big.test", 25730)])  # starts the first read
    time.sleep(0.05)
    beside = status(inv, 100, [(f"127.0.7.{1 + k}", 25731) for k in range(24)])
    time.sleep(0.1)
    os.rename("/etc/hosts.new", "/etc/hosts")
    replaced = time.monotonic()
    after = [ping_one(inv, 2, ("big.test", 25730)).get("motd")]
    time.sleep(max(0, replaced + 1.3 - time.monotonic()))
    after.append(ping_one(inv, 3, ("big.test", 25730)).get("motd"))
    while any(i not in inv.answers for i in beside + [1]):
        time.sleep(0.02)
    inv.finish()
    stop(servers)
    subprocess.run(["umount", "/etc"], check=True)
    pings = [inv.answers[i][1].get("ok", {}).get("pingMs") for i in beside]
    base = statistics.median(alone)
    row(f"16: a hosts file of 1,000,000 lines ({size / 2**20:.1f} MiB) replaced during its first read, "
        "24 address pings beside it", "the second ping after the replacement reaches the new address; the address "
        "pings within 50 ms of their round trip",
        f"first ping {inv.answers[1][1].get('ok', {}).get('motd')}, after the replacement {after}; address pings "
        f"{pings} ms, alone {alone} ms", after[-1] == "127.0.0.82" and all(p is not None and abs(p - base) <= 50
                                                                          for p in pings))


def fault17():
    """Manifest fetches one after another from an HTTP/2 server that sends
    GOAWAY after every answer."""
    certs = os.path.join(WORK, "certs-h2")
    os.makedirs(certs)
    ca_key, ca_pem = os.path.join(WORK, "h2-ca.key"), os.path.join(WORK, "h2-ca.pem")
    key, csr, pem = (os.path.join(WORK, n) for n in ("h2.key", "h2.csr", "h2.pem"))
    ext = os.path.join(WORK, "h2-ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=netns h2 CA"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", pem, "-days", "2", "-extfile", ext], **quiet)
    with open(os.path.join(certs, "ca-certificates.crt"), "w") as f:
        f.write(open(ca_pem).read())
    subprocess.run(["mount", "--bind", certs, "/etc/ssl/certs"], check=True)
    script = os.path.join(HERE, "..", "..", "tests", "platform", "http", "goaway_server.mjs")
    server = subprocess.Popen(["node", script, key, pem], stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline().split()[1])
    url = f"https://127.0.0.1:{port}/servers/h2/manifest.json"
    inv = Invoke()
    failed = []
    for n in range(1, 71):
        inv.call(n, "fetch_manifest", {"manifestUrl": url})
        while n not in inv.answers:
            time.sleep(0.005)
        text = json.dumps(inv.answers[n][1])
        if "request to" in text:  # a failed exchange (the body itself is no manifest)
            failed.append(text)
    inv.finish()
    server.kill()
    server.wait()
    subprocess.run(["umount", "/etc/ssl/certs"], check=True)
    row("17: 70 manifest fetches, one after another, from an HTTP/2 server sending GOAWAY after every answer",
        "70 of 70 fetched", f"{70 - len(failed)} of 70 fetched" + (f"; first failure {failed[0][:160]}" if failed else ""),
        not failed)


PUBLIC = "198.51.100.7"  # no local address by the digest rule, served on loopback in the namespace


class Recorder(http.server.BaseHTTPRequestHandler):
    """Answers a manifest with no files (or a redirect for /go/N) and notes
    the address it was reached at and the Host it was asked for."""
    seen = []
    locations = {}

    def do_GET(self):
        Recorder.seen.append((self.server.server_address[0], self.headers.get("Host"), self.path))
        if self.path.startswith("/go/"):
            self.send_response(302)
            # As UTF-8 bytes: the header may carry full-width dots.
            self._headers_buffer.append(b"Location: " + Recorder.locations[self.path].encode() + b"\r\n")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = json.dumps({"id": "s", "name": "N", "address": "127.0.0.1", "port": 25565,
                           "minecraft": {"version": "1.20.1", "loader": {"type": "fabric", "version": "0.15.11"}},
                           "files": []}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


# The address table: (spelling, the host our parser reads: None when it is
# refused), P standing for the port and "/m" ending each.
ADDRESSES = [
    ("http://127.0.0.1:P\\@public.test:P/m", "127.0.0.1"),
    ("http://u@127.0.0.1:P\\@public.test:P/m", "127.0.0.1"),
    ("http://public.test:P\\@127.0.0.1:P/m", None),
    ("http:\\\\public.test:P/m", None),
    ("http:/\\127.0.0.1:P/m", "127.0.0.1"),
    ("http://127.0.0.1:P\t/m", "127.0.0.1"),
    ("http://pub\nlic.test:P/m", None),
    ("http://127%2e0%2e0%2e1:P/m", "127.0.0.1"),
    ("http://public%2etest:P/m", None),
    ("http://u%40127.0.0.1@public.test:P/m", None),
    ("http://127.0.0.1%40public.test:P/m", None),
    ("http://127.0.0.1.:P/m", "127.0.0.1"),
    ("http://public.test.:P/m", None),
    ("http://2130706433:P/m", "127.0.0.1"),
    ("http://0177.0.0.1:P/m", "127.0.0.1"),
    ("http://0x7f.0.0.1:P/m", "127.0.0.1"),
    ("http://3325256711:P/m", None),
    ("http://[::1%25lo]:P/m", None),
    ("http://[::ffff:127.0.0.1]:P/m", None),
    ("http://a:b@c@public.test:P/m", None),
    ("http://127.0.0.1:P:x@public.test:P/m", None),
    ("http://public.test:P@127.0.0.1:P/m", "127.0.0.1"),
    ("http://127\uff0e0\uff0e0\uff0e1:P/m", "127.0.0.1"),
    ("http://127\u30020\u30020\u30021:P/m", "127.0.0.1"),
]


def public_name():
    """Gives public.test the served address PUBLIC, on lo, once."""
    if getattr(public_name, "done", False):
        return
    public_name.done = True
    subprocess.run(["ip", "addr", "add", PUBLIC + "/32", "dev", "lo"], check=True)
    with open("/etc/hosts", "a") as f:
        f.write(f"{PUBLIC} public.test\n")


def fault18():
    """The sync's manifest at every spelling of the address table, as the
    first address and as a redirect's Location: refused, or fetched from
    exactly the host our parser read; nothing from the public plain-http
    name, which resolves to a served address that is not local."""
    public_name()
    port = 25740
    servers = []
    for address in ("127.0.0.1", PUBLIC):
        server = http.server.ThreadingHTTPServer((address, port), Recorder)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    p = str(port)
    game = os.path.join(WORK, "game-18")
    os.makedirs(game)
    inv = Invoke()
    faults, n = [], 0
    for spelling, judged in ADDRESSES:
        spelling = spelling.replace("P", p)
        for redirected in (False, True):
            if redirected and any(c in spelling for c in "\t\n"):
                continue  # no header carries a line break or a tab inside
            n += 1
            Recorder.seen = []
            url = spelling
            if redirected:
                Recorder.locations[f"/go/{n}"] = spelling
                url = f"http://127.0.0.1:{p}/go/{n}"
            inv.call(n, "sync_mods", {"manifestUrl": url, "gameDir": game})
            while n not in inv.answers:
                time.sleep(0.005)
            answer = inv.answers[n][1]
            fetched = [s for s in Recorder.seen if not s[2].startswith("/go/")]
            where = "redirect to " if redirected else ""
            if any(s[0] == PUBLIC for s in Recorder.seen):
                faults.append(f"{where}{spelling!r}: asked at the public name")
            elif judged is None and (fetched or "ok" in answer):
                faults.append(f"{where}{spelling!r}: fetched {fetched}")
            elif judged is not None and not (fetched and all(s[0] == judged and s[1] == f"{judged}:{p}"
                                                            for s in fetched) and "ok" in answer):
                faults.append(f"{where}{spelling!r}: {fetched} {json.dumps(answer)[:160]}")
    inv.finish()
    for server in servers:
        server.shutdown()
    row(f"18: the sync's manifest at {n} address spellings, first address and redirect",
        "each refused, or fetched from exactly the host the rule judged; nothing from the public name",
        "; ".join(faults) if faults else f"{n} of {n} as judged", not faults)


def library(n):
    """The library of row N: bytes of its own, so that no store holds them."""
    return f"the library of row {n}\n".encode()


class PlayHost(http.server.BaseHTTPRequestHandler):
    """The game's hosts for Plays of the address table: the connectivity
    check, a manifest listing the version "g" (its client jar with a digest)
    and one version "lib-N" per row, each naming its one library without a
    digest at PlayHost.libraries[N], the Forge version list with every build
    "g-1.0.N" and their old-form installers, each with its ".sha1". Under
    /lib/N/ a library (its ".sha1" missing), under /sha/N/ a library's
    ".sha1", under /fm/N/ the Forge Maven, each wherever it starts in the
    path; /golib/N/<rest> answers 302 to PlayHost.locations[N] + <rest>,
    /gofm/<rest> the same for the N of the build <rest> names; /s/N/ serves
    a library whose ".sha1" answers 302 to PlayHost.locations[N]. Notes each
    request as (address reached, Host, path)."""
    seen = []
    libraries = {}
    locations = {}
    port = 0
    client = b"not a real client jar\n"
    installers = {}
    fabric_maven = ""
    version_base = ""  # where the manifest says the version documents are; empty: here
    digests = {}  # a library address: its artifact's "sha1" and "size"

    def reply(self, status, body=b"", location=None):
        self.send_response(status)
        if location is not None:
            # As UTF-8 bytes: the header may carry full-width dots.
            self._headers_buffer.append(b"Location: " + location.encode() + b"\r\n")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def base(self):
        return f"http://127.0.0.1:{PlayHost.port}"

    def version(self, id_, libraries, downloads):
        doc = {"id": id_, "type": "release", "mainClass": "Main", "minecraftArguments": "--accessToken "
               "${auth_access_token}", "libraries": libraries}
        if downloads:
            doc["downloads"] = {"client": {"sha1": hashlib.sha1(PlayHost.client).hexdigest(),
                                           "size": len(PlayHost.client), "url": self.base() + "/client.jar"}}
        return json.dumps(doc).encode()

    def installer(self, build):
        if build not in PlayHost.installers:
            universal = io.BytesIO()
            with zipfile.ZipFile(universal, "w") as z:
                z.writestr("ForgeMain.class", b"")
            profile = {"install": {"version": f"g-forge-{build[2:]}", "minecraft": "g",
                                   "path": f"net.minecraftforge:forge:{build}",
                                   "filePath": f"forge-{build}-universal.jar"},
                       "versionInfo": {"id": f"g-forge-{build[2:]}", "mainClass": "ForgeMain",
                                       "minecraftArguments": "--forgeFlag old",
                                       "libraries": [{"name": f"net.minecraftforge:forge:{build}"}]}}
            out = io.BytesIO()
            with zipfile.ZipFile(out, "w") as z:
                z.writestr("install_profile.json", json.dumps(profile))
                z.writestr(f"forge-{build}-universal.jar", universal.getvalue())
            PlayHost.installers[build] = out.getvalue()
        return PlayHost.installers[build]

    def do_GET(self):
        PlayHost.seen.append((self.server.server_address[0], self.headers.get("Host"), self.path))
        path = self.path.split("?")[0]  # the manifest is asked with a cache-busting query
        parts = path.split("/")
        if path == "/generate_204":
            return self.reply(204)
        if path == "/manifest.json":
            ids = ["g"] + [f"lib-{n}" for n in PlayHost.libraries]
            where = PlayHost.version_base or self.base()
            return self.reply(200, json.dumps({"latest": {"release": "g", "snapshot": "g"}, "versions": [
                {"id": i, "type": "release", "url": f"{where}/v/{i}.json", "time": "t", "releaseTime": "t"}
                for i in ids]}).encode())
        if path == "/v/g.json":
            return self.reply(200, self.version("g", [], True))
        if path.startswith("/v/lib-"):
            n = int(path[len("/v/lib-"):-len(".json")])
            urls = PlayHost.libraries[n] if isinstance(PlayHost.libraries[n], list) else [PlayHost.libraries[n]]
            libs = [{"name": f"org.example:lib-{n}-{k}:1", "downloads": {"artifact": dict({
                "path": f"org/example/lib-{n}-{k}/1/lib-{n}-{k}-1.jar", "url": url}, **PlayHost.digests.get(url, {}))}}
                for k, url in enumerate(urls)]
            return self.reply(200, self.version(f"lib-{n}", libs, True))
        if path == "/fabric/v2/versions":
            return self.reply(200, json.dumps({"game": [{"version": "g", "stable": True}],
                                               "loader": [{"version": "0.9.0", "stable": True}]}).encode())
        if path == "/fabric/v2/versions/loader/g/0.9.0/profile/json":
            return self.reply(200, json.dumps({"id": "fabric-loader-0.9.0-g", "inheritsFrom": "g", "mainClass": "Knot",
                                               "libraries": [{"name": "net.example:knot:0.9.0",
                                                              "url": PlayHost.fabric_maven}]}).encode())
        if parts[1:2] == ["loop"]:  # a ".sha1" that redirects to itself; the library beside it
            if path.endswith(".sha1"):
                return self.reply(302, location=path)
            return self.reply(200, library(int(parts[2])))
        if path == "/client.jar":
            return self.reply(200, PlayHost.client)
        if path == "/forgefiles/net/minecraftforge/forge/maven-metadata.json":
            return self.reply(200, json.dumps({"g": [f"g-1.0.{n}" for n in range(200)]}).encode())
        # A spelling may leave some of its authority in the path
        # ("/@public.test:P/lib/..."): the row's part starts at its marker.
        at = next((i for i, part in enumerate(parts) if part in ("golib", "gofm", "lib", "s", "sha", "fm")), None)
        if at is None:
            return self.reply(404)
        parts = parts[at:]
        if parts[0] == "golib":
            return self.reply(302, location=PlayHost.locations[int(parts[1])] + "/".join(parts[2:]))
        if parts[0] == "gofm":  # the row is the build's last number
            return self.reply(302, location=PlayHost.locations[int(parts[4].split(".")[-1])] + "/".join(parts[1:]))
        if parts[0] in ("lib", "s"):
            if path.endswith(".sha1"):
                if parts[0] == "s":
                    return self.reply(302, location=PlayHost.locations[int(parts[1])])
                return self.reply(404)
            return self.reply(200, library(int(parts[1])))
        if parts[0] == "sha":
            return self.reply(200, hashlib.sha1(library(int(parts[1]))).hexdigest().encode())
        if parts[0] == "fm":
            build = parts[-2]
            if path.endswith(".sha1"):
                return self.reply(200, hashlib.sha1(self.installer(build)).hexdigest().encode())
            return self.reply(200, self.installer(build))
        self.reply(404)

    def log_message(self, *args):
        pass


def fault19():
    """Plays through the address table: an undigested library, its ".sha1"
    and a Forge installer, each spelling as the first address (the version
    document's library address, the Forge Maven of the endpoints) and as a
    redirect's Location. Each is refused, or fetched from exactly the host
    our parser read, and the game starts; nothing is asked of the public
    plain-http name, and a refused redirect is asked once. One driver plays every library row; the Forge rows with
    the spelling as first address take one driver each, as the Forge Maven
    is an endpoint."""
    public_name()
    port = 25750
    PlayHost.port = port
    p = str(port)
    servers = []
    for address in ("127.0.0.1", PUBLIC):
        server = http.server.ThreadingHTTPServer((address, port), PlayHost)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    base = f"http://127.0.0.1:{p}"
    java = os.path.join(WORK, "java-19")
    with open(java, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(java, 0o755)
    endpoints = {"connectivityCheck": base, "versionManifest": base + "/manifest.json",
                 "resources": base + "/res", "libraries": base + "/maven", "runtimeIndex": base + "/runtimes.json",
                 "forgeFiles": base + "/forgefiles", "forgeMaven": base + "/gofm/"}

    def options(game, version, loader="", loader_version=""):
        return {"game_dir": game, "version": version, "loader_type": loader, "loader_version": loader_version,
                "username": "Steve", "uuid": "0123456789abcdef0123456789abcdef", "access_token": "tok",
                "memory_min_mb": 256, "memory_max_mb": 512, "width": 854, "height": 480, "fullscreen": False,
                "java_path": java, "jvm_args": ""}

    def play(inv, id_, opts):
        closed = sum(1 for e in inv.events if e.get("event") == "launch-close")
        inv.call(id_, "launch_game", {"options": opts})
        while id_ not in inv.answers:
            time.sleep(0.005)
        answer = inv.answers[id_][1]
        if "ok" in answer:
            while sum(1 for e in inv.events if e.get("event") == "launch-close") == closed:
                time.sleep(0.005)
        return answer

    def judge(faults, label, judged, answer, mine):
        """One row's verdict from the answer and the requests of its own paths."""
        if os.environ.get("CASES_VERBOSE"):
            print(f"{label!r}: {mine} {json.dumps(answer)}")
        asked = sum(1 for s in PlayHost.seen if s[2].endswith(".sha1"))
        if any(s[0] == PUBLIC for s in PlayHost.seen):
            faults.append(f"{label}: asked at the public name: {PlayHost.seen}")
        elif judged is None and (mine or "ok" in answer or "refused" not in answer.get("err", "")):
            faults.append(f"{label}: fetched {mine} {json.dumps(answer)[:200]}")
        elif judged is None and asked != (1 if label.startswith("redirect") else 0):
            # A refused hop ends the fetch: its first address is asked once.
            faults.append(f"{label}: a .sha1 asked {asked} times")
        elif judged is not None and not (mine and all(s[0] == judged and s[1] == f"{judged}:{p}" for s in mine) and
                                         "ok" in answer):
            faults.append(f"{label}: {mine} {json.dumps(answer)[:200]}")

    rows = [(spelling.replace("P", p), judged) for spelling, judged in ADDRESSES]
    redirectable = [r for r in rows if not any(c in r[0] for c in "\t\n")]  # no header carries them
    library_faults, sha1_faults, forge_faults = [], [], []
    counts = {"library": 0, "sha1": 0, "forge": 0}
    n = 0
    # The library rows: the spelling as the library's address (its ".sha1"
    # beside it missing), as the Location its address answers, and as the
    # Location of the ".sha1" of a library at a plain local address.
    plays = []
    for spelling, judged in rows:
        n += 1
        PlayHost.libraries[n] = spelling[:-2] + f"/lib/{n}/lib-{n}.jar"
        plays.append((n, "library", spelling, judged, f"/lib/{n}/"))
    for spelling, judged in redirectable:
        n += 1
        PlayHost.libraries[n] = f"{base}/golib/{n}/lib-{n}.jar"
        PlayHost.locations[n] = spelling[:-2] + f"/lib/{n}/"
        plays.append((n, "library", "redirect to " + spelling, judged, f"/lib/{n}/"))
    for spelling, judged in redirectable:
        n += 1
        PlayHost.libraries[n] = f"{base}/s/{n}/lib-{n}.jar"
        PlayHost.locations[n] = spelling[:-2] + f"/sha/{n}/lib-{n}.jar.sha1"
        plays.append((n, "sha1", "redirect to " + spelling, judged, f"/sha/{n}/"))
    inv = Invoke(endpoints=endpoints)
    for n_, kind, label, judged, own in plays:
        PlayHost.seen = []
        answer = play(inv, n_, options(os.path.join(WORK, f"game-19-{n_}"), f"lib-{n_}"))
        mine = [s for s in PlayHost.seen if own in s[2]]
        # The ".sha1" row's library comes from its own plain local address.
        if kind == "sha1" and "ok" in answer and not any(s[2] == f"/s/{n_}/lib-{n_}.jar" for s in PlayHost.seen):
            sha1_faults.append(f"{label}: the library was not fetched")
        judge(library_faults if kind == "library" else sha1_faults, label, judged, answer, mine)
        counts[kind] += 1
    # The Forge rows: one game folder, a build of its own for each row, so
    # each fetches its installer (the game files are fetched once).
    forge_game = os.path.join(WORK, "game-19-forge")
    for spelling, judged in redirectable:
        n += 1
        PlayHost.locations[n] = spelling[:-2] + f"/fm/{n}/"
        PlayHost.seen = []
        answer = play(inv, n, options(forge_game, "g", "forge", f"g-1.0.{n}"))
        mine = [s for s in PlayHost.seen if f"/fm/{n}/" in s[2]]
        judge(forge_faults, "redirect to " + spelling, judged, answer, mine)
        counts["forge"] += 1
    inv.finish()
    for spelling, judged in rows:
        n += 1
        PlayHost.seen = []
        own = dict(endpoints, forgeMaven=spelling[:-2] + f"/fm/{n}/")
        inv = Invoke(endpoints=own)
        answer = play(inv, n, options(forge_game, "g", "forge", f"g-1.0.{n}"))
        inv.finish()
        mine = [s for s in PlayHost.seen if f"/fm/{n}/" in s[2]]
        judge(forge_faults, spelling, judged, answer, mine)
        counts["forge"] += 1
    for server in servers:
        server.shutdown()
    expected = (
        "each refused (a refused redirect asked once), or fetched from exactly the host the rule judged and played; "
        "nothing from the public name")
    for what, kind, faults in (("an undigested library and the .sha1 beside it at {} address spellings, first "
                                "address and redirect", "library", library_faults),
                               ("the .sha1 of a library at a local address redirected to {} address spellings",
                                "sha1", sha1_faults),
                               ("a Forge installer and its .sha1 at {} address spellings, first address and redirect",
                                "forge", forge_faults)):
        c = counts[kind]
        row("19: " + what.format(c), expected,
            "; ".join(faults) if faults else f"{c} of {c} as judged", not faults)


def fault20():
    """Switch files the C library's getaddrinfo crashes on (a last hosts line
    with no service) or reads unlike its other lookup (a merge on the file's
    success): 20 pings of a name the hosts file lists, beside getent."""
    etc = os.path.join(WORK, "etc-switch")
    subprocess.run(["cp", "-a", "/etc/.", etc], check=True)
    subprocess.run(["mount", "--bind", etc, "/etc"], check=True)
    servers = start_servers([("127.0.0.41", 25760, "answer", {"status": '{"description":"listed"}'})])
    seen, good = [], True
    for switch in ("hosts: files dns\nhosts:\n", "hosts: [!UNAVAIL=return] files\n",
                   "hosts: files [SUCCESS=merge] dns\n"):
        with open("/etc/nsswitch.conf", "w") as f:
            f.write(switch)
        inv = Invoke()
        ids = status(inv, 1, [("good-1.test", 25760)] * 20)
        inv.finish()
        crashed = inv.p.returncode != 0
        # No address: each ping answers offline.
        offline = sum(1 for i in ids if i in inv.answers and inv.answers[i][1].get("ok", {}).get("online") is False)
        system = glibc_address("good-1.test")
        good = good and not crashed and offline == 20
        seen.append(f"{switch.strip().splitlines()[-1]!r}: exit {inv.p.returncode}, {offline}/20 offline "
                    f"(getent hosts {system})")
    stop(servers)
    subprocess.run(["umount", "/etc"], check=True)
    row("20: 20 pings of a hosts-file name under a switch with no service, and with a merge on the file's success",
        "no crash; each answers offline (no address)", "; ".join(seen), good)


def loopback_tls(name):
    """A CA of its own and a server certificate for 127.0.0.1 signed by it,
    in WORK/name: the server's TLS context and the CA's PEM."""
    import ssl
    d = os.path.join(WORK, name)
    os.makedirs(d)
    ca_key, ca_pem, key, csr, pem, ext = (os.path.join(d, n) for n in
                                          ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem", "ext.cnf"))
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=netns case CA"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", pem, "-days", "2", "-extfile", ext], **quiet)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    return context, ca_pem


def fault21():
    """Plays whose libraries are on https and whose ".sha1" the client
    refuses to follow: one answers 302 to plain http on this machine, four
    redirect to themselves. Each Play fails with the refusal's sentence and
    kind refused-address, the library never taken unverified, and each
    refused ".sha1" is asked in one try (the loop's 11 hops), no more; the
    same on the Fabric road."""
    port = 25770
    PlayHost.port = port
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", port), PlayHost)
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", port + 1), PlayHost)
    context, ca_pem = loopback_tls("tls-21")
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    for server in (plain, secure):
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    certs = os.path.join(WORK, "certs-21")
    os.makedirs(certs)
    with open(os.path.join(certs, "ca-certificates.crt"), "w") as f:
        f.write(open(ca_pem).read())
    subprocess.run(["mount", "--bind", certs, "/etc/ssl/certs"], check=True)
    base, tls = f"http://127.0.0.1:{port}", f"https://127.0.0.1:{port + 1}"
    java = os.path.join(WORK, "java-21")
    with open(java, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(java, 0o755)
    endpoints = {"connectivityCheck": base, "versionManifest": base + "/manifest.json", "resources": base + "/res",
                 "libraries": base + "/maven", "runtimeIndex": base + "/runtimes.json", "fabricMeta": base + "/fabric"}
    # Row 1: the ".sha1" answers 302 to plain http (the library's right
    # digest there: the refusal is of the hop, not of what it would bring).
    PlayHost.libraries[1] = f"{tls}/s/1/lib-1.jar"
    PlayHost.locations[1] = f"{base}/sha/1/lib-1.jar.sha1"
    # Row 2: four libraries whose ".sha1" redirects to itself.
    PlayHost.libraries[2] = [f"{tls}/loop/{20 + k}/lib.jar" for k in range(4)]
    # The Fabric road: the loader's library in an https repository whose
    # ".sha1" answers 302 to plain http.
    PlayHost.fabric_maven = f"{tls}/s/3/m/"
    PlayHost.locations[3] = f"{base}/sha/3/knot.jar.sha1"

    def play(inv, id_, version, loader="", loader_version=""):
        opts = {"game_dir": os.path.join(WORK, f"game-21-{id_}"), "version": version, "loader_type": loader,
                "loader_version": loader_version, "username": "Steve", "uuid": "0123456789abcdef0123456789abcdef",
                "access_token": "tok", "memory_min_mb": 256, "memory_max_mb": 512, "width": 854, "height": 480,
                "fullscreen": False, "java_path": java, "jvm_args": ""}
        inv.call(id_, "launch_game", {"options": opts})
        while id_ not in inv.answers:
            time.sleep(0.005)
        return inv.answers[id_][1]

    rows, good = [], True
    inv = Invoke(endpoints=endpoints)
    for id_, label, version, loader, hop, asked_path, asked in (
            (1, "game road, .sha1 302 to plain http", "lib-1", "", f"{base}/sha/1/lib-1.jar.sha1",
             "/s/1/lib-1.jar.sha1", 1),
            (2, "game road, four .sha1 loops", "lib-2", "", f"{tls}/loop/20/lib.jar.sha1", "/loop/20/lib.jar.sha1",
             11),
            (3, "Fabric road, .sha1 302 to plain http", "g", "fabric", f"{base}/sha/3/knot.jar.sha1",
             "/s/3/m/net/example/knot/0.9.0/knot-0.9.0.jar.sha1", 1)):
        PlayHost.seen = []
        answer = play(inv, id_, version, loader, "0.9.0" if loader else "")
        err, kind = answer.get("err", ""), answer.get("kind")
        sha1_asks = sum(1 for s in PlayHost.seen if s[2] == asked_path)
        others = sorted({s[2] for s in PlayHost.seen if "/loop/" in s[2] and s[2] != asked_path})
        fetched_plain = [s[2] for s in PlayHost.seen if s[2].startswith("/sha/")]
        ok = (f"redirect to {hop} refused: " in err and kind == "refused-address" and sha1_asks == asked and
              not others and not fetched_plain)
        good = good and ok
        rows.append(f"{label}: {err[:160]!r} kind {kind}, .sha1 asked {sha1_asks} times, other loops {others}, "
                    f"plain hops {fetched_plain}")
    inv.finish()
    for server in (plain, secure):
        server.shutdown()
    subprocess.run(["umount", "/etc/ssl/certs"], check=True)
    row("21: libraries on https whose .sha1 the client refuses (302 to plain http; four loops), game and Fabric road",
        "each Play fails with the refusal's sentence, kind refused-address; one try of the refused .sha1, no other "
        "library asked", "; ".join(rows), good)


class Downgrade(http.server.BaseHTTPRequestHandler):
    """Over TLS: every path answers 302 to the same path on the plain host
    at Downgrade.plain. Notes each path asked."""
    plain = ""
    seen = []

    def do_GET(self):
        Downgrade.seen.append(self.path)
        self.send_response(302)
        self.send_header("Location", Downgrade.plain + self.path)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def fault22():
    """https to plain http on every road through tarnavel-invoke: the
    version manifest, a version document, a library, the sync's manifest,
    the host's manifest command, a pack opened from its address and a
    pack's file. Each fails with "redirect to URL refused: https to plain
    http" and kind refused-address, and the plain host is never asked for
    what the refused hop names."""
    port = 25780
    PlayHost.port = port
    base, tls = f"http://127.0.0.1:{port}", f"https://127.0.0.1:{port + 1}"
    Downgrade.plain = base
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", port), PlayHost)
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", port + 1), Downgrade)
    context, ca_pem = loopback_tls("tls-22")
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    for server in (plain, secure):
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    certs = os.path.join(WORK, "certs-22")
    os.makedirs(certs)
    with open(os.path.join(certs, "ca-certificates.crt"), "w") as f:
        f.write(open(ca_pem).read())
    subprocess.run(["mount", "--bind", certs, "/etc/ssl/certs"], check=True)
    java = os.path.join(WORK, "java-22")
    with open(java, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(java, 0o755)
    endpoints = {"connectivityCheck": base, "versionManifest": base + "/manifest.json", "resources": base + "/res",
                 "libraries": base + "/maven", "runtimeIndex": base + "/runtimes.json"}
    PlayHost.libraries[5] = f"{tls}/lib/5/lib-5.jar"
    PlayHost.digests[PlayHost.libraries[5]] = {"sha1": hashlib.sha1(library(5)).hexdigest(), "size": len(library(5))}
    jar = b"a pack's mod\n"
    mrpack = os.path.join(WORK, "p-22.mrpack")
    with zipfile.ZipFile(mrpack, "w") as z:
        z.writestr("modrinth.index.json", json.dumps({
            "formatVersion": 1, "game": "minecraft", "versionId": "1", "name": "p22", "dependencies": {"minecraft": "g"},
            "files": [{"path": "mods/a.jar", "hashes": {"sha1": hashlib.sha1(jar).hexdigest(),
                                                         "sha512": hashlib.sha512(jar).hexdigest()},
                       "downloads": [f"{tls}/pack/a.jar"], "fileSize": len(jar)}]}))

    def launch(n):
        return {"options": {"game_dir": os.path.join(WORK, f"game-22-{n}"), "version": "g" if n < 3 else "lib-5",
                            "loader_type": "", "loader_version": "", "username": "Steve",
                            "uuid": "0123456789abcdef0123456789abcdef", "access_token": "tok", "memory_min_mb": 256,
                            "memory_max_mb": 512, "width": 854, "height": 480, "fullscreen": False,
                            "java_path": java, "jvm_args": ""}}

    def ask(inv, id_, cmd, args):
        inv.call(id_, cmd, args)
        while id_ not in inv.answers:
            time.sleep(0.005)
        return inv.answers[id_][1]

    game = os.path.join(WORK, "game-22-sync")
    os.makedirs(game)
    roads = [
        ("the version manifest", "/manifest.json", "launch_game", launch(1), dict(endpoints, versionManifest=tls +
                                                                                  "/manifest.json")),
        ("a version document", "/v/g.json", "launch_game", launch(2), None),
        ("a library", "/lib/5/lib-5.jar", "launch_game", launch(3), None),
        ("the sync's manifest", "/servers/s/manifest.json", "sync_mods",
         {"manifestUrl": f"{tls}/servers/s/manifest.json", "gameDir": game}, None),
        ("the host's manifest command", "/servers/s/manifest.json", "fetch_manifest",
         {"manifestUrl": f"{tls}/servers/s/manifest.json"}, None),
        ("a pack opened from its address", "/pack/p.mrpack", "pack_open_remote",
         {"source": "modrinth", "projectId": "p", "fileRef": f"{tls}/pack/p.mrpack", "fileName": "p.mrpack"}, None),
        ("a pack's file", "/pack/a.jar", "pack_install_client", None, None),
    ]
    rows, good = [], True
    shared = None
    for n, (label, path, cmd, args, own) in enumerate(roads, start=1):
        PlayHost.seen, Downgrade.seen = [], []
        PlayHost.version_base = tls if label == "a version document" else ""
        # One driver at a time reads the endpoints file: the shared one is
        # started once the rows with endpoints of their own are done.
        if not own and shared is None:
            shared = Invoke(endpoints=endpoints)
        inv = Invoke(endpoints=own) if own else shared
        if cmd == "pack_install_client":
            opened = ask(inv, 100 + n, "pack_open", {"path": mrpack})
            args = {"pack": opened.get("ok")}
        answer = ask(inv, n, cmd, args)
        if own:
            inv.finish()
        err, kind = answer.get("err", ""), answer.get("kind")
        asked = [p.split("?")[0] for p in Downgrade.seen]
        hop = f"redirect to {base}{Downgrade.seen[-1] if Downgrade.seen else path} refused: https to plain http"
        asked_plain = [s[2] for s in PlayHost.seen if s[2].split("?")[0] == path]
        ok = hop in err and kind == "refused-address" and not asked_plain and asked.count(path) == 1
        good = good and ok
        rows.append(f"{label}: {'as told' if ok else f'{err[:200]!r} kind {kind}, plain {asked_plain}, ' + str(Downgrade.seen)}")
    shared.finish()
    PlayHost.version_base = ""
    for server in (plain, secure):
        server.shutdown()
    subprocess.run(["umount", "/etc/ssl/certs"], check=True)
    row("22: https to plain http on the manifest, a document, a library, the sync, a host command, a pack open and "
        "a pack file", "each: \"redirect to URL refused: https to plain http\", kind refused-address, asked once",
        "; ".join(rows), good)


if __name__ == "__main__":
    dns = setup_namespace()
    print("| case | expected | seen | pass |\n|---|---|---|---|", flush=True)
    only = sys.argv[2:] or ["1", "2", "3", "4", "5", "5h", "6", "7", "8", "9", "9k", "10", "11", "12", "13", "14",
                            "15", "16", "17", "18", "19", "20", "21", "22"]
    for c in only:
        {"1": fault1, "2": fault2, "3": fault3, "4": fault4,
         "5": lambda: fault5("1024:20000", "soft 1024, hard 20000"),
         "5h": lambda: fault5("1024:1024", "soft and hard 1024"), "6": fault6, "7": fault7, "8": fault8,
         "9": fault9, "9k": lambda: fault9(keep_alive=True), "10": fault10, "11": fault11, "12": fault12,
         "13": fault13, "14": fault14, "15": fault15, "16": fault16, "17": fault17, "18": fault18, "19": fault19, "20": fault20, "21": fault21, "22": fault22}[c]()
