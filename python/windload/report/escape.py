"""Text from users' files made safe to show: in Markdown, and as figure labels.

An id, a file name, a unit or a program's message may hold anything: a
newline and "# Heading", "<img onerror=...>", a backtick, "$x$". In a
Markdown file it is shown as the characters it holds, never read as markup;
in a figure it is drawn as plain text (see PLAIN_TEXT).
"""
import re

# Characters that start markup somewhere in Markdown (CommonMark and the
# common extensions: tables, strikethrough, math); a backslash makes each
# literal wherever it stands. ("!" starts an image only before "[", which is
# escaped.)
MARKUP = re.compile(r"([\\`*_\[\]<>&|~#$])")
# At the start of a line these begin a list, a heading underline or a block.
LINE_START = re.compile(r"^([-+=])|^(\d+)([.)])")
CONTROL = re.compile(r"[\x00-\x1f\x7f]+")

# Keywords of a matplotlib text that draw it as the characters it holds:
# no "$...$" mathtext, so a stray dollar sign cannot end the drawing. (Only
# for such labels: the axes' own tick labels are mathtext.)
PLAIN_TEXT = {"parse_math": False}


def one_line(text):
    """`text` on one line, control characters as spaces, lone surrogates
    (from file names that are not UTF-8) as their escapes."""
    text = str(text).encode("utf-8", "backslashreplace").decode("utf-8")
    return CONTROL.sub(" ", text)


def markdown_text(text):
    """`text` as Markdown that shows exactly these characters on one line."""
    escaped = MARKUP.sub(r"\\\1", one_line(text))
    return LINE_START.sub(lambda m: f"\\{m[1]}" if m[1] else f"{m[2]}\\{m[3]}", escaped)


def code_span(text):
    """`text` as a Markdown code span: fenced by one backtick more than its
    longest run of them, padded when it starts or ends with a backtick or a
    space (the padding is what Markdown strips)."""
    text = one_line(text)
    fence = "`" * (max(map(len, re.findall("`+", text)), default=0) + 1)
    pad = " " if text[:1] in ("`", " ") or text[-1:] in ("`", " ") else ""
    return f"{fence}{pad}{text}{pad}{fence}"
