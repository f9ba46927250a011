"""Reports, from a process of its own, which byte ranges of a file others hold locked.

Usage: lock_probe.py FILE OFFSET:LENGTH [OFFSET:LENGTH ...]

For each range it asks the kernel (fcntl F_OFD_GETLK with a packed struct flock) whether a write lock on the range
could be placed, and prints one line per range, in the order given:
    free                      no lock of anyone else overlaps the range
    w START LENGTH            a write lock of someone else overlaps it; START and LENGTH are that lock's own range
    r START LENGTH            the same for a read lock
The file is opened for reading only; the probe takes no lock itself, so every lock it sees belongs to another
open file description (another process, or another handle of the process under test).
"""
import fcntl
import os
import struct
import sys

F_OFD_GETLK = 36  # Linux, every architecture.

# struct flock on 64-bit Linux: short l_type, short l_whence, (4 bytes padding), off_t l_start, off_t l_len,
# pid_t l_pid, (4 bytes padding).
FLOCK = struct.Struct("=hh4xqqi4x")


def probe(fd, start, length):
    request = FLOCK.pack(fcntl.F_WRLCK, os.SEEK_SET, start, length, 0)
    answer = fcntl.fcntl(fd, F_OFD_GETLK, request)
    l_type, _whence, l_start, l_len, _pid = FLOCK.unpack(answer)
    if l_type == fcntl.F_UNLCK:
        return "free"
    kind = "w" if l_type == fcntl.F_WRLCK else "r"
    return "%s %d %d" % (kind, l_start, l_len)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    fd = os.open(argv[1], os.O_RDONLY | os.O_CLOEXEC)
    try:
        for item in argv[2:]:
            start, length = item.split(":")
            print(probe(fd, int(start, 0), int(length, 0)))
    finally:
        os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
