#!/usr/bin/python3
# Checks a Debian copyright file against the licence it was made from: it must
# parse as a machine-readable copyright file (DEP-5, with python3-debian's
# strict parser), cover every file with the MIT licence, and carry the same
# copyright holder and licence text as LICENSE.
#
#   check-copyright.py COPYRIGHT LICENSE
import re
import sys

from debian import copyright as dep5


def fail(message):
    sys.exit(f"check-copyright: {message}")


def words(text):
    return " ".join(text.split())


def main(copyright_path, license_path):
    with open(copyright_path, encoding="utf-8") as f:
        try:
            parsed = dep5.Copyright(f, strict=True)
        except (dep5.Error, ValueError) as error:
            fail(f"{copyright_path} is not a valid DEP-5 file: {error}")
    with open(license_path, encoding="utf-8") as f:
        license_text = f.read()

    files = parsed.find_files_paragraph("src/romanizer/convert.cpp")
    if files is None or files.files != ("*",):
        fail("no 'Files: *' paragraph covers the sources")
    if files.license.synopsis != "MIT":
        fail(f"the files are under '{files.license.synopsis}', not MIT")
    holder = re.search(r"Copyright \(c\) (.*)", license_text).group(1)
    if files.copyright.strip() != holder:
        fail(f"Copyright is '{files.copyright}', LICENSE says '{holder}'")

    # The licence text: in a License paragraph of its own, or after the synopsis.
    texts = [p.license.text for p in parsed.all_license_paragraphs() if p.license.synopsis == "MIT"]
    texts.append(files.license.text)
    wanted = words(license_text[license_text.index("Permission is hereby granted"):])
    if not any(words(text) == wanted for text in texts if text):
        fail("the MIT licence text differs from LICENSE")
    print(f"check-copyright: {copyright_path} is DEP-5 and carries LICENSE")


if __name__ == "__main__":
    main(*sys.argv[1:])
