"""A real single-node Slurm cluster for the tests, started and stopped here only.

munged, slurmctld and slurmd run in the foreground as children of the test,
with their own munge key, socket and state under a temporary folder and
slurmctld and slurmd on free local ports; they are stopped by their process
ids. Everything runs as the current user (root here and in CI: the daemons
then run as root and the jobs as root, which Slurm allows).
"""
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import time
from dataclasses import dataclass, field
from typing import Dict, List

DAEMONS = ("munged", "slurmctld", "slurmd")
NODE = "windbatch-node"
CPUS = 4


def missing_programs() -> List[str]:
    return [p for p in (*DAEMONS, "mungekey", "sbatch", "scontrol", "sinfo")
            if shutil.which(p) is None and not os.access(f"/usr/sbin/{p}", os.X_OK)]


def program(name: str) -> str:
    return shutil.which(name) or f"/usr/sbin/{name}"


def free_ports(count: int) -> List[int]:
    sockets = [socket.socket() for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def slurm_conf(root: pathlib.Path, ports: List[int], user: str) -> str:
    return f"""ClusterName=windbatch
SlurmctldHost={socket.gethostname()}(127.0.0.1)
SlurmctldPort={ports[0]}
SlurmdPort={ports[1]}
SlurmUser={user}
SlurmdUser={user}
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={root}/munge/socket
StateSaveLocation={root}/state
SlurmdSpoolDir={root}/spool
SlurmctldPidFile={root}/slurmctld.pid
SlurmdPidFile={root}/slurmd.pid
SlurmctldLogFile={root}/log/slurmctld.log
SlurmdLogFile={root}/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
MinJobAge=600
NodeName={NODE} NodeHostname={socket.gethostname()} NodeAddr=127.0.0.1 CPUs={CPUS} State=UNKNOWN
PartitionName=batch Nodes={NODE} Default=YES MaxTime=INFINITE State=UP
"""


@dataclass
class Cluster:
    root: pathlib.Path
    env: Dict[str, str]
    processes: List[subprocess.Popen] = field(default_factory=list)

    def start(self, name: str, *arguments: str) -> None:
        log = open(self.root / "log" / f"{name}.out", "wb")
        self.processes.append(subprocess.Popen([program(name), *arguments], env=self.env,
                                               stdout=log, stderr=subprocess.STDOUT,
                                               stdin=subprocess.DEVNULL))
        log.close()

    def stop(self) -> None:
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes.clear()

    def logs(self) -> str:
        return "\n".join(f"== {p.name}\n{p.read_text(errors='replace')[-3000:]}"
                         for p in sorted((self.root / "log").glob("*")))


def wait_until(check, seconds: float, what: str, cluster: Cluster) -> None:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return
        dead = [p.args[0] for p in cluster.processes if p.poll() is not None]
        if dead:
            break
        time.sleep(0.2)
    raise RuntimeError(f"Slurm test cluster: {what} did not happen\n{cluster.logs()}")


def start_cluster(root: pathlib.Path) -> Cluster:
    """Starts munged, slurmctld and slurmd under `root`; the caller stops them."""
    for sub in ("munge", "state", "spool", "log"):
        (root / sub).mkdir(parents=True, exist_ok=True)
    # munged refuses a key or socket folder that others can write or read.
    os.chmod(root / "munge", 0o700)
    subprocess.run([program("mungekey"), "--create", "--keyfile", str(root / "munge" / "key")],
                   check=True, capture_output=True)
    user = subprocess.run(["id", "-un"], capture_output=True, text=True, check=True).stdout.strip()
    conf = root / "slurm.conf"
    conf.write_text(slurm_conf(root, free_ports(2), user))
    env = dict(os.environ, SLURM_CONF=str(conf))
    cluster = Cluster(root, env)
    try:
        cluster.start("munged", "--foreground", "--force", f"--key-file={root}/munge/key",
                      f"--socket={root}/munge/socket", f"--pid-file={root}/munge/pid",
                      f"--seed-file={root}/munge/seed", f"--log-file={root}/log/munged.log")
        wait_until(lambda: (root / "munge" / "socket").exists(), 20, "munged start", cluster)
        cluster.start("slurmctld", "-D", "-i", "-f", str(conf))
        cluster.start("slurmd", "-D", "-N", NODE, "-f", str(conf))
        wait_until(lambda: node_idle(env), 60, "the node becoming idle", cluster)
    except BaseException:
        cluster.stop()
        raise
    return cluster


def node_idle(env: Dict[str, str]) -> bool:
    done = subprocess.run([program("sinfo"), "-h", "-N", "-o", "%t"], env=env,
                          capture_output=True, text=True)
    return done.returncode == 0 and done.stdout.strip() == "idle"
