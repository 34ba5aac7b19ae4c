"""Windows as the window manager sees them (xdotool, wmctrl, xprop, xwininfo), and
screenshots of the whole screen (xwd, turned into PNG here)."""
import os
import struct
import subprocess
import zlib


class X:
    def __init__(self, display):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)

    def _run(self, *argv):
        return subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=30)

    def windows_of(self, pid, visible=True):
        """The top-level client windows of `pid` (by _NET_WM_PID) that the WM manages."""
        managed = set(self.client_list())
        argv = ["xdotool", "search", "--pid", str(pid)]
        if visible:
            argv.insert(2, "--onlyvisible")
        out = self._run(*argv).stdout.split()
        return [int(w) for w in out if int(w) in managed]

    def client_list(self):
        out = self._run("xprop", "-root", "_NET_CLIENT_LIST").stdout
        if "#" not in out:
            return []
        return [int(w.strip(), 16) for w in out.split("#", 1)[1].split(",") if w.strip()]

    def viewable(self, wid):
        return "IsViewable" in self._run("xwininfo", "-id", str(wid)).stdout

    def wm_state(self, wid):
        out = self._run("xprop", "-id", str(wid), "_NET_WM_STATE").stdout
        return [a.strip() for a in out.split("=", 1)[1].split(",")] if "=" in out else []

    def text_property(self, wid, name):
        """The texts of a window's text property: WM_CLASS gives [instance, class]."""
        out = self._run("xprop", "-id", str(wid), name).stdout
        if " = " not in out:
            return []
        return [part.strip().strip('"') for part in out.split(" = ", 1)[1].strip().split('", "')]

    def minimised(self, wid):
        return "_NET_WM_STATE_HIDDEN" in self.wm_state(wid)

    def active(self):
        out = self._run("xdotool", "getactivewindow").stdout.strip()
        return int(out) if out.isdigit() else None

    def title(self, wid):
        return self._run("xdotool", "getwindowname", str(wid)).stdout.strip()

    def size(self, wid):
        out = self._run("xwininfo", "-id", str(wid)).stdout
        values = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
        return int(values["Width"]), int(values["Height"])

    def resize(self, wid, width, height):
        self._run("xdotool", "windowsize", str(wid), str(width), str(height))

    def minimise(self, wid):
        self._run("xdotool", "windowminimize", str(wid))

    def close(self, wid):
        """A close request through the window manager, as the title bar button sends it."""
        self._run("wmctrl", "-i", "-c", hex(wid))

    def key(self, wid, keys):
        """Keys pressed while `wid` has the focus (the window manager sees them first)."""
        self._run("xdotool", "windowactivate", "--sync", str(wid))
        self._run("xdotool", "key", "--clearmodifiers", keys)

    def open_cover_window(self):
        """Another window to sit on top of ours (xmessage from x11-utils)."""
        return subprocess.Popen(["xmessage", "-geometry", "1200x850+0+0", "cover"], env=self.env)

    def screenshot(self, path):
        raw = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True, timeout=30).stdout
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(xwd_to_png(raw))


def xwd_to_png(data):
    """A 24-bit-deep ZPixmap XWD dump (24 or 32 bits per pixel) (what `xwd` writes for Xvfb) as PNG bytes."""
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, depth, width, height = fields[0:6]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    if bits_per_pixel not in (24, 32):
        raise ValueError(f"xwd: {bits_per_pixel} bits per pixel not handled")
    step = bits_per_pixel // 8
    offset = header_size + ncolors * 12
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        if step == 4:
            px = struct.unpack(f"{order}{width}I", line)
        else:
            px = [int.from_bytes(line[i:i + 3], "little" if order == "<" else "big") for i in range(0, len(line), 3)]
        row = bytearray(b"\0")
        for p in px:
            row += bytes(((p >> rs) & 255, (p >> gs) & 255, (p >> bs) & 255))
        rows.append(bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
