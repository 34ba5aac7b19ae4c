"""Small helpers shared by the Python generators of the build."""

import os
import sys


def cpp_string(text):
    """A C++ narrow string literal holding the UTF-8 bytes of `text` exactly."""
    out = ['"']
    after_octal = False
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if 0x20 <= byte < 0x7F and ch not in '"\\?' and not (after_octal and ch in "01234567"):
            out.append(ch)
            after_octal = False
        elif ch in '"\\':
            out.append("\\" + ch)
            after_octal = False
        else:
            out.append("\\%03o" % byte)
            after_octal = True
    out.append('"')
    return "".join(out)


def cpp_bool(value):
    return "true" if value else "false"


def write_if_changed(path, content):
    """Writes only when the content differs, so an unchanged table compiles nothing."""
    try:
        with open(path, "r", encoding="utf-8") as old:
            if old.read() == content:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as out:
        out.write(content)
    os.replace(temporary, path)


class DataError(Exception):
    """A fault in the configuration data; the build stops with its text."""


def run(main):
    try:
        main(sys.argv[1:])
    except DataError as error:
        sys.stderr.write("%s: %s\n" % (os.path.basename(sys.argv[0]), error))
        sys.exit(1)
