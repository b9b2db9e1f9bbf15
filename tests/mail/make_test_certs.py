#!/usr/bin/python3
"""Makes the certificates of the mail tests' TLS server.

Usage: make_test_certs.py DIR [ADDRESS...]
Writes DIR/ca.crt (a test certificate authority), DIR/server.crt and DIR/server.key (the
server's certificate, issued by that CA for the IP addresses 127.0.0.1 and ADDRESS..., and for
no host name), and DIR/other-ca.crt, DIR/other.crt, DIR/other.key (a second CA and a server
certificate of its own for the same addresses, which the client is not told to trust).
"""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make(directory, prefix, ca_file, addresses):
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = (x509.CertificateBuilder().subject_name(name(prefix + " test CA")).issuer_name(name(prefix + " test CA"))
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(hours=1)).not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                       data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                       crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    sans = [x509.IPAddress(ipaddress.ip_address(a)) for a in addresses]
    cert = (x509.CertificateBuilder().subject_name(name(addresses[0])).issuer_name(ca.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(hours=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName(sans), critical=False)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .sign(ca_key, hashes.SHA256()))
    write(os.path.join(directory, ca_file), ca.public_bytes(serialization.Encoding.PEM))
    write(os.path.join(directory, prefix + ".crt"), cert.public_bytes(serialization.Encoding.PEM))
    write(os.path.join(directory, prefix + ".key"),
          key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                            serialization.NoEncryption()))


def main():
    directory = sys.argv[1]
    addresses = ["127.0.0.1"] + sys.argv[2:]
    make(directory, "server", "ca.crt", addresses)
    make(directory, "other", "other-ca.crt", addresses)


if __name__ == "__main__":
    main()
