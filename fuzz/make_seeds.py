#!/usr/bin/env python3
"""Makes the fuzz targets' seed corpora (fuzz/corpus/<target>/): small files made by the
project's own builder and converter, by Debian's tools (ImageMagick, cjpeg, jpegtran,
wrjpgcom, exiftool, sox, lame, twolame, abc2midi, csvmidi) and, where no tool writes a form
(layer I frames, RMID and APE wrappers, APP12 markers, WAV and FLAC headers that
declare what no file holds), by the few lines below.

    fuzz/make_seeds.py --builder build/host/tools/kaleidra [--out fuzz/corpus]

The files are committed; run this again only to change them.
"""

import argparse
import hashlib
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path


def run(*command, cwd=None, stdout=subprocess.DEVNULL):
    subprocess.run(command, check=True, cwd=cwd, stdout=stdout, stderr=subprocess.DEVNULL)


def output_of(*command, cwd=None):
    return subprocess.run(command, check=True, cwd=cwd, capture_output=True).stdout


class Corpus:
    def __init__(self, root):
        self.root = root

    def put(self, target, name, data):
        folder = self.root / target
        folder.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)


def jpeg_seeds(work, corpus):
    ppm = work / "picture.ppm"
    run("convert", "-size", "16x12", "gradient:red-blue", "-swirl", "90", str(ppm))
    pgm = work / "picture.pgm"
    run("convert", str(ppm), "-colorspace", "Gray", str(pgm))
    variants = {
        "baseline.jpg": ["-quality", "75"],
        "progressive.jpg": ["-progressive"],
        "arithmetic.jpg": ["-arithmetic"],
        "restarts.jpg": ["-restart", "1B", "-sample", "1x1"],
        "sampled-2x1.jpg": ["-sample", "2x1", "-optimize"],
        "smooth.jpg": ["-smooth", "50", "-dct", "float"],
    }
    made = {}
    for name, options in variants.items():
        with open(work / name, "wb") as out:
            run("cjpeg", *options, str(ppm), stdout=out)
        made[name] = (work / name).read_bytes()
    with open(work / "gray.jpg", "wb") as out:
        run("cjpeg", "-grayscale", str(pgm), stdout=out)
    made["gray.jpg"] = (work / "gray.jpg").read_bytes()
    made["gray-progressive.jpg"] = output_of("jpegtran", "-progressive", str(work / "gray.jpg"))
    made["comment.jpg"] = output_of("wrjpgcom", "-comment", "A comment, skipped by the converter",
                                    str(work / "baseline.jpg"))
    run("convert", str(ppm), "-colorspace", "CMYK", "-quality", "80", str(work / "cmyk.jpg"))
    made["cmyk.jpg"] = (work / "cmyk.jpg").read_bytes()
    # An APP12 marker right after SOI, as some cameras write; the converter skips its text.
    base = made["baseline.jpg"]
    text = b"Ducky\x00 picture text"
    made["app12.jpg"] = base[:2] + b"\xff\xec" + struct.pack(">H", len(text) + 2) + text + base[2:]
    for name, data in made.items():
        corpus.put("jpeg", name, data)
    return made


def dib_seeds(work, builder, jpegs, corpus):
    for name in ("baseline.jpg", "gray.jpg"):
        source = work / name
        source.write_bytes(jpegs[name])
        bmp = work / (name + ".bmp")
        run(builder, "jpeg2bmp", str(source), str(bmp))
        corpus.put("dib", "converted-" + name.replace(".jpg", ".bmp"), bmp.read_bytes())
    picture = work / "small.ppm"
    run("convert", "-size", "7x5", "gradient:yellow-navy", str(picture))
    forms = {
        "palette8.bmp": ["-type", "Palette", "BMP3:"],
        "palette4.bmp": ["-colors", "16", "-type", "Palette", "BMP3:"],
        "mono.bmp": ["-monochrome", "BMP3:"],
        "rle8.bmp": ["-type", "Palette", "-compress", "RLE", "BMP3:"],
        "rgb565.bmp": ["-define", "bmp:subtype=RGB565", "BMP3:"],
        "alpha32.bmp": ["-alpha", "on", "-type", "TrueColorAlpha", "BMP3:"],
        "v5header.bmp": ["BMP:"],
    }
    for name, options in forms.items():
        out = work / name
        *flags, prefix = options
        run("convert", str(picture), *flags, prefix + str(out))
        corpus.put("dib", name, out.read_bytes())


def midi_seeds(work, corpus):
    abc = work / "tune.abc"
    abc.write_text(
        "X:1\nT:Two voices\nM:3/4\nL:1/8\nQ:1/4=132\nK:G\n"
        "V:1\n%%MIDI program 40\n%%MIDI control 7 100\nG2 B2 d2|g4 f2|e2 c2 A2|G6|]\n"
        "V:2\n%%MIDI program 42\nG,4 D,2|G,4 A,2|C4 D2|G,6|]\n")
    run("abc2midi", str(abc), "-o", str(work / "tune.mid"))
    tune = (work / "tune.mid").read_bytes()
    corpus.put("midi", "abc2midi-two-voices.mid", tune)
    csv = work / "events.csv"
    csv.write_text(
        "0, 0, Header, 0, 1, 96\n"
        "1, 0, Start_track\n"
        "1, 0, Title_t, \"Events of every kind\"\n"
        "1, 0, Tempo, 500000\n"
        "1, 0, Time_signature, 4, 2, 24, 8\n"
        "1, 0, Program_c, 0, 19\n"
        "1, 0, Control_c, 0, 10, 64\n"
        "1, 0, System_exclusive, 5, 126, 127, 9, 1, 247\n"
        "1, 0, Note_on_c, 0, 60, 90\n"
        "1, 48, Pitch_bend_c, 0, 9000\n"
        "1, 48, Channel_aftertouch_c, 0, 40\n"
        "1, 96, Note_off_c, 0, 60, 0\n"
        "1, 96, Poly_aftertouch_c, 0, 60, 10\n"
        "1, 120, System_exclusive_packet, 3, 1, 2, 247\n"
        "1, 144, Tempo, 400000\n"
        "1, 192, End_track\n"
        "0, 0, End_of_file\n")
    run("csvmidi", str(csv), str(work / "events.mid"))
    events = (work / "events.mid").read_bytes()
    corpus.put("midi", "csvmidi-events.mid", events)
    # The same piece wrapped as an RMID file: RIFF, form "RMID", a "data" chunk.
    data = b"data" + struct.pack("<I", len(events)) + events + (b"\x00" if len(events) & 1 else b"")
    body = b"RMID" + data
    corpus.put("midi", "events.rmi", b"RIFF" + struct.pack("<I", len(body)) + body)
    return tune


def layer1_stream(frames, seed):
    """MPEG-1 layer I frames at 32 kHz, 96 kbit/s, stereo and unprotected: a valid header
    and side information, and pseudo-random samples."""
    rng = random.Random(seed)
    out = bytearray()
    for _ in range(frames):
        bits = []

        def put(value, count):
            bits.extend((value >> (count - 1 - i)) & 1 for i in range(count))

        put(0xFFF, 12)
        put(1, 1)  # MPEG-1
        put(3, 2)  # layer I
        put(1, 1)  # no checksum
        put(3, 4)  # 96 kbit/s
        put(2, 2)  # 32 kHz
        put(0, 1)
        put(0, 1)
        put(0, 2)  # stereo
        put(0, 2)
        put(0, 4)
        allocations = [[rng.choice((0, 0, 2, 3, 5)) if sb < 20 else 0 for sb in range(32)] for _ in range(2)]
        for sb in range(32):
            for ch in range(2):
                put(allocations[ch][sb], 4)
        for sb in range(32):
            for ch in range(2):
                if allocations[ch][sb]:
                    put(rng.randrange(10, 50), 6)
        for _ in range(12):
            for sb in range(32):
                for ch in range(2):
                    if allocations[ch][sb]:
                        put(rng.getrandbits(allocations[ch][sb] + 1), allocations[ch][sb] + 1)
        length = (12 * 96000 // 32000) * 4
        bits.extend([0] * (length * 8 - len(bits)))
        out += bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    return bytes(out)


def mpeg_seeds(work, corpus):
    tone = work / "tone.wav"
    run("sox", "-q", "-n", "-b", "16", "-r", "44100", "-c", "2", str(tone), "synth", "0.06", "sine", "440", "sine", "660")
    mono8k = work / "mono8k.wav"
    run("sox", "-q", "-n", "-b", "16", "-r", "8000", "-c", "1", str(mono8k), "synth", "0.2", "square", "300")
    mono22 = work / "mono22.wav"
    run("sox", "-q", "-n", "-b", "16", "-r", "22050", "-c", "1", str(mono22), "synth", "0.1", "pluck", "220")
    stereo48 = work / "stereo48.wav"
    run("sox", "-q", "-n", "-b", "16", "-r", "48000", "-c", "2", str(stereo48), "synth", "0.05", "sine", "1000", "noise")
    streams = {
        "layer3-stereo.mp3": ["lame", "--quiet", "-b", "128", str(tone)],
        "layer3-joint-crc.mp3": ["lame", "--quiet", "-p", "-m", "j", "-b", "96", str(tone)],
        "layer3-mpeg25-mono.mp3": ["lame", "--quiet", "-b", "8", str(mono8k)],
        "layer3-mpeg2-id3.mp3": ["lame", "--quiet", "--add-id3v2", "--tt", "Seed", "-b", "32", str(mono22)],
        "layer3-vbr.mp3": ["lame", "--quiet", "-V", "6", str(tone)],
        "layer2-stereo.mp2": ["twolame", "--quiet", "-b", "192", str(stereo48)],
        "layer2-mono-crc.mp2": ["twolame", "--quiet", "-m", "m", "-p", "-b", "64", str(mono22)],
        "layer2-intensity.mp2": ["twolame", "--quiet", "-m", "j", "-b", "112", str(stereo48)],
    }
    for name, command in streams.items():
        out = work / name
        run(*command, str(out))
        corpus.put("mpegaudio", name, out.read_bytes())
    corpus.put("mpegaudio", "layer1-stereo.mp1", layer1_stream(3, 1))
    # Layer changes in the middle of a stream (same version, rate and mode): layer I
    # frames, then layer II, then layer III.
    stereo32 = work / "stereo32.wav"
    run("sox", "-q", "-n", "-b", "16", "-r", "32000", "-c", "2", str(stereo32), "synth", "0.1", "sine", "500")
    run("twolame", "--quiet", "-m", "s", "-b", "96", str(stereo32), str(work / "l2.mp2"))
    run("lame", "--quiet", "-m", "s", "-b", "96", str(stereo32), str(work / "l3.mp3"))
    corpus.put("mpegaudio", "layers-1-2-3.mp", layer1_stream(2, 2) + (work / "l2.mp2").read_bytes()[:900] +
               (work / "l3.mp3").read_bytes()[:900])
    return (work / "layer3-mpeg2-id3.mp3").read_bytes()


def wav_seeds(work, corpus, track):
    clip = work / "clip.wav"
    run("sox", "-q", "-n", "-r", "8000", "-b", "8", "-c", "1", str(clip), "synth", "0.01", "sine", "500")
    corpus.put("builder_media", "clip.wav", clip.read_bytes())
    # A LIST chunk (odd-sized, so padded) between "fmt " and "data".
    wave = clip.read_bytes()
    data_at = wave.index(b"data")
    info = b"INFO" + b"ICMT" + struct.pack("<I", 5) + b"Clip\0" + b"\0"
    listed = wave[12:data_at] + b"LIST" + struct.pack("<I", len(info) - 1) + info + wave[data_at:]
    corpus.put("builder_media", "clip-list.wav", b"RIFF" + struct.pack("<I", 4 + len(listed)) + b"WAVE" + listed)
    corpus.put("builder_media", "track-id3v2.mp3", track[:600])
    id3v1 = b"TAG" + b"Title".ljust(30, b"\0") + b"Artist".ljust(30, b"\0") + b"Album".ljust(30, b"\0") + \
        b"2026" + b"Comment".ljust(30, b"\0") + b"\x0c"
    body = b"APETAGEX" + struct.pack("<IIII", 2000, 32, 0, 0x80000000) + bytes(8)
    corpus.put("builder_media", "track-id3v1-ape.mp3", track[600:900] + body + id3v1)
    return clip.read_bytes()


def wrapping_list():
    # An INFO subchunk whose size, 0xFFFFFFF7, padded to even is -8 (libsndfile 1.2.0 went
    # round it for ever).
    info = b"INFO" + b"ICOT" + struct.pack("<I", 0xFFFFFFF7) + b"cdefgh"
    return b"LIST" + struct.pack("<I", len(info)) + info


def with_chunk_after_format(wave, chunk):
    data_at = wave.index(b"data")
    body = wave[12:data_at] + chunk + wave[data_at:]
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body


def clip_seeds(work, corpus):
    """Clips for the Linux player's clip stream: plain PCM of low and ordinary rates, the
    encodings SDL decodes, a LIST chunk that loops libsndfile."""
    forms = {
        "pcm8-100hz.wav": ["-r", "100", "-b", "8", "-c", "1"],
        "pcm16-stereo.wav": ["-r", "22050", "-b", "16", "-c", "2"],
        "ima-adpcm.wav": ["-r", "8000", "-c", "1", "-e", "ima-adpcm"],
        "float.wav": ["-r", "11025", "-c", "1", "-e", "float", "-b", "32"],
        "pcm24.wav": ["-r", "48000", "-c", "1", "-b", "24"],
    }
    for name, options in forms.items():
        path = work / name
        seconds = "2" if name.startswith("pcm8-100hz") else "0.02"
        run("sox", "-q", "-D", "-n", *options, str(path), "synth", seconds, "sine", "440")
        corpus.put("clip", name, path.read_bytes())
    corpus.put("clip", "list-loop.wav", with_chunk_after_format((work / "pcm24.wav").read_bytes(), wrapping_list()))


def preparation_seeds(work, jpegs, corpus):
    """What the builder's preparation must refuse early or read safely: a WAV whose LIST
    loops libsndfile, a FLAC declaring an hour, float samples of NaN and infinity; and for
    the converter a progressive JPEG declaring 697 megapixels."""
    pcm24 = work / "pcm24.wav"
    corpus.put("builder_media", "list-loop.wav", with_chunk_after_format(pcm24.read_bytes(), wrapping_list()))
    # The same as RF64 (its data size 0xFFFFFFFF, as RF64 writers give it), whose reader
    # in libsndfile looped on the list as well.
    looping = bytearray(with_chunk_after_format(pcm24.read_bytes(), wrapping_list()))
    looping[0:4] = b"RF64"
    data_at = looping.index(b"data")
    looping[data_at + 4:data_at + 8] = b"\xff\xff\xff\xff"
    corpus.put("builder_media", "rf64-list-loop.wav", bytes(looping))
    flac = work / "short.flac"
    run("sox", "-q", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", str(flac), "synth", "0.05", "sine", "440")
    declared = bytearray(flac.read_bytes())
    info = declared.index(b"fLaC") + 8
    packed = int.from_bytes(declared[info + 10:info + 18], "big") & ~((1 << 36) - 1)
    declared[info + 10:info + 18] = (packed | 8000 * 3600).to_bytes(8, "big")
    corpus.put("builder_media", "declares-an-hour.flac", bytes(declared))
    levels = struct.pack("<8f", 0.5, float("nan"), float("inf"), float("-inf"), 2.0, -2.0, -0.0, 0.25)
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 3, 1, 8000, 32000, 4, 32)
    body = b"WAVE" + fmt + b"data" + struct.pack("<I", len(levels)) + levels
    corpus.put("builder_media", "float-nan.wav", b"RIFF" + struct.pack("<I", len(body)) + body)
    jpeg = bytearray(jpegs["progressive.jpg"])
    sof = jpeg.index(b"\xff\xc2")
    jpeg[sof + 5:sof + 9] = struct.pack(">HH", 60205, 11582)
    corpus.put("jpeg", "declares-697-megapixels.jpg", bytes(jpeg))


def jpeg_metadata_seeds(work, jpegs, corpus):
    """Pictures whose metadata the builder takes out: a camera's segments (EXIF with GPS,
    XMP, IPTC, a comment, a colour profile) and bytes after the end; a comment between
    progressive scans; an EXIF payload whose orientation a turn sets upright."""
    camera = work / "camera.jpg"
    camera.write_bytes(jpegs["baseline.jpg"])
    run("exiftool", "-q", "-overwrite_original", "-GPSLatitude=59.4", "-GPSLatitudeRef=N", "-Make=Canon",
        "-Model=R5", "-XMP:Creator=Ann", "-IPTC:Keywords=meadow", "-Comment=home",
        "-ICC_Profile<=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", str(camera))
    corpus.put("builder_media", "jpeg-camera.jpg", camera.read_bytes() + b"appended video")
    progressive = jpegs["progressive.jpg"]
    second_scan = progressive.index(b"\xff\xda", progressive.index(b"\xff\xda") + 2)
    comment = b"\xff\xfe\x00\x06late"
    corpus.put("builder_media", "jpeg-progressive-comment.jpg",
               progressive[:second_scan] + comment + progressive[second_scan:])
    # An EXIF payload as a turned picture's APP1 holds it: width, then orientation 6.
    entries = struct.pack(">HHIHH", 0x0100, 3, 1, 64, 0) + struct.pack(">HHIHH", 0x0112, 3, 1, 6, 0)
    corpus.put("builder_media", "exif-orientation.bin",
               b"Exif\0\0MM\0\x2a" + struct.pack(">IH", 8, 2) + entries + struct.pack(">I", 0))


def package_seeds(work, builder, jpegs, tune, clip, corpus):
    media = work / "media"
    media.mkdir()
    (media / "a.jpg").write_bytes(jpegs["baseline.jpg"])
    (media / "b.jpg").write_bytes(jpegs["gray.jpg"])
    (media / "clip.wav").write_bytes(clip)
    (media / "tune.mid").write_bytes(tune)
    run("sox", "-q", "-n", "-b", "16", "-r", "16000", "-c", "1", str(work / "t.wav"), "synth", "0.1", "sine", "440")
    run("lame", "--quiet", "-b", "32", str(work / "t.wav"), str(media / "track.mp3"))
    (work / "readme.txt").write_text("Read me.\r\n")
    (work / "player.exe").write_bytes(b"MZ" + bytes(62))
    manifests = {
        "full.scr": (
            'name = "Seed"\ntitle = "Seed saver"\nabout1 = "One"\nabout2 = "Two"\nreadme = "readme.txt"\n'
            'link = "https://example.org/"\nbackground = "#102030"\npictures = ["media/*.jpg"]\n'
            'sounds = ["media/clip.wav"]\nmusic = ["media/tune.mid"]\ntracks = ["media/track.mp3"]\n'
            "[defaults]\nredraw_speed = 5\nsound_pause = 2\nresize = false\nshuffle = true\nmute = 1\n"
            "mute_music = 0\nsound_shuffle = true\nuse_effects = false\n"),
        "minimal.scr": 'name = "M"\n',
        "pictures.scr": 'name = "P"\npictures = ["media/a.jpg", "media/b.jpg"]\n',
    }
    for name, manifest in manifests.items():
        path = work / "saver.toml"
        path.write_text(manifest)
        out = work / name
        subprocess.run([builder, "build", str(path), "-o", str(out), "--player", str(work / "player.exe")],
                       check=True, stdout=subprocess.DEVNULL)
        corpus.put("package", name, out.read_bytes())


def manifest_seeds(corpus):
    seeds = {
        "texts-and-defaults.toml":
            '# A saver without media\nname = "Meadow"\ntitle = "Green Meadow"\nabout1 = \'Photographs by Ann\'\n'
            'about2 = """Summer\n2026"""\nlink = "https://example.org/"\nbackground = "#000000"\n\n'
            "[defaults]\nredraw_speed = 15\nsound_pause = 0x0F\nresize = true\nshuffle = false\nmute = false\n"
            "mute_music = false\nsound_shuffle = false\nuse_effects = true\n",
        "readme-example.toml":
            'name = "Meadow"\nreadme = "readme.txt"\npictures = ["photos/*.jpg"]\nsounds = ["clips/*.wav"]\n'
            'music = ["music/*.mid"]\ntracks = ["tracks/*.mp3"]\n',
        "inline.toml":
            'name = "Inline"\ndefaults = { mute = 1, redraw_speed = 30, use_effects = true }\n'
            "pictures = [\n  # none yet\n]\n",
        "escapes.toml":
            'name = "Esc\\u00e9 \\t \\"q\\""\ntitle = \'\'\'raw\nlines\'\'\'\nabout1 = "caf\xc3\xa9"\n',
        "wrong.toml": 'name = "A"\n[defaults]\nmute = "yes"\n[other]\nx = 1979-05-27T07:32:00Z\n',
    }
    for name, text in seeds.items():
        corpus.put("manifest", name, text.encode())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--builder", required=True, help="the kaleidra builder to make packages and BMPs with")
    parser.add_argument("--out", default=str(Path(__file__).resolve().parent / "corpus"))
    args = parser.parse_args()
    root = Path(args.out)
    for target in ("package", "dib", "midi", "mpegaudio", "jpeg", "manifest", "builder_media", "clip"):
        shutil.rmtree(root / target, ignore_errors=True)
    corpus = Corpus(root)
    builder = str(Path(args.builder).resolve())
    with tempfile.TemporaryDirectory(prefix="kaleidra-seeds-") as folder:
        work = Path(folder)
        jpegs = jpeg_seeds(work, corpus)
        dib_seeds(work, builder, jpegs, corpus)
        tune = midi_seeds(work, corpus)
        track = mpeg_seeds(work, corpus)
        clip = wav_seeds(work, corpus, track)
        clip_seeds(work, corpus)
        preparation_seeds(work, jpegs, corpus)
        jpeg_metadata_seeds(work, jpegs, corpus)
        package_seeds(work, builder, jpegs, tune, clip, corpus)
        manifest_seeds(corpus)
    total = sum(f.stat().st_size for f in root.rglob("*") if f.is_file())
    count = sum(1 for f in root.rglob("*") if f.is_file())
    print(f"{count} seeds, {total} bytes, in {root}")


if __name__ == "__main__":
    sys.exit(main())
