#!/usr/bin/python3
"""A scripted SMTP peer for dialogue cases a real server will not play.

Usage: fake_smtp.py SCENARIO_JSON LOGFILE
The scenario is {"greeting": [lines] or null, "rules": [[prefix, [lines] or null, once?], ...],
"data_reply": [lines]}. Each command line received is appended to LOGFILE; the first rule whose
prefix starts the line answers it with its lines (null: no answer at all); a rule marked once is
used one time only. After DATA is answered with a 3xx reply, the lines up to "." are collected,
written to LOGFILE + ".data" and answered with data_reply. QUIT is answered and closes.
Prints "PORT <n>" once it listens; serves one connection at a time; stops on SIGTERM, when its
parent goes away, or after ten minutes.
"""
import json
import os
import socket
import sys
import threading
import time


def send_lines(conn, lines):
    if lines is None:
        return
    conn.sendall("".join(line + "\r\n" for line in lines).encode("latin-1"))


def serve(conn, scenario, logpath):
    rules = [list(r) for r in scenario.get("rules", [])]
    reader = conn.makefile("rb")
    log = open(logpath, "a", encoding="latin-1")
    send_lines(conn, scenario.get("greeting"))
    while True:
        raw = reader.readline()
        if not raw:
            return
        line = raw.decode("latin-1").rstrip("\r\n")
        log.write(line + "\n")
        log.flush()
        if line.upper() == "QUIT":
            send_lines(conn, ["221 Bye"])
            return
        reply = ["500 Command not recognized"]
        for rule in rules:
            if line.startswith(rule[0]):
                reply = rule[1]
                if len(rule) > 2 and rule[2]:
                    rules.remove(rule)
                break
        send_lines(conn, reply)
        if line.upper() == "DATA" and reply and reply[-1].startswith("3"):
            data = b""
            while True:
                chunk = reader.readline()
                if not chunk:
                    return
                if chunk == b".\r\n":
                    break
                data += chunk
            with open(logpath + ".data", "wb") as f:
                f.write(data)
            send_lines(conn, scenario.get("data_reply", ["250 OK"]))


def main():
    scenario = json.loads(sys.argv[1])
    logpath = sys.argv[2]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    parent = os.getppid()
    started = time.time()

    def watch():
        while os.getppid() == parent and time.time() - started < 600:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    while True:
        conn, _ = listener.accept()
        try:
            serve(conn, scenario, logpath)
        except OSError:
            pass
        finally:
            conn.close()


if __name__ == "__main__":
    main()
