"""The table of the programs' messages (windload.files.messages) against the
C++ sources that write them and the message table of the documentation: a
message changed in one place and not the others fails here."""
import re

import pytest
from support import ROOT
from windload.files.messages import MESSAGES, find_message

# The folders whose code ends up in each program (tests excluded).
SOURCES = {"Ventrix": ("event_generator", "wind_simulator", "numeric_runtime"),
           "Quillon": ("edp_generator",)}
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ADJACENT = re.compile(r'"\s*"')
PLACEHOLDERS = re.compile(r"\b(NAME|K|PATH|REASON)\b")


def string_literals(program):
    """Every string literal of the program's C++ sources, adjacent ones joined."""
    found = []
    for folder in SOURCES[program]:
        for path in sorted((ROOT / folder).rglob("*.[ch]*")):
            if "tests" in path.relative_to(ROOT).parts or path.suffix not in (".cpp", ".h"):
                continue
            text = ADJACENT.sub("", path.read_text())
            found += LITERAL.findall(text)
    return found


def documented_messages():
    """(program, message) of every row of the documentation's message tables,
    with "... X" written out from the message before it."""
    rows = []
    for path in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]:
        for line in path.read_text().splitlines():
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 2 or cells[0] not in ("Ventrix", "Quillon", "both"):
                continue
            previous = None
            for span in re.findall(r"`([^`]+)`", cells[1]):
                if span.startswith("... ") and previous:
                    tail = span[4:].split()
                    span = " ".join(previous.split()[:-len(tail)] + tail)
                rows.append((cells[0], span))
                previous = span
    return rows


def test_every_message_is_written_verbatim_by_its_program():
    literals = {program: string_literals(program) for program in SOURCES}
    for message in MESSAGES:
        programs = SOURCES if message.program == "both" else (message.program,)
        for program in programs:
            assert any(message.text in literal for literal in literals[program]), \
                (program, message.text)


def test_the_documented_message_table_is_the_messages_table():
    documented = documented_messages()
    assert documented, "no message table found in README.md or docs/"
    errors = [m for m in MESSAGES if m.kind == "error"]
    for program, text in documented:
        # A placeholder of the table (NAME, PATH ...) stands where the program fills a field.
        line = PLACEHOLDERS.sub("x", text)
        message = find_message(line)
        assert message in errors and message.program == program, (program, text)
    for message in errors:
        assert any(find_message(PLACEHOLDERS.sub("x", text)) == message
                   for _, text in documented), f"{message.text} is not documented"


@pytest.mark.parametrize("line, members", [
    ("Failed to parse length unit: furlong!!!", ("units",)),
    ("Unknown length unit!!!", ("units",)),
    ("ERROR floor 12: force or pressure not finite, inputs out of range",
     ("height", "width", "windSpeed", "dragCoefficient")),
    ("Invalid numFloors must be greater than 0", ("stories",)),
    ("ZRB - to deal with seed and exposure condition", ()),
])
def test_a_written_line_finds_its_message(line, members):
    message = find_message(line)
    assert message is not None and message.members == members
    # A line is the whole message, not a message inside other text.
    assert find_message(f"note: {line}") is None
