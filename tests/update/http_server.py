#!/usr/bin/python3
"""An HTTP server for the update tests, on loopback and a free port.

Usage: http_server.py ROOT
Prints "PORT <n>" once it listens. Every request line is appended to ROOT/requests.log.
  /softwareUpdate/softwareUpdate.aspx?...function=getListOfFiles
      answers ROOT/list.txt (404 when it is missing)
  ...function=getListSignature
      answers ROOT/signature when it exists (as it stands, even empty); otherwise the signature
      of ROOT/list.txt made with the key ROOT/update.key by scripts/sign-update-list; 404 when
      there is no key or ROOT/unsigned exists
  ...function=getFile&directory=D&filename=F
      answers ROOT/files/D/F, or "Error5" when there is no such file; while ROOT/hold/F
      exists (at most ten seconds), the answer waits
  /raw?name=N&piece=P
      sends ROOT/raw/N as the whole response, P bytes at a time, then closes
  /echo
      answers the request as received
  /silent
      answers nothing for five seconds, then closes
Answers are framed by ROOT/mode: "length" (the default), "chunked" (chunks of 1000 bytes), or
"close" (no length; the connection's end ends the body). ROOT/expect100 sends an interim
"100 Continue" before each answer. Stops on SIGTERM, when its parent goes away, or after ten
minutes.
"""
import os
import socket
import subprocess
import socketserver
import sys
import threading
import time
import urllib.parse

ROOT = sys.argv[1]
UPDATE_PATH = "/softwareUpdate/softwareUpdate.aspx"
SIGN_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                         "sign-update-list")


def read_file(*parts):
    path = os.path.join(ROOT, *parts)
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            data += chunk
        head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        request_line = head.split("\r\n", 1)[0]
        with open(os.path.join(ROOT, "requests.log"), "a", encoding="latin-1") as log:
            log.write(request_line + "\n")
        target = request_line.split(" ")[1]
        path, _, query = target.partition("?")
        params = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))

        if path == "/raw":
            raw = read_file("raw", params["name"]) or b""
            piece = int(params.get("piece", "65536"))
            for i in range(0, len(raw), piece):
                self.request.sendall(raw[i:i + piece])
                time.sleep(0.002)
            return
        if path == "/silent":
            time.sleep(5)
            return
        if path == "/echo":
            self.answer(200, data)
            return
        if path != UPDATE_PATH:
            self.answer(404, b"Not found")
            return
        function = params.get("function")
        if function == "getListOfFiles":
            body = read_file("list.txt")
            self.answer(404, b"Not found") if body is None else self.answer(200, body)
        elif function == "getListSignature":
            self.answer_signature()
        elif function == "getFile":
            held = os.path.join(ROOT, "hold", params.get("filename", ""))
            deadline = time.monotonic() + 10
            while os.path.exists(held) and time.monotonic() < deadline:
                time.sleep(0.01)
            folder = params.get("directory", "").replace("\\", "/").strip("/")
            body = read_file("files", folder, params.get("filename", ""))
            self.answer(200, b"Error5" if body is None else body)
        else:
            self.answer(200, b"Error6")

    def answer_signature(self):
        given = read_file("signature")
        if given is not None:
            self.answer(200, given)
            return
        key = os.path.join(ROOT, "update.key")
        listed = os.path.join(ROOT, "list.txt")
        if read_file("unsigned") is not None or not os.path.isfile(key) or not os.path.isfile(listed):
            self.answer(404, b"Not found")
            return
        signed = subprocess.run(["/usr/bin/python3", SIGN_TOOL, key, listed], capture_output=True,
                                check=True)
        self.answer(200, signed.stdout)

    def answer(self, status, body):
        mode = (read_file("mode") or b"length").decode().strip()
        out = b""
        if read_file("expect100") is not None:
            out += b"HTTP/1.1 100 Continue\r\n\r\n"
        out += b"HTTP/1.1 %d %s\r\nContent-Type: application/octet-stream\r\n" % (
            status, b"OK" if status == 200 else b"Not Found")
        if mode == "chunked":
            out += b"Transfer-Encoding: chunked\r\n\r\n"
            for i in range(0, len(body), 1000):
                part = body[i:i + 1000]
                out += b"%x\r\n" % len(part) + part + b"\r\n"
            out += b"0\r\n\r\n"
        elif mode == "close":
            out += b"Connection: close\r\n\r\n" + body
        else:
            out += b"Content-Length: %d\r\n\r\n" % len(body) + body
        self.request.sendall(out)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    parent = os.getppid()
    started = time.time()

    def watch():
        while os.getppid() == parent and time.time() - started < 600:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
