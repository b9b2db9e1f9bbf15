#!/usr/bin/python3
"""Reads a vault image and a password database written by the engine, with nothing of the
engine's own: key derivation, CRC, ciphers and layouts are all redone here from the file formats.
Usage: format_check.py EXPECTATIONS.json; prints what it checked and exits 1 on the first
difference."""
import hashlib
import hmac
import json
import math
import struct
import sys
import warnings
import zlib

warnings.simplefilter("ignore")  # Blowfish is deprecated in the cryptography package
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

BLOCK = 4194304
SECTOR = 512


def fail(message):
    print("FORMAT CHECK FAILED: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def derive(password, salt, length, hash_name):
    """Blocks i = 1, 2, ...: T = HMAC(salt || BE32(i), P), then 999 times T ^= HMAC(T, P)."""
    size = hashlib.new(hash_name).digest_size
    out = b""
    for i in range(1, math.ceil(length / size) + 1):
        t = hmac.new(salt + struct.pack(">I", i), password, hash_name).digest()
        for _ in range(999):
            u = hmac.new(t, password, hash_name).digest()
            t = bytes(a ^ b for a, b in zip(t, u))
        out += t
    return out[:length]


def derive_key_material(password, salt, key_length, iv_length):
    return derive(password, salt, key_length, "sha1"), derive(password, salt, iv_length, "md5")


def cbc_decrypt(algorithm, iv, data):
    decryptor = Cipher(algorithm, modes.CBC(iv)).decryptor()
    return decryptor.update(data) + decryptor.finalize()


def sector_iv(iv_base, iv_length, sector):
    iv = bytearray(16)
    iv[:iv_length] = iv_base[:iv_length]
    low, high = sector & 0xFFFFFFFF, sector >> 32
    positions = [(0, low), (4, high)] + ([(8, low), (12, high)] if iv_length > 8 else [])
    for offset, value in positions:
        (current,) = struct.unpack_from("<I", iv, offset)
        struct.pack_into("<I", iv, offset, current ^ value)
    return bytes(iv[:iv_length])


def check_image(wanted):
    image = open(wanted["image"], "rb").read()
    password = wanted["password"].encode("latin-1")
    key_length = wanted["keyLength"]
    check(len(image) >= 512, "image shorter than its header")
    salt = image[0:8]
    check(image[8:16] == bytes(8), "reserved header bytes are not zero")
    key, iv = derive_key_material(password, salt, 64, 16)
    aes_key = key[:key_length]
    plain = cbc_decrypt(algorithms.AES(aes_key), iv[:16], image[16:512])
    header = salt + bytes(8) + plain
    (crc,) = struct.unpack_from("<I", header, 16)
    check(crc == zlib.crc32(header[20:64]), "header CRC does not match bytes 20..63")
    check(header[20:24] == b"CXhd", "header magic is not CXhd")
    check(header[24:40].hex() == wanted["vaultId"], "VaultId differs: " + header[24:40].hex())
    (volume_size,) = struct.unpack_from("<Q", header, 40)
    check(volume_size == wanted["volumeSize"], "VolumeSize differs: %d" % volume_size)
    iv_base = header[48:64]

    n = math.ceil(volume_size / BLOCK)
    n = (n + 127) // 128 * 128
    data_start = 512 + 4 * n
    allocated = (len(image) - data_start) // BLOCK
    check(len(image) == data_start + allocated * BLOCK, "file length is not header + map + whole blocks")
    check(allocated == wanted["allocatedBlocks"], "%d data blocks, expected %d" % (allocated, wanted["allocatedBlocks"]))

    def read_sectors(file_offset, length):
        out = b""
        for at in range(file_offset, file_offset + length, SECTOR):
            sector_iv_bytes = sector_iv(iv_base, 16, at // SECTOR)
            out += cbc_decrypt(algorithms.AES(aes_key), sector_iv_bytes, image[at:at + SECTOR])
        return out

    entries = struct.unpack("<%dI" % n, read_sectors(512, 4 * n))
    expected_entries = {int(k): v for k, v in wanted["entries"].items()}
    for index, entry in enumerate(entries):
        check(entry == expected_entries.get(index, 0xFFFFFFFF), "map entry %d is 0x%08X" % (index, entry))

    def read_volume(offset, length):
        block, within = divmod(offset, BLOCK)
        check(entries[block] != 0xFFFFFFFF, "volume offset %d is not written" % offset)
        return read_sectors(data_start + entries[block] * BLOCK + within, length)

    for item in wanted["data"]:
        expected = open(item["file"], "rb").read()
        check(read_volume(item["offset"], len(expected)) == expected,
              "volume data at %d differs" % item["offset"])
    for offset, length in wanted["zeros"]:
        check(read_volume(offset, length) == bytes(length), "volume bytes at %d are not zeros" % offset)

    # Each sector's IV holds its number: the same plain text enciphers differently.
    first = image[data_start:data_start + SECTOR]
    second = image[data_start + SECTOR:data_start + 2 * SECTOR]
    check(first != second, "two zero sectors encipher alike")
    print("image: header, %d map entries, %d blocks and their sectors check out" % (n, allocated))


def check_database(wanted):
    db = open(wanted["path"], "rb").read()
    master = wanted["master"].encode("latin-1")
    check(db[0:16] == hashlib.md5(master).digest(), "the first 16 bytes are not MD5 of the master password")
    salt = db[16:24]
    check(len(db) >= 32 and (len(db) - 24) % 8 == 0, "database length %d" % len(db))
    key, iv = derive_key_material(master, salt, 56, 8)
    plain = cbc_decrypt(algorithms.Blowfish(key), iv, db[24:])
    records, trailer = plain[:-8], plain[-8:]
    check(len(records) % 80 == 0, "records are not 80 bytes each")
    (crc, zero) = struct.unpack("<II", trailer)
    check(crc == zlib.crc32(records), "record CRC does not match")
    check(zero == 0, "the word after the CRC is not zero")
    found = []
    for at in range(0, len(records), 80):
        record = records[at:at + 80]
        password = record[16:80].split(b"\0", 1)[0].decode("latin-1")
        check(b"\0" in record[16:80], "a password is not terminated")
        found.append([record[0:16].hex(), password])
    check(found == wanted["records"], "records differ: %s" % found)
    print("database: MD5, salt, Blowfish-CBC, CRC and %d records check out" % len(found))


def main():
    wanted = json.load(open(sys.argv[1]))
    check_image(wanted["image"])
    check_database(wanted["database"])
    print("format OK")


if __name__ == "__main__":
    main()
