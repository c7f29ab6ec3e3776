#!/usr/bin/python3
"""Runs a program with its output path naming something other than a plain
file, and checks that the thing stays what it was: a symbolic link keeps
pointing where it did and the file it names gets the output; a device or a
pipe receives the output and is not replaced by a plain file. (Writing to a
temporary file and renaming it over the path used to put a plain file in
place of /dev/null.) Last, a write that the file system refuses (a file size
limit, as a full disk would) must fail with status -1 and leave the earlier
file as it was.

  special_outputs.py --inputs DIR -- PROGRAM ARGS...   (OUTPUT in ARGS marks the path)
"""

import argparse
import os
import resource
import signal
import shutil
import stat
import subprocess
import sys
import tempfile
import threading

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(options, folder, output, limit_file_size=False):
    command = [output if a == "OUTPUT" else a for a in options.command]
    return subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120,
                          preexec_fn=small_file_limit if limit_file_size else None)


def small_file_limit():
    # Beyond the limit a write fails with EFBIG instead of killing the writer.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inputs", required=True)
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="special-outputs-") as scratch:
        folder = os.path.join(scratch, "run")
        shutil.copytree(options.inputs, folder)
        plain = run(options, folder, "plain.json")
        check(plain.returncode == 0, "the plain run failed: %r" % plain.stderr[-300:])
        with open(os.path.join(folder, "plain.json"), "rb") as f:
            expected = f.read()

        with open(os.path.join(folder, "target.json"), "wb") as f:
            f.write(b"earlier\n")
        os.symlink("target.json", os.path.join(folder, "link.json"))
        done = run(options, folder, "link.json")
        check(done.returncode == 0 and os.path.islink(os.path.join(folder, "link.json")),
              "a symbolic link was replaced")
        with open(os.path.join(folder, "target.json"), "rb") as f:
            check(f.read() == expected, "the file a link names did not get the output")

        os.symlink("created.json", os.path.join(folder, "dangling.json"))
        done = run(options, folder, "dangling.json")
        check(done.returncode == 0 and os.path.islink(os.path.join(folder, "dangling.json")),
              "a link to no file yet was replaced")
        with open(os.path.join(folder, "created.json"), "rb") as f:
            check(f.read() == expected, "the file a dangling link names did not get the output")

        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(open(fifo, "rb").read()),
                                  daemon=True)
        reader.start()
        done = run(options, folder, "fifo")
        reader.join(60)
        check(done.returncode == 0 and stat.S_ISFIFO(os.lstat(fifo).st_mode),
              "a pipe was replaced: %r" % done.stderr[-300:])
        check(received == [expected], "the pipe did not receive the output")

        # Creating a device node needs root; the node is a private copy of
        # /dev/null, so a regression cannot harm the machine's own.
        null = os.path.join(folder, "null")
        try:
            os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        except PermissionError:
            print("not root: the device case is skipped")
        else:
            done = run(options, folder, "null")
            check(done.returncode == 0 and stat.S_ISCHR(os.lstat(null).st_mode),
                  "a device was replaced by a plain file")

        done = run(options, folder, "target.json", limit_file_size=True)
        with open(os.path.join(folder, "target.json"), "rb") as f:
            check(done.returncode == 255 and f.read() == expected,
                  "a refused write did not fail cleanly: status %d, %r" % (done.returncode,
                                                                         done.stderr[-300:]))

        leftover = set(os.listdir(folder)) - set(os.listdir(options.inputs)) - {
            "plain.json", "target.json", "link.json", "dangling.json", "created.json", "fifo",
            "null"}
        check(not leftover, "files left behind: %s" % sorted(leftover))

    for failure in failures:
        print(failure)
    print("%s: %s" % (os.path.basename(options.command[0]), "FAILED" if failures else "passed"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
