#!/usr/bin/python3
"""Runs a program with its output path naming something other than a new
plain file, and checks the output-file contract (docs/output-files.md) for
it:

- a plain file is replaced whole (new inode), keeps its mode, owner and
  group, and is synced complete under the temporary's name
  ".NAME.partial-PID-XXXXXX" before it is renamed; a new file gets 0666 less
  the umask;
- a symbolic link stays, and the file at its end is replaced so, also one
  that does not exist yet; a device or a pipe, also behind a link, receives
  the output and stays what it was;
- a name of an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
  written through that descriptor as it is: appended to a log opened for
  appending;
- a file the process could not open for writing is refused with the
  system's reason, status -1 and the file untouched; a file with several
  links is written through;
- where the temporary cannot be made or renamed (a closed or sticky folder,
  a mounted file, a name too long, no room for old and new at once) the
  file is written in place, and left as it was where even that has no room;
- SIGTERM, SIGINT, SIGHUP and SIGQUIT during the write remove the temporary
  and end the run by that signal (one ignored by the parent stays ignored);
  one left by SIGKILL carries the run's process id; a file size limit fails
  the write with status -1 and a message instead of killing the run.

Cases needing root (device nodes, other owners, mounts in a private mount
namespace) are skipped, with a line saying so, when not run as root.

  special_outputs.py --inputs DIR --pause-shim SHIM -- PROGRAM ARGS...
      (OUTPUT in ARGS marks the output path)
"""

import argparse
import hashlib
import json
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

UMASK = 0o027
EARLIER = b"an earlier output file\n"
NOBODY = (65534, 65534)
OTHER_USER = (65533, 65533)
PAGE = 4096

failures = []
cases = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def case(needs_root=False):
    def register(function):
        cases.append((function, needs_root))
        return function
    return register


class Program:
    def __init__(self, options):
        self.arguments = options.command
        self.shim = os.path.abspath(options.pause_shim)
        self.name = os.path.basename(options.command[0])
        self.inputs = options.inputs
        self.expected = b""
        self.stdout = b""

    def command(self, output):
        return [output if a == "OUTPUT" else a for a in self.arguments]

    def run_from(self, folder):
        """Runs a copy of the program kept in folder from now on: cases run
        as another user must execute it, and the checkout it was built in
        may lie in a folder only its owner can enter."""
        copy = os.path.join(folder, self.name)
        shutil.copy2(self.arguments[0], copy)
        os.chmod(copy, 0o755)
        self.arguments = [copy] + self.arguments[1:]


class Result:
    def __init__(self, status, stdout, stderr):
        self.status, self.stdout, self.stderr = status, stdout, stderr

    def __repr__(self):
        return "status %d, stderr %r" % (self.status, self.stderr[-300:])


def start(program, folder, output, user=None, file_size=None, ignored=(), pause_mark=None,
          stdout=subprocess.PIPE, pass_fds=(), wrapper=()):
    def prepare():
        os.umask(UMASK)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for number in ignored:
            signal.signal(number, signal.SIG_IGN)
        if file_size is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
        if user is not None:
            os.setgroups([])
            os.setgid(user[1])
            os.setuid(user[0])
    env = dict(os.environ)
    if pause_mark is not None:
        env.update(LD_PRELOAD=program.shim, WINDLOAD_PAUSE_MARK=pause_mark)
    return subprocess.Popen(list(wrapper) + program.command(output), cwd=folder, env=env,
                            stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                            pass_fds=pass_fds, preexec_fn=prepare)


def run(program, folder, output, **options):
    process = start(program, folder, output, **options)
    stdout, stderr = process.communicate(timeout=120)
    return Result(process.returncode, stdout, stderr)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def is_root():
    return os.geteuid() == 0


def unprivileged(*paths):
    """The user a refusal is seen by: nobody when run as root (root may write
    anything), given the paths; else the user running the test."""
    if not is_root():
        return None
    for path in paths:
        os.chown(path, *NOBODY)
    return NOBODY


def partials(folder):
    found = []
    for root, dirs, files in os.walk(folder):
        found += [os.path.join(root, n) for n in files if ".partial-" in n]
    return found


def cannot_write(program, path, reason):
    kind = "EVENT" if program.name == "Ventrix" else "EDP"
    return ("FATAL ERROR - cannot write %s file %s: %s\n" % (kind, path, reason)).encode()


# The contract on a plain file.

@case()
def new_file_gets_creation_mode(program, folder):
    done = run(program, folder, "new.json")
    path = os.path.join(folder, "new.json")
    check(done.status == 0 and read(path) == program.expected, "new file: %r" % done)
    check(stat.S_IMODE(os.stat(path).st_mode) == 0o666 & ~UMASK, "a new file got mode %o"
          % stat.S_IMODE(os.stat(path).st_mode))


@case()
def replaced_file_keeps_its_mode(program, folder):
    path = os.path.join(folder, "kept.json")
    write(path, EARLIER, 0o600)
    before = os.stat(path)
    done = run(program, folder, "kept.json")
    after = os.stat(path)
    check(done.status == 0 and read(path) == program.expected, "replaced file: %r" % done)
    check(stat.S_IMODE(after.st_mode) == 0o600, "a 0600 file became %o" % stat.S_IMODE(after.st_mode))
    check(after.st_ino != before.st_ino, "a plain file was written in place, not replaced whole")


def wait_for(path, process):
    deadline = time.monotonic() + 60
    while not os.path.exists(path):
        if process.poll() is not None or time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def paused_run(program, folder, **options):
    """Starts a run onto kept.json (0600, earlier bytes) that holds still in
    the fsync of its temporary; returns the process, the pause mark and the
    path of the temporary being synced."""
    path = os.path.join(folder, "kept.json")
    write(path, EARLIER, 0o600)
    mark = os.path.join(folder, "..", os.path.basename(folder) + ".mark")
    process = start(program, folder, "kept.json", pause_mark=mark, **options)
    if not wait_for(mark, process):
        process.kill()
        process.communicate()
        check(False, "the run never synced its temporary")
        return process, mark, None
    return process, mark, read(mark).decode().rstrip("\n")


def temporary_pattern(pid):
    return re.compile(r"^\.kept\.json\.partial-%d-[A-Za-z0-9]{6}$" % pid)


@case()
def temporary_is_named_and_synced_whole_before_the_rename(program, folder):
    process, mark, temporary = paused_run(program, folder)
    if temporary is None:
        return
    check(os.path.dirname(temporary) == os.path.realpath(folder)
          and temporary_pattern(process.pid).match(os.path.basename(temporary)),
          "the temporary is %r" % temporary)
    check(read(temporary) == program.expected, "the temporary was synced before it was complete")
    check(stat.S_IMODE(os.stat(temporary).st_mode) == 0o600,
          "the temporary did not have the earlier mode when synced")
    check(read(os.path.join(folder, "kept.json")) == EARLIER, "the file changed before the rename")
    os.unlink(mark)
    stdout, stderr = process.communicate(timeout=120)
    check(process.returncode == 0 and read(os.path.join(folder, "kept.json")) == program.expected,
          "the run did not finish after its sync: %r" % stderr[-300:])


def signal_case(number):
    def ends_by_signal_without_temporary(program, folder):
        process, mark, temporary = paused_run(program, folder)
        if temporary is None:
            return
        process.send_signal(number)
        process.communicate(timeout=120)
        os.unlink(mark)
        check(process.returncode == -number, "%s ended the run with %d"
              % (signal.Signals(number).name, process.returncode))
        check(not os.path.exists(temporary), "%s left the temporary" % signal.Signals(number).name)
        check(read(os.path.join(folder, "kept.json")) == EARLIER,
              "%s changed the earlier file" % signal.Signals(number).name)
    ends_by_signal_without_temporary.__name__ = "%s_removes_the_temporary" % (
        signal.Signals(number).name)
    case()(ends_by_signal_without_temporary)


for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
    signal_case(number)


@case()
def signal_ignored_by_the_parent_stays_ignored(program, folder):
    process, mark, temporary = paused_run(program, folder, ignored=(signal.SIGHUP,))
    if temporary is None:
        return
    process.send_signal(signal.SIGHUP)
    time.sleep(0.1)
    os.unlink(mark)
    process.communicate(timeout=120)
    check(process.returncode == 0 and read(os.path.join(folder, "kept.json")) == program.expected,
          "an ignored SIGHUP ended the run: status %d" % process.returncode)


@case()
def temporary_left_by_sigkill_names_its_process(program, folder):
    process, mark, temporary = paused_run(program, folder)
    if temporary is None:
        return
    process.kill()
    process.communicate(timeout=120)
    os.unlink(mark)
    left = [os.path.basename(p) for p in partials(folder)]
    check(len(left) == 1 and temporary_pattern(process.pid).match(left[0]),
          "SIGKILL left %r (process %d)" % (left, process.pid))
    for path in partials(folder):
        os.unlink(path)


@case()
def file_size_limit_fails_the_write(program, folder):
    path = os.path.join(folder, "kept.json")
    write(path, EARLIER)
    done = run(program, folder, "kept.json", file_size=64)
    check(done.status == 255 and done.stderr.endswith(
        cannot_write(program, "kept.json", "File too large")), "file size limit: %r" % done)
    check(read(path) == EARLIER, "a refused write changed the earlier file")


# Links, devices and pipes.

@case()
def link_stays_and_its_file_is_replaced(program, folder):
    write(os.path.join(folder, "target.json"), EARLIER)
    os.symlink("target.json", os.path.join(folder, "link.json"))
    done = run(program, folder, "link.json")
    check(done.status == 0 and os.path.islink(os.path.join(folder, "link.json")),
          "a symbolic link was replaced: %r" % done)
    check(read(os.path.join(folder, "target.json")) == program.expected,
          "the file a link names did not get the output")


@case()
def link_to_no_file_yet_creates_it_whole(program, folder):
    # The link is relative to the folder that holds it, not to the run's.
    os.mkdir(os.path.join(folder, "sub"))
    os.symlink("../created.json", os.path.join(folder, "sub", "dangling.json"))
    done = run(program, folder, "sub/dangling.json", file_size=64)
    check(done.status == 255 and not os.path.exists(os.path.join(folder, "created.json")),
          "a refused write through a link to no file left a file behind: %r" % done)
    done = run(program, folder, "sub/dangling.json")
    created = os.path.join(folder, "created.json")
    check(done.status == 0 and os.path.islink(os.path.join(folder, "sub", "dangling.json")),
          "a link to no file yet was replaced: %r" % done)
    check(os.path.exists(created) and read(created) == program.expected
          and stat.S_IMODE(os.stat(created).st_mode) == 0o666 & ~UMASK,
          "the file a dangling link names did not get the output whole")


def pipe_receives(program, folder, output, fifo):
    received = []
    reader = threading.Thread(target=lambda: received.append(read(fifo)), daemon=True)
    reader.start()
    done = run(program, folder, output)
    reader.join(60)
    check(done.status == 0 and stat.S_ISFIFO(os.lstat(fifo).st_mode),
          "a pipe named %s was replaced: %r" % (output, done))
    check(received == [program.expected], "the pipe named %s did not receive the output" % output)


@case()
def pipe_and_link_to_a_pipe_receive_the_output(program, folder):
    fifo = os.path.join(folder, "fifo")
    os.mkfifo(fifo)
    pipe_receives(program, folder, "fifo", fifo)
    os.symlink("fifo", os.path.join(folder, "fifo_link"))
    pipe_receives(program, folder, "fifo_link", fifo)


@case(needs_root=True)
def device_and_link_to_a_device_stay_devices(program, folder):
    # A private copy of /dev/null, so a regression cannot harm the machine's.
    null = os.path.join(folder, "null")
    os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    os.symlink("null", os.path.join(folder, "null_link"))
    for output in ("null", "null_link"):
        done = run(program, folder, output)
        check(done.status == 0 and stat.S_ISCHR(os.lstat(null).st_mode),
              "a device named %s was replaced by a plain file: %r" % (output, done))


# Names of open descriptors.

@case()
def descriptor_names_append_to_what_they_name(program, folder):
    log = os.path.join(folder, "log.txt")
    os.symlink("/dev/stdout", os.path.join(folder, "stdout_link"))
    for output in ("/dev/stdout", "stdout_link"):
        write(log, b"log\n")
        with open(log, "ab") as stdout:
            done = run(program, folder, output, stdout=stdout)
        # Quillon's warnings on standard output come first.
        check(done.status == 0 and read(log) == b"log\n" + program.stdout + program.expected,
              "%s did not append to the log it names: %r" % (output, done))
    for name in ("/dev/fd/%d", "/proc/self/fd/%d"):
        write(log, b"log\n")
        fd = os.open(log, os.O_WRONLY | os.O_APPEND)
        try:
            done = run(program, folder, name % fd, pass_fds=(fd,))
        finally:
            os.close(fd)
        check(done.status == 0 and read(log) == b"log\n" + program.expected,
              "%s did not append to the log it names: %r" % (name, done))
    done = run(program, folder, "/dev/fd/63")
    check(done.status == 255 and done.stderr.endswith(
        cannot_write(program, "/dev/fd/63", "Bad file descriptor")),
        "a closed descriptor: %r" % done)


# Files a rename would treat otherwise than a plain write.

@case()
def read_only_file_is_refused(program, folder):
    path = os.path.join(folder, "locked.json")
    write(path, EARLIER, 0o444)
    user = unprivileged(folder, path)
    done = run(program, folder, "locked.json", user=user)
    check(done.status == 255 and done.stderr.endswith(
        cannot_write(program, "locked.json", "Permission denied")), "a 0444 file: %r" % done)
    check(read(path) == EARLIER and stat.S_IMODE(os.stat(path).st_mode) == 0o444,
          "a refused 0444 file was changed")


@case(needs_root=True)
def file_of_another_owner_keeps_owner_and_group(program, folder):
    path = os.path.join(folder, "theirs.json")
    write(path, EARLIER, 0o640)
    os.chown(path, *NOBODY)
    done = run(program, folder, "theirs.json")
    info = os.stat(path)
    check(done.status == 0 and read(path) == program.expected, "another's file: %r" % done)
    check((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)) == NOBODY + (0o640,),
          "another's file became %d:%d %o" % (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)))


@case()
def hard_linked_file_is_written_through(program, folder):
    first, second = os.path.join(folder, "first.json"), os.path.join(folder, "second.json")
    write(first, EARLIER)
    os.link(first, second)
    done = run(program, folder, "first.json")
    check(done.status == 0 and read(first) == program.expected and read(second) == program.expected
          and os.stat(first).st_ino == os.stat(second).st_ino,
          "a hard-linked file was split: %r" % done)


def written_in_place(program, folder, output, user=None, earlier=EARLIER):
    path = os.path.join(folder, output)
    before = os.stat(path) if os.path.exists(path) else None
    done = run(program, folder, output, user=user)
    check(done.status == 0 and read(path) == program.expected,
          "%s was not written in place: %r" % (output[-60:], done))
    if before is not None:
        after = os.stat(path)
        check((after.st_ino, after.st_uid, after.st_gid) == (before.st_ino, before.st_uid,
              before.st_gid), "%s was replaced, not written in place" % output[-60:])


@case()
def file_in_a_closed_folder_is_written_in_place(program, folder):
    closed = os.path.join(folder, "closed")
    os.mkdir(closed)
    write(os.path.join(closed, "out.json"), EARLIER)
    user = unprivileged(closed, os.path.join(closed, "out.json"))
    os.chmod(closed, 0o555)
    written_in_place(program, folder, "closed/out.json", user=user)
    os.chmod(closed, 0o755)


@case(needs_root=True)
def file_of_another_in_a_sticky_folder_is_written_in_place(program, folder):
    sticky = os.path.join(folder, "sticky")
    os.mkdir(sticky)
    os.chmod(sticky, 0o1777)
    path = os.path.join(sticky, "out.json")
    write(path, EARLIER, 0o666)
    os.chown(path, *NOBODY)
    written_in_place(program, folder, "sticky/out.json", user=OTHER_USER)


@case()
def names_too_long_for_a_temporary_are_written_in_place(program, folder):
    # The temporary's name is longer than the file's: past NAME_MAX, and past
    # PATH_MAX for the whole path.
    long_name = "n" * 250 + ".json"
    write(os.path.join(folder, long_name), EARLIER)
    written_in_place(program, folder, long_name)
    written_in_place(program, folder, "m" * 250 + ".json")
    deep = os.path.realpath(folder)
    while len(deep) + 201 + len("/out.json") < 4080:
        deep = os.path.join(deep, "d" * 200)
    deep = os.path.join(deep, "e" * max(1, 4080 - len(deep) - 1 - len("/out.json")))
    os.makedirs(deep)
    path = os.path.join(deep, "out.json")
    write(path, EARLIER)
    written_in_place(program, folder, path)


# Mounts, in a private mount namespace that ends with the run.

def in_private_mounts(program, folder, setup):
    """Runs the program inside `unshare -m` after the mounts are made and the
    files written; returns what it left, as seen from inside."""
    setup = dict(setup, command=program.command(setup["output"]), cwd=folder,
                 result=os.path.join(folder, "..", os.path.basename(folder) + ".result"))
    setup_path = setup["result"] + ".setup"
    with open(setup_path, "w") as f:
        json.dump(setup, f)
    done = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable,
                           os.path.abspath(__file__), "--in-private-mounts", setup_path],
                          capture_output=True, timeout=180)
    if not check(done.returncode == 0, "the private mount namespace failed: %r" % done.stderr):
        return None
    with open(setup["result"]) as f:
        return json.load(f)


def run_in_private_mounts(setup_path):
    with open(setup_path) as f:
        setup = json.load(f)
    for mount in setup["mounts"]:
        subprocess.run(mount, check=True, cwd=setup["cwd"])
    for path, size, fill in setup["files"]:
        write(os.path.join(setup["cwd"], path), fill.encode() * size)
    done = subprocess.run(setup["command"], cwd=setup["cwd"], stdin=subprocess.DEVNULL,
                          capture_output=True, preexec_fn=lambda: os.umask(UMASK))
    found = {"status": done.returncode, "stderr": done.stderr.decode(errors="replace"),
             "partials": partials(setup["cwd"]), "files": {},
             "created": os.path.exists(os.path.join(setup["cwd"], "disk", "created.json"))}
    for path in setup["report"]:
        data = read(os.path.join(setup["cwd"], path))
        found["files"][path] = {"sha256": hashlib.sha256(data).hexdigest(), "size": len(data)}
    with open(setup["result"], "w") as f:
        json.dump(found, f)


def digest(data):
    return {"sha256": hashlib.sha256(data).hexdigest(), "size": len(data)}


@case(needs_root=True)
def mounted_file_is_written_in_place(program, folder):
    # rename fails with EBUSY onto a file mounted over another, as in a
    # container's file mount; the mounted file receives the text.
    write(os.path.join(folder, "mounted.json"), EARLIER)
    write(os.path.join(folder, "source.json"), EARLIER)
    found = in_private_mounts(program, folder, {
        "mounts": [["mount", "--bind", "source.json", "mounted.json"]], "files": [],
        "output": "mounted.json", "report": ["mounted.json"]})
    if found is None:
        return
    check(found["status"] == 0 and not found["partials"]
          and found["files"]["mounted.json"] == digest(program.expected),
          "a mounted file: %r" % found)
    check(read(os.path.join(folder, "source.json")) == program.expected
          and read(os.path.join(folder, "mounted.json")) == EARLIER,
          "the text did not reach the file mounted at the path")


@case(needs_root=True)
def full_disk_writes_in_place_only_where_the_text_fits(program, folder):
    pages = -(-len(program.expected) // PAGE)
    os.mkdir(os.path.join(folder, "disk"))
    # Old and new do not fit at once, the new text alone does once the old
    # file's pages are free: written in place.
    found = in_private_mounts(program, folder, {
        "mounts": [["mount", "-t", "tmpfs", "-o", "size=%d" % ((2 * pages - 1) * PAGE), "tmpfs",
                    "disk"]],
        "files": [["disk/out.json", pages * PAGE, "x"]],
        "output": os.path.join(folder, "disk", "out.json"), "report": ["disk/out.json"]})
    if found is not None:
        check(found["status"] == 0 and not found["partials"]
              and found["files"]["disk/out.json"] == digest(program.expected),
              "a disk with room for the new text in place: %r" % found)
    # Not even that: refused with the reason, the old file kept.
    found = in_private_mounts(program, folder, {
        "mounts": [["mount", "-t", "tmpfs", "-o", "size=%d" % (pages * PAGE), "tmpfs", "disk"]],
        "files": [["disk/filler", PAGE, "f"], ["disk/out.json", 0, ""]],
        "output": "disk/out.json", "report": ["disk/out.json"]})
    if found is not None:
        check(found["status"] == 255 and not found["partials"]
              and found["stderr"].endswith(cannot_write(program, "disk/out.json",
                                                        "No space left on device").decode())
              and found["files"]["disk/out.json"] == digest(b""),
              "a disk without room for the new text: %r" % found)
    # A link to no file yet on a disk without room: no file is left behind
    # (one written in place through the link was left truncated).
    os.symlink("disk/created.json", os.path.join(folder, "dangling.json"))
    found = in_private_mounts(program, folder, {
        "mounts": [["mount", "-t", "tmpfs", "-o", "size=%d" % (pages * PAGE), "tmpfs", "disk"]],
        "files": [["disk/filler", PAGE, "f"]], "output": "dangling.json", "report": []})
    if found is not None:
        check(found["status"] == 255 and not found["partials"] and not found["created"],
              "a link to no file yet on a full disk: %r" % found)


def main():
    if sys.argv[1:2] == ["--in-private-mounts"]:
        run_in_private_mounts(sys.argv[2])
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--inputs", required=True)
    parser.add_argument("--pause-shim", required=True)
    parser.add_argument("command", nargs="+")
    program = Program(parser.parse_args())

    with tempfile.TemporaryDirectory(prefix="special-outputs-") as scratch:
        # Cases run as another user must reach their folders and the program.
        os.chmod(scratch, 0o755)
        bin_folder = os.path.join(scratch, "bin")
        os.mkdir(bin_folder)
        os.chmod(bin_folder, 0o755)
        program.run_from(bin_folder)
        inputs = os.path.join(scratch, "inputs")
        shutil.copytree(program.inputs, inputs)
        os.chmod(inputs, 0o755)
        plain = run(program, inputs, "plain.json")
        if not check(plain.status == 0, "the plain run failed: %r" % plain):
            return finish(program)
        program.expected = read(os.path.join(inputs, "plain.json"))
        program.stdout = plain.stdout
        os.unlink(os.path.join(inputs, "plain.json"))
        for function, needs_root in cases:
            if needs_root and not is_root():
                print("skipped (needs root): %s" % function.__name__)
                continue
            folder = os.path.join(scratch, function.__name__)
            shutil.copytree(inputs, folder)
            count = len(failures)
            function(program, folder)
            left = partials(folder)
            check(not left, "%s: temporaries left: %s" % (function.__name__, left))
            print("%s %s" % ("ok  " if len(failures) == count else "FAIL", function.__name__))
    finish(program)


def finish(program):
    for failure in failures:
        print(failure)
    print("%s: %s" % (program.name, "FAILED" if failures else "passed"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
