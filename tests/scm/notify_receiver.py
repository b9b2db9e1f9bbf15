# Plays systemd's part for one service: receives its sd_notify datagrams, sends SIGTERM once it
# is ready, and prints every notification (lines joined by '|') and the service's exit status.
import os
import signal
import socket
import subprocess
import sys
import time

socket_path, program = sys.argv[1], sys.argv[2:]
receiver = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
receiver.bind(socket_path)
receiver.settimeout(0.1)
service = subprocess.Popen(program, env=dict(os.environ, NOTIFY_SOCKET=socket_path),
                           stdout=subprocess.DEVNULL)
messages = []
terminated = False
deadline = time.time() + 20
while time.time() < deadline:
    try:
        messages.append(receiver.recv(4096).decode())
        continue
    except socket.timeout:
        pass
    if not terminated and any("READY=1" in m for m in messages):
        service.send_signal(signal.SIGTERM)
        terminated = True
    if service.poll() is not None:
        break
if service.poll() is None:
    service.kill()
for m in messages:
    print(m.replace("\n", "|"))
print("exit", service.wait())
