#!/usr/bin/env python3
"""Independent key derivation for the tests: HMAC keyed with salt||BE32(i), then 999 times with
the running value, the password always the message.

usage: derive_reference.py PASSWORD_HEX SALT_HEX KEY_LEN IV_LEN  ->  KEY_HEX IV_HEX
"""
import hashlib
import hmac
import struct
import sys


def blocks(digest, password, salt, length):
    out = b""
    i = 1
    while len(out) < length:
        t = hmac.new(salt + struct.pack(">I", i), password, digest).digest()
        for _ in range(999):
            u = hmac.new(t, password, digest).digest()
            t = bytes(a ^ b for a, b in zip(t, u))
        out += t
        i += 1
    return out[:length]


password = bytes.fromhex(sys.argv[1]).split(b"\0")[0]
salt = bytes.fromhex(sys.argv[2])
print(blocks(hashlib.sha1, password, salt, int(sys.argv[3])).hex(),
      blocks(hashlib.md5, password, salt, int(sys.argv[4])).hex())
