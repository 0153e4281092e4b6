#!/usr/bin/env python3
"""make_page.py: finishes the page's folder once the module is linked.

make_page.py PAGE_DIR TEMPLATE NATIVE_BUILD

- poster.png: a frame of the first act, rendered by the native program
  headless (the same frames as the page's own);
- icons/icon-SIZE.png and favicon.ico: the icons the native build makes
  from the show's logo (share/icons);
- index.html: the template with the list of every file the page downloads
  (name, size in bytes and content hash) in place of @MANIFEST@, and
  @V:NAME@ replaced by NAME?v=HASH, so that a browser never mixes the files
  of two versions and may keep every file but index.html for good.
"""
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

POSTER_FRAME = 1200  # the glowing logo under a line of text
ICON_SIZES = (16, 32, 48, 128, 256)
FAVICON_SIZES = (16, 32, 48)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_poster(native, page):
    with tempfile.TemporaryDirectory() as scratch:
        run = subprocess.run(
            [os.path.join(native, "afterglow"), "--headless", "--sound", "none", "--max-frames",
             str(POSTER_FRAME), "--capture", scratch, "--capture-frames", str(POSTER_FRAME)],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
        frame = os.path.join(scratch, f"frame-{POSTER_FRAME:06d}.png")
        if run.returncode != 3 or not os.path.exists(frame):
            sys.exit(f"make_page.py: the native program made no poster (status {run.returncode}): "
                     f"{run.stderr.strip()}")
        shutil.copyfile(frame, os.path.join(page, "poster.png"))


def make_icons(native, page):
    os.makedirs(os.path.join(page, "icons"), exist_ok=True)
    made = {}
    for size in sorted(set(ICON_SIZES) | set(FAVICON_SIZES)):
        source = os.path.join(native, "share", "icons", f"{size}x{size}", "afterglow.png")
        if not os.path.exists(source):
            continue
        target = os.path.join(page, "icons", f"icon-{size}.png")
        shutil.copyfile(source, target)
        made[size] = target
    if not made:
        sys.exit(f"make_page.py: no icons in {native}/share/icons: build the native target afterglow_share")
    # favicon.ico: PNG images inside an ICO directory, as every current browser reads it
    images = [(size, open(made[size], "rb").read()) for size in FAVICON_SIZES if size in made]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, png in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        blobs += png
    with open(os.path.join(page, "favicon.ico"), "wb") as f:
        f.write(header + entries + blobs)
    return sorted(made)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_page.py PAGE_DIR TEMPLATE NATIVE_BUILD")
    page, template, native = sys.argv[1:]
    make_poster(native, page)
    icon_sizes = make_icons(native, page)

    def entry(name):
        path = os.path.join(page, name)
        return {"name": name, "size": os.path.getsize(path), "sha256": digest(path)}

    with open(os.path.join(page, "data", "files.txt"), encoding="utf-8") as f:
        data = [line.strip() for line in f if line.strip()]
    manifest = {
        "module": entry("afterglow.js"),
        "wasm": entry("afterglow.wasm"),
        "package": entry("afterglow.data"),
        "data": [entry(f"data/{name}") for name in data],
    }
    with open(template, encoding="utf-8") as f:
        html = f.read()
    html = html.replace("@MANIFEST@", json.dumps(manifest, separators=(",", ":")))
    versioned = ["page.js", "poster.png", "favicon.ico"] + [f"icons/icon-{s}.png" for s in icon_sizes]
    for name in versioned:
        html = html.replace(f"@V:{name}@", f"{name}?v={digest(os.path.join(page, name))[:12]}")
    if "@V:" in html or "@MANIFEST@" in html:
        left = html[html.index("@"):][:40]
        sys.exit(f"make_page.py: {template} still holds a placeholder: {left}")
    out = os.path.join(page, "index.html")
    with open(out + ".part", "w", encoding="utf-8") as f:
        f.write(html)
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
