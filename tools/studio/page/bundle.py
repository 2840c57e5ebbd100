#!/usr/bin/env python3
"""Makes kaleidra-studio.html: the page, its style, its scripts, the worker and the
core's module (the WebAssembly and the player template inside it), the preview (its panel,
its worker over the player's module, its audio worklet) in one file that
opens from disk or from any static web server and loads nothing else.

    bundle.py --core build/web/tools/studio/core/kaleidra-studio-core.js
              --preview build/web/saver/web/kaleidra-preview.js --out FILE

The worker's script (the core's module, zip.js, worker.js) goes into a
<script type="text/plain"> that the page turns into a blob: worker; the page's scripts
into the one <script>. Fails, writing nothing, when the result would name an outside
address (http, https, ws or protocol-relative //) or pass MAX_BYTES.
"""
import argparse
import os
import pathlib
import re
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
MAX_BYTES = 4 * 1024 * 1024
PAGE_SCRIPTS = ["manifest-text.js", "audio-rate.js", "page.js"]
WORKER_SCRIPTS = ["zip.js", "worker.js"]
# The preview (tools/studio/preview): its panel after the page's scripts, its worker (the
# preview module, then preview-worker.js) and its audio worklet as texts of their own.
PREVIEW = HERE.parent / "preview"
PREVIEW_SCRIPTS = ["preview-player.js", "preview-panel.js", "studio-preview.js"]
# An address of anything outside the file: the page must name none.
OUTSIDE_ADDRESS = re.compile(r"""(?:https?|wss?|ftp)://|["'(=]\s*//[A-Za-z0-9]""", re.I)


def inline_script(text):
    """Script text that the HTML parser cannot end early: "</script" and "<!--" written
    with a backslash, which JavaScript reads as the same characters in strings, regular
    expressions and comments alike."""
    return text.replace("</script", "<\\/script").replace("<!--", "<\\!--")


def bundle(core_text, preview_text):
    page = (HERE / "index.html").read_text(encoding="utf-8")
    style = (HERE / "studio.css").read_text(encoding="utf-8")
    worker = "\n".join([core_text] + [(HERE / name).read_text(encoding="utf-8") for name in WORKER_SCRIPTS])
    scripts = "\n".join([(HERE / name).read_text(encoding="utf-8") for name in PAGE_SCRIPTS] +
                        [(PREVIEW / name).read_text(encoding="utf-8") for name in PREVIEW_SCRIPTS])
    preview_worker = preview_text + "\n" + (PREVIEW / "preview-worker.js").read_text(encoding="utf-8")
    preview_worklet = (PREVIEW / "preview-audio.js").read_text(encoding="utf-8")
    preview_style = (PREVIEW / "preview.css").read_text(encoding="utf-8")
    for marker, text in (("/* inline: studio.css */", style), ("/* inline: preview.css */", preview_style),
                         ("/* inline: worker */", inline_script(worker)),
                         ("/* inline: preview worker */", inline_script(preview_worker)),
                         ("/* inline: preview worklet */", inline_script(preview_worklet)),
                         ("/* inline: page */", inline_script(scripts))):
        if page.count(marker) != 1:
            raise SystemExit(f"bundle.py: index.html must hold {marker} once")
        page = page.replace(marker, text)
    return page


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--core", required=True, help="the core's module (one .js file with the wasm inside)")
    parser.add_argument("--preview", required=True, help="the preview's module (one .js file with the wasm inside)")
    parser.add_argument("--out", required=True, help="the single HTML file to write")
    args = parser.parse_args()

    core = pathlib.Path(args.core)
    if not core.is_file():
        print(f"bundle.py: {core}: no such file (make web builds it)", file=sys.stderr)
        return 1
    preview = pathlib.Path(args.preview)
    if not preview.is_file():
        print(f"bundle.py: {preview}: no such file (make web builds it)", file=sys.stderr)
        return 1
    html = bundle(core.read_text(encoding="utf-8"), preview.read_text(encoding="utf-8"))
    found = OUTSIDE_ADDRESS.search(html)
    if found:
        line = html.count("\n", 0, found.start()) + 1
        around = html[max(0, found.start() - 40):found.end() + 40].replace("\n", " ")
        print(f"bundle.py: line {line} names an outside address ({around!r}); the page must load nothing",
              file=sys.stderr)
        return 1
    data = html.encode("utf-8")
    if len(data) > MAX_BYTES:
        print(f"bundle.py: {len(data)} bytes, over the {MAX_BYTES} the studio may take", file=sys.stderr)
        return 1
    out = pathlib.Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    # All or nothing: a temporary file beside the output, renamed over it.
    with tempfile.NamedTemporaryFile("wb", dir=out.parent, delete=False, prefix=".studio-") as temporary:
        temporary.write(data)
    os.replace(temporary.name, out)
    os.chmod(out, 0o644)
    print(f"studio: {out} ({len(data)} bytes: core {core.stat().st_size}, page and worker {len(data) - core.stat().st_size})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
