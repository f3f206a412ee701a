"""An Xvfb display of a test's own, and its screen saved as PNG: the
screenshots of the Windows tests are for a person to look at."""
import os
import re
import struct
import subprocess
import zlib

STEP_LIMIT_S = 120
SCREEN = (800, 600)


def read_xwd(path):
    """(width, height, rows of (r, g, b)) of Xvfb's frame buffer file, which
    holds the screen in XWD form: 24-bit colour in 32-bit pixels."""
    with open(path, "rb") as file:
        data = file.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    assert bits_per_pixel == 32, f"unexpected frame buffer layout: {bits_per_pixel} bits per pixel"
    start = header_size + 12 * ncolors
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + y * bytes_per_line + 4 * width]
        if byte_order == 0:  # least significant byte first: B, G, R, unused
            rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4)])
        else:
            rows.append([(line[i + 1], line[i + 2], line[i + 3]) for i in range(0, len(line), 4)])
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                   + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Display:
    """An Xvfb server of this test alone, its frame buffer in a folder."""

    def __init__(self, folder):
        self.fb_dir = folder
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-fbdir", folder,
             "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as announced:
            self.name = ":" + announced.readline().strip()

    def windows(self):
        """(name, program, width, height, x, y) of each top-level window."""
        tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", self.name], capture_output=True,
                              text=True, timeout=STEP_LIMIT_S).stdout
        found = []
        for match in re.finditer(r'^\s+0x[0-9a-f]+ (?:"([^"]*)"|\(has no name\)): \((?:"([^"]*)")?[^)]*\)\s+'
                                 r'(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', tree, re.MULTILINE):
            name, program, w, h, x, y = match.groups()
            found.append((name or "", program or "", int(w), int(h), int(x), int(y)))
        return found

    def screen(self):
        return read_xwd(os.path.join(self.fb_dir, "Xvfb_screen0"))

    def close(self):
        self.server.terminate()
        self.server.wait(timeout=STEP_LIMIT_S)
