#!/usr/bin/env python3
"""Makes the release history that the packages carry from CHANGELOG.md, at
build time, so that it always says what the changelog says.

  changelog.py metainfo CHANGELOG VERSION TEMPLATE OUTPUT
      writes TEMPLATE to OUTPUT with @KIRLAT_RELEASES@ replaced by one AppStream
      <release> per version, newest first, and @PROJECT_VERSION@ by VERSION;
  changelog.py debian CHANGELOG VERSION PACKAGE MAINTAINER OUTPUT
      writes the history in Debian's changelog format (deb-changelog(5)).

The versions are the changelog's "## X.Y.Z - YYYY-MM-DD" sections from VERSION
down. When VERSION has no section yet, the "## Unreleased" section stands for
it: a development release in AppStream, UNRELEASED for Debian, dated with
SOURCE_DATE_EPOCH or today.
"""
import datetime
import os
import re
import sys
import textwrap
from xml.sax.saxutils import escape

VERSION_HEADING = re.compile(r"^## (\d+\.\d+\.\d+) - (\d{4}-\d{2}-\d{2})\s*$")


def plain(markdown):
    """The text of a line of Markdown without its marks."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", markdown)  # links keep their text
    text = text.replace("**", "").replace("`", "")
    return " ".join(text.split())


def parse(path):
    """[(version or None for Unreleased, date or None, [(section, [item])])]"""
    releases = []
    item = None
    paragraph = False  # the last line was part of a paragraph, not of a list
    with open(path, encoding="utf-8") as changelog:
        for line in changelog:
            line = line.rstrip("\n")
            continues = paragraph
            paragraph = False
            match = VERSION_HEADING.match(line)
            if match:
                releases.append((match[1], match[2], []))
                item = None
            elif line.strip() == "## Unreleased":
                releases.append((None, None, []))
                item = None
            elif line.startswith("## "):
                sys.exit(f"changelog.py: {path}: a heading that is not '## X.Y.Z - YYYY-MM-DD' "
                         f"nor '## Unreleased': {line!r}")
            elif not releases:
                continue  # the preamble
            elif line.startswith("### "):
                releases[-1][2].append((plain(line[4:]), []))
                item = None
            elif line.startswith("- "):
                if not releases[-1][2]:
                    releases[-1][2].append(("", []))
                releases[-1][2][-1][1].append(line[2:])
                item = releases[-1][2][-1][1]
            elif (line.startswith("  ") or (continues and line.strip())) and item is not None:
                paragraph = continues
                item[-1] += " " + line.strip()
            elif line.strip():
                # A paragraph of its own ("The first release."), kept as an item.
                if not releases[-1][2]:
                    releases[-1][2].append(("", []))
                releases[-1][2][-1][1].append(line)
                item = releases[-1][2][-1][1]
                paragraph = True
            else:
                item = None
    return releases


def build_date():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        return datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).date()
    return datetime.date.today()


def history(path, version):
    """The releases from `version` down: [(version, date, released, sections)]."""
    releases = parse(path)
    versions = [release[0] for release in releases]
    if version in versions:
        start = versions.index(version)
        chosen = [(v, d, True, s) for v, d, s in releases[start:]]
    elif None in versions:
        start = versions.index(None)
        chosen = [(version, build_date().isoformat(), False, releases[start][2])]
        chosen += [(v, d, True, s) for v, d, s in releases[start + 1:] if v is not None]
    else:
        sys.exit(f"changelog.py: {path} has no section for version {version} "
                 "and no '## Unreleased' one")
    for v, _, _, sections in chosen:
        if not any(items for _, items in sections):
            sys.exit(f"changelog.py: {path}: the section of {v} says nothing")
    return chosen


def metainfo(path, version, template, output):
    lines = []
    releases = list(history(path, version))
    for n, (v, date, released, sections) in enumerate(releases):
        kind = "" if released else ' type="development"'
        lines.append(f'    <release version="{v}" date="{date}"{kind}>')
        lines.append("      <description>")
        for title, items in sections:
            if title:
                lines.append(f"        <p>{escape(title)}:</p>")
            lines.append("        <ul>")
            lines += [f"          <li>{escape(plain(item))}</li>" for item in items]
            lines.append("        </ul>")
        lines.append("      </description>")
        lines.append("    </release>")
    with open(template, encoding="utf-8") as source:
        text = source.read()
    if "@KIRLAT_RELEASES@" not in text:
        sys.exit(f"changelog.py: {template} has no @KIRLAT_RELEASES@")
    text = text.replace("@KIRLAT_RELEASES@", "\n".join(lines).strip())
    text = text.replace("@PROJECT_VERSION@", version)
    write(output, text)


def debian(path, version, package, maintainer, output):
    entries = []
    wrap = textwrap.TextWrapper(width=78, break_long_words=False, break_on_hyphens=False)
    releases = list(history(path, version))
    for n, (v, date, released, sections) in enumerate(releases):
        body = []
        for title, items in sections:
            indent = "    " if title else "  "
            if title:
                body.append(f"  * {title}:")
            for item in items:
                wrap.initial_indent = indent + ("- " if title else "* ")
                wrap.subsequent_indent = indent + "  "
                body += wrap.wrap(plain(item))
        # Noon plus a minute for each release below it, so that releases of one
        # day still follow each other: Debian wants each entry newer than the
        # one below it.
        day = datetime.datetime.combine(datetime.date.fromisoformat(date), datetime.time(12),
                                        datetime.timezone.utc)
        day += datetime.timedelta(minutes=len(releases) - 1 - n)
        stamp = day.strftime("%a, %d %b %Y %H:%M:%S +0000")
        distribution = "unstable" if released else "UNRELEASED"
        entries.append(f"{package} ({v}) {distribution}; urgency=medium\n\n" + "\n".join(body) +
                       f"\n\n -- {maintainer}  {stamp}\n")
    write(output, "\n".join(entries))


def write(output, text):
    with open(output, "w", encoding="utf-8") as new:
        new.write(text)


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "metainfo":
        metainfo(*sys.argv[2:])
    elif len(sys.argv) == 7 and sys.argv[1] == "debian":
        debian(*sys.argv[2:])
    else:
        sys.exit(__doc__)
