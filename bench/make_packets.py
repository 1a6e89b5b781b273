#!/usr/bin/env python3
"""Creates COUNT empty packet files 00000000.PKT, 00000001.PKT, ... (%08X.PKT)
in DIRECTORY, far faster than a shell loop of touch.

usage: make_packets.py DIRECTORY COUNT
"""
import os
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    directory, count = sys.argv[1], int(sys.argv[2])
    dir_fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for i in range(count):
            os.close(os.open('%08X.PKT' % i, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=dir_fd))
    finally:
        os.close(dir_fd)


if __name__ == '__main__':
    main()
