#!/usr/bin/env python3
"""Creates COUNT empty packet files 00000000.PKT, 00000001.PKT, ... (%08X.PKT)
in DIRECTORY, and OTHERS empty other files 00000000.MSG, ... (%08X.MSG) beside
them, far faster than a shell loop of touch. The other files are created
first, so that the packets do not all sit at the start of the directory.

usage: make_packets.py DIRECTORY COUNT [OTHERS]
"""
import os
import sys


def create(dir_fd, pattern, count):
    for i in range(count):
        os.close(os.open(pattern % i, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=dir_fd))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip())
    directory, count = sys.argv[1], int(sys.argv[2])
    others = int(sys.argv[3]) if len(sys.argv) == 4 else 0
    dir_fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    try:
        create(dir_fd, '%08X.MSG', others)
        create(dir_fd, '%08X.PKT', count)
    finally:
        os.close(dir_fd)


if __name__ == '__main__':
    main()
