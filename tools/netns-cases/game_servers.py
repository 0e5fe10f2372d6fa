"""Loopback game servers for the status cases, in a process of their own.

Each server is (host, port, kind, options):
  answer   status JSON `status` (or a document of `numbers` small numbers),
           pong `pong_delay` seconds after the ping; with `last_byte_after`
           the status frame's last byte is sent that many seconds after its
           length, the rest of it at once
  silent   accepts and never sends a byte
  drop     listens with a full accept queue, so the kernel drops new SYNs
Prints "ready" once every listener is up; serves until stdin closes.
"""
import asyncio
import json
import socket
import sys


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


async def read_varint(reader):
    value = 0
    for i in range(5):
        b = (await reader.readexactly(1))[0]
        value |= (b & 0x7F) << (7 * i)
        if not b & 0x80:
            return value
    raise ValueError("varint too big")


async def read_frame(reader):
    n = await read_varint(reader)
    return await reader.readexactly(n)


def status_frame(text):
    body = varint(0) + varint(len(text)) + text
    return varint(len(body)) + body


async def answer(reader, writer, frame, pong_delay, last_byte_after=None):
    try:
        await read_frame(reader)  # handshake
        await read_frame(reader)  # status request
        if last_byte_after is None:
            writer.write(frame)
            await writer.drain()
        else:
            length = next(i for i, b in enumerate(frame) if not b & 0x80) + 1  # the length prefix
            writer.write(frame[:length])
            await writer.drain()
            sent = asyncio.get_running_loop().time()
            writer.write(frame[length:-1])
            await writer.drain()
            await asyncio.sleep(max(0, sent + last_byte_after - asyncio.get_running_loop().time()))
            writer.write(frame[-1:])
            await writer.drain()
        ping = await read_frame(reader)
        await asyncio.sleep(pong_delay)
        writer.write(varint(len(ping)) + ping)
        await writer.drain()
        await reader.read()  # until the client closes
    except Exception:
        pass
    finally:
        writer.close()


async def silent(reader, writer):
    try:
        await reader.read()
    except Exception:
        pass
    writer.close()


def full_queue(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(0)
    fillers = []
    for _ in range(3):
        c = socket.socket(family, socket.SOCK_STREAM)
        c.setblocking(False)
        try:
            c.connect((host, port))
        except BlockingIOError:
            pass
        fillers.append(c)
    return [listener] + fillers


async def main(config):
    keep = []
    frames = {}
    for host, port, kind, opts in config:
        if kind == "drop":
            keep += full_queue(host, port)
            continue
        if kind == "silent":
            keep.append(await asyncio.start_server(silent, host, port, backlog=4096))
            continue
        if "numbers" in opts:
            # A large document of small numbers, the costliest to decode.
            text = ('{"description":"big","x":[' + ",".join(["1"] * opts["numbers"]) + "]}").encode()
        else:
            text = opts["status"].encode()
        if text not in frames:
            frames[text] = status_frame(text)
        frame = frames[text]
        delay = opts.get("pong_delay", 0)
        last = opts.get("last_byte_after")
        handler = lambda r, w, f=frame, d=delay, t=last: answer(r, w, f, d, t)
        keep.append(await asyncio.start_server(handler, host, port, backlog=4096))
    await asyncio.sleep(0.3)  # the accept queues of the drop servers fill
    print("ready", flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)


if __name__ == "__main__":
    asyncio.run(main(json.loads(sys.argv[1])))
