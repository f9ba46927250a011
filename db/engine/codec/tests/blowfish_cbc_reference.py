# Enciphers test units with the openssl command line tool: Blowfish-CBC without padding, zero initial chaining
# value, keyed with the MD5 digest of a password (hashlib's). With the argument "decipher" it deciphers them.
# Input, one unit per line: "<password as hex> <plain bytes as hex>". Output, one line per unit: the enciphered bytes
# as hex. When openssl or its legacy provider (which holds Blowfish) is missing, the only line is "SKIP <reason>".
import hashlib
import shutil
import subprocess
import sys


DECIPHER = len(sys.argv) > 1 and sys.argv[1] == "decipher"


def encipher(key_hex, plain):
    command = ["openssl", "enc", "-bf-cbc", "-nopad", "-iv", "0000000000000000", "-K", key_hex,
               "-provider", "legacy", "-provider", "default"] + (["-d"] if DECIPHER else [])
    return subprocess.run(command, input=plain, capture_output=True, check=False)


def main():
    if shutil.which("openssl") is None:
        print("SKIP openssl is not installed")
        return
    probe = encipher("00" * 16, bytes(8))
    if probe.returncode != 0:
        reason = probe.stderr.decode("utf-8", "replace").strip().splitlines()
        print("SKIP openssl cannot run Blowfish-CBC (legacy provider): " + (reason[0] if reason else "no message"))
        return
    for line in sys.stdin.read().splitlines():
        password_hex, _, plain_hex = line.partition(" ")
        key_hex = hashlib.md5(bytes.fromhex(password_hex)).hexdigest()
        result = encipher(key_hex, bytes.fromhex(plain_hex))
        if result.returncode != 0:
            sys.exit("openssl failed: " + result.stderr.decode("utf-8", "replace"))
        print(result.stdout.hex())


main()
