"""A local certificate authority and the certificates it issues, for the demo store's HTTPS side
and for the TLS peers of the tests and benchmarks (python3-cryptography).

As a program it writes a set of certificates for tests into a folder:

    python3 tools/demo-store/demostore/authority.py --out DIR

    DIR/ca.pem                  the authority the tests trust
    DIR/server.pem, server.key  for 127.0.0.1 and localhost, valid now
    DIR/expired.pem, .key       for 127.0.0.1 and localhost, expired yesterday
    DIR/otherhost.pem, .key     valid now, but for other.test only
    DIR/unknown.pem, .key       for 127.0.0.1 and localhost, from an authority nobody trusts
"""

import argparse
import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

LOCAL_HOSTS = ("127.0.0.1", "localhost")
DAY = datetime.timedelta(days=1)


def _name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Muravel demo store"),
                      x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def _key():
    return ec.generate_private_key(ec.SECP256R1())


def make_authority(common_name="Muravel demo store local authority", days=3650):
    """A self-signed authority: (certificate, key)."""
    key = _key()
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(_name(common_name)).issuer_name(_name(common_name))
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - DAY).not_valid_after(now + days * DAY)
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                         content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False,
                                         encipher_only=False, decipher_only=False), critical=True)
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()),
                           critical=False)
            .sign(key, hashes.SHA256()))
    return cert, key


def issue(authority, hosts=LOCAL_HOSTS, not_before=None, not_after=None):
    """A server certificate for `hosts` (names and addresses) signed by `authority`
    ((certificate, key)); valid from yesterday for 825 days unless told otherwise."""
    ca_cert, ca_key = authority
    key = _key()
    now = datetime.datetime.now(datetime.timezone.utc)
    names = []
    for h in hosts:
        try:
            names.append(x509.IPAddress(ipaddress.ip_address(h)))
        except ValueError:
            names.append(x509.DNSName(h))
    cert = (x509.CertificateBuilder()
            .subject_name(_name(hosts[0])).issuer_name(ca_cert.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(not_before or now - DAY)
            .not_valid_after(not_after or now + 825 * DAY)
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]),
                           critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(
                ca_key.public_key()), critical=False)
            .sign(ca_key, hashes.SHA256()))
    return cert, key


def _write(path, data, private=False):
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600 if private else 0o644)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def write_certificate(path, cert):
    _write(path, cert.public_bytes(serialization.Encoding.PEM))


def write_key(path, key):
    _write(path, key.private_bytes(serialization.Encoding.PEM,
                                   serialization.PrivateFormat.PKCS8,
                                   serialization.NoEncryption()), private=True)


def write_pair(folder, stem, pair):
    """stem.pem and stem.key in `folder`; answers their paths."""
    cert_path, key_path = os.path.join(folder, stem + ".pem"), os.path.join(folder, stem + ".key")
    write_certificate(cert_path, pair[0])
    write_key(key_path, pair[1])
    return cert_path, key_path


def _still_good(cert_path, ca_path, hosts):
    """Whether the server certificate in the folder is from this authority, names the hosts
    and stays valid for a month at least."""
    try:
        with open(cert_path, "rb") as f:
            cert = x509.load_pem_x509_certificate(f.read())
        with open(ca_path, "rb") as f:
            ca = x509.load_pem_x509_certificate(f.read())
    except (OSError, ValueError):
        return False
    if cert.issuer != ca.subject:
        return False
    ends = getattr(cert, "not_valid_after_utc", None)  # newer releases of the library
    if ends is None:
        ends = cert.not_valid_after.replace(tzinfo=datetime.timezone.utc)
    if ends < datetime.datetime.now(datetime.timezone.utc) + 30 * DAY:
        return False
    try:
        san = cert.extensions.get_extension_for_class(x509.SubjectAlternativeName).value
    except x509.ExtensionNotFound:
        return False
    named = {str(n) for n in san.get_values_for_type(x509.IPAddress)}
    named |= set(san.get_values_for_type(x509.DNSName))
    return set(hosts) <= named


def ensure_store_certificates(folder, hosts=LOCAL_HOSTS):
    """The demo store's authority and server certificate in `folder` (made on first use, the
    server certificate made again when it no longer fits): (ca.pem, server.pem, server.key)."""
    os.makedirs(folder, exist_ok=True)
    ca_path, ca_key_path = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    cert_path, key_path = os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")
    authority = None
    try:
        with open(ca_path, "rb") as f:
            ca_cert = x509.load_pem_x509_certificate(f.read())
        with open(ca_key_path, "rb") as f:
            ca_key = serialization.load_pem_private_key(f.read(), password=None)
        authority = (ca_cert, ca_key)
    except (OSError, ValueError, TypeError):
        authority = make_authority()
        write_key(ca_key_path, authority[1])
        write_certificate(ca_path, authority[0])
    if not (os.path.exists(key_path) and _still_good(cert_path, ca_path, hosts)):
        write_pair(folder, "server", issue(authority, hosts))
    return ca_path, cert_path, key_path


def write_test_set(folder):
    """The certificates the tests use (see the module's description)."""
    os.makedirs(folder, exist_ok=True)
    authority = make_authority("Muravel test authority")
    write_certificate(os.path.join(folder, "ca.pem"), authority[0])
    write_pair(folder, "server", issue(authority))
    now = datetime.datetime.now(datetime.timezone.utc)
    write_pair(folder, "expired", issue(authority, not_before=now - 30 * DAY,
                                        not_after=now - DAY))
    write_pair(folder, "otherhost", issue(authority, hosts=("other.test",)))
    write_pair(folder, "unknown", issue(make_authority("Nobody's authority")))


def main():
    parser = argparse.ArgumentParser(description="Writes the certificates the tests use.")
    parser.add_argument("--out", required=True, help="folder to write them into")
    args = parser.parse_args()
    write_test_set(args.out)


if __name__ == "__main__":
    main()
