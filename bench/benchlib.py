"""What the benchmark scripts share: nginx on a free loopback port, one
measured program run, and medians of the rounds."""
import os
import signal
import socket
import statistics
import subprocess
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(scratch, root, port, server_lines=None, http_extra=""):
    """nginx serving root on 127.0.0.1:port, its configuration and state in
    scratch; end it with stop_nginx. `server_lines` replaces the server's
    listen line (TLS, more ports, a log of its own), `http_extra` is added to
    the http block."""
    conf = os.path.join(scratch, "nginx.conf")
    server_lines = server_lines or f"listen 127.0.0.1:{port};"
    os.makedirs(os.path.join(scratch, "temp"), exist_ok=True)
    with open(conf, "w") as f:
        f.write(f"""worker_processes 4;
pid {scratch}/nginx.pid;
error_log {scratch}/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path {scratch}/temp/body;
  proxy_temp_path {scratch}/temp/proxy;
  fastcgi_temp_path {scratch}/temp/fastcgi;
  default_type application/octet-stream;
  types {{ application/json json; }}
{http_extra}
  server {{
    {server_lines}
    root {root};
    location = /generate_204 {{ return 204; }}
  }}
}}
""")
    proc = subprocess.Popen(["nginx", "-p", scratch, "-e", f"{scratch}/error.log", "-c", conf,
                             "-g", "daemon off;"])
    for _ in range(100):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.1):
                return proc
        except OSError:
            if proc.poll() is not None:
                sys.exit(f"nginx did not start: {open(scratch + '/error.log').read()}")
            time.sleep(0.05)
    proc.terminate()
    sys.exit("nginx did not start listening")


def stop_nginx(proc):
    if proc:
        os.kill(proc.pid, signal.SIGTERM)
        proc.wait(timeout=10)


def measure(cmd, **kw):
    """Runs cmd; (wall seconds, CPU seconds of it and its children, peak RSS in
    KiB, its output lines, page faults of it and its children).

    The peak is what our program reports of itself ("peak-rss-kib N" on its
    output): the rusage figure of a child also counts the memory of this
    script, which the child shared until it started the program."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, **kw)
    lines = proc.stdout.read().decode(errors="replace").splitlines()
    _, status, ru = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(cmd) if isinstance(cmd, list) else cmd}")
    peak = 0
    for line in lines:
        if line.startswith("peak-rss-kib "):
            peak = int(line.split()[1])
    return wall, ru.ru_utime + ru.ru_stime, peak, lines, ru.ru_minflt + ru.ru_majflt


def medians(results):
    """{key: [(wall, cpu, peak, lines, faults), ...]} -> {key: (wall, cpu, peak, faults)} medians
    (faults 0 where a result has none)."""
    return {k: (statistics.median(x[0] for x in v), statistics.median(x[1] for x in v),
                statistics.median(x[2] for x in v),
                statistics.median(x[4] if len(x) > 4 else 0 for x in v)) for k, v in results.items()}


def print_table(keys, med, labels=None):
    labels = labels or {}
    print(f"{'':34} {'wall s':>8} {'CPU s':>8} {'peak MiB':>9} {'faults':>9}")
    for k in keys:
        peak = f"{med[k][2] / 1024:9.0f}" if med[k][2] else f"{'':9}"
        faults = f"{med[k][3]:9.0f}" if med[k][3] else ""
        print(f"{labels.get(k, k):34} {med[k][0]:8.3f} {med[k][1]:8.3f} {peak} {faults}")

