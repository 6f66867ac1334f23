#!/usr/bin/env python3
"""Runs the service on a pseudo-terminal, for benchmarks and scripted runs where
no operator console exists. Copies the service's output to stdout; on SIGTERM or
SIGINT it presses ESC, so the service stops the way an operator stops it.

usage: run-on-pty.py EXECUTABLE
"""
import os
import pty
import select
import signal
import sys

pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1]])

stopping = False


def stop(*_):
    global stopping
    if not stopping:
        stopping = True
        os.write(fd, b"\x1b")


signal.signal(signal.SIGTERM, stop)
signal.signal(signal.SIGINT, stop)
while True:
    try:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            data = os.read(fd, 4096)
            if not data:
                break
            sys.stdout.buffer.write(data)
            sys.stdout.flush()
    except (OSError, InterruptedError):
        pass
    done, status = os.waitpid(pid, os.WNOHANG)
    if done == pid:
        sys.exit(os.waitstatus_to_exitcode(status))
