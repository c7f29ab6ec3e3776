"""The record of every run on an output folder: DIR/journal/TAG.json.

Each file holds the latest run of its tag (local, shard-I-of-N) and, under
"earlier", the runs of that tag before it, so batch.json can list every run
and the summary's wall time can cover them all. A run's "seconds" count from
the command's start to its last output file.
"""
import datetime
import json
import pathlib
from typing import Dict, List, Tuple

from windload.batch.state.files import replace_text


def run_file(out: pathlib.Path, tag: str) -> pathlib.Path:
    return out / "journal" / f"{tag}.json"


def json_text(doc) -> str:
    return json.dumps(doc, indent=2) + "\n"


def is_run(doc) -> bool:
    inventory = doc.get("inventory") if isinstance(doc, dict) else None
    return isinstance(inventory, dict) and isinstance(inventory.get("sha256"), str) \
        and isinstance(inventory.get("path"), str) and isinstance(doc.get("started"), str)


def load_run(path: pathlib.Path) -> Dict:
    """The run a file records; ValueError when it records none."""
    try:
        doc = json.loads(path.read_bytes())
    except OSError as err:
        raise ValueError(f"cannot be read: {err.strerror}")
    if not is_run(doc):
        raise ValueError("not a record of a run")
    return doc


def start_run(out: pathlib.Path, tag: str, run: Dict) -> None:
    """Records `run` as its tag's latest, the runs before it kept as earlier."""
    path = run_file(out, tag)
    earlier: List[Dict] = []
    try:
        previous = load_run(path)
        earlier = [r for r in previous.pop("earlier", []) if is_run(r)] + [previous]
    except ValueError:
        pass
    run["earlier"] = earlier
    replace_text(path, json_text(run))


def end_run(out: pathlib.Path, tag: str, run: Dict) -> None:
    replace_text(run_file(out, tag), json_text(run))


def read_runs(out: pathlib.Path) -> Tuple[Dict[str, Dict], List[str]]:
    """The latest run of every tag, and the files of journal/ that are no run."""
    runs: Dict[str, Dict] = {}
    skipped: List[str] = []
    for path in sorted((out / "journal").glob("*.json")):
        try:
            runs[path.stem] = load_run(path)
        except ValueError as err:
            skipped.append(f"{path.relative_to(out)}: {err}")
    return runs, skipped


def every_run(latest: List[Dict]) -> List[Dict]:
    """Every run of every tag, earliest first, without the nesting."""
    runs = [r for run in latest for r in run.get("earlier", [])]
    runs += [{k: v for k, v in run.items() if k != "earlier"} for run in latest]
    return sorted(runs, key=lambda r: r["started"])


def wall_seconds(runs: List[Dict]) -> float:
    """The time during which at least one of the runs was going: shards that
    run at once count once, runs one after another add up, the pauses
    between them do not count. A run killed outright has no end and counts
    nothing."""
    spans = []
    for run in runs:
        seconds = run.get("seconds")
        if isinstance(seconds, (int, float)):
            start = datetime.datetime.fromisoformat(run["started"]).timestamp()
            spans.append((start, start + seconds))
    total, reach = 0.0, float("-inf")
    for start, end in sorted(spans):
        if end > reach:
            total += end - max(start, reach)
            reach = end
    return total
