"""The resources compiled into the player, read from its file: the icons and their
sizes, the settings dialog's template, the version information and the application
manifest (DPI-aware, common controls 6, asInvoker, Windows 7 and later)."""

import re
import struct
import xml.etree.ElementTree as ElementTree

import pytest

import harness

RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 14, 16, 24

WS_POPUP, WS_CAPTION, WS_SYSMENU = 0x80000000, 0x00C00000, 0x00080000
DS_MODALFRAME, DS_SETFONT = 0x80, 0x40
CBS_DROPDOWNLIST, CBS_TYPES = 0x3, 0x3
BS_ICON, BS_TYPEMASK, BS_PUSHBUTTON = 0x40, 0xF, 0x0
# The predefined control classes of a dialog template, by their ordinals.
CONTROL_CLASSES = {0x80: "Button", 0x81: "Edit", 0x82: "Static", 0x83: "ListBox",
                   0x84: "ScrollBar", 0x85: "ComboBox"}

WINDOWS_7 = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


# ------------------------------------------------------------------ reading a PE file

def resources(path):
    """{(type, name, language): bytes} of a PE file's resource section (numeric ids only)."""
    data = path.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x10B  # PE32
    rva, _ = struct.unpack_from("<II", data, optional + 96 + 2 * 8)  # the resource directory
    table = optional + optional_size
    for i in range(sections):
        _, size, address, _, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if address <= rva < address + size:
            base, delta = raw + (rva - address), address - raw
            break
    else:
        raise AssertionError("no section holds the resource directory")

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            yield ident, target

    found = {}
    for kind, kinds in entries(0):
        for name, names in entries(kinds & 0x7FFFFFFF):
            for language, leaf in entries(names & 0x7FFFFFFF):
                at, size = struct.unpack_from("<II", data, base + leaf)
                found[(kind, name, language)] = data[at - delta:at - delta + size]
    return found


def one(found, kind, name):
    matches = [value for (k, n, _), value in found.items() if (k, n) == (kind, name)]
    assert len(matches) == 1, f"resource {kind}/{name}: {len(matches)} found"
    return matches[0]


def icon_sizes(found, name):
    group = one(found, RT_GROUP_ICON, name)
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    assert kind == 1
    sizes = []
    for i in range(count):
        width, height, _, _, _, bits, _, image = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        one(found, RT_ICON, image)  # every image of the group is there
        sizes.append((width or 256, height or 256, bits))
    return sizes


def utf16z(data, offset):
    """A zero-terminated UTF-16 text and the offset after it."""
    end = offset
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def ordinal_or_text(data, offset):
    if data[offset:offset + 2] == b"\xff\xff":
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    return utf16z(data, offset)


def dialog_template(data):
    """An extended dialog template: its fields and its controls."""
    version, signature, _, exstyle, style, count, x, y, cx, cy = struct.unpack_from(
        "<HHIIIHhhhh", data, 0)
    assert (version, signature) == (1, 0xFFFF)
    offset = 26
    menu, offset = ordinal_or_text(data, offset)
    window_class, offset = ordinal_or_text(data, offset)
    caption, offset = utf16z(data, offset)
    dialog = {"style": style, "exstyle": exstyle, "rect": (x, y, cx, cy), "menu": menu,
              "class": window_class, "caption": caption}
    if style & DS_SETFONT:
        dialog["points"] = struct.unpack_from("<H", data, offset)[0]
        dialog["font"], offset = utf16z(data, offset + 6)  # after weight, italic, charset
    controls = []
    for _ in range(count):
        offset = (offset + 3) & ~3
        _, exstyle, style, x, y, cx, cy, ident = struct.unpack_from("<IIIhhhhi", data, offset)
        cls, offset = ordinal_or_text(data, offset + 24)
        text, offset = ordinal_or_text(data, offset)
        extra = struct.unpack_from("<H", data, offset)[0]
        offset += 2 + extra
        if isinstance(cls, int):
            cls = CONTROL_CLASSES.get(cls, cls)
        else:  # a class named by text, in any letter case
            cls = next((n for n in CONTROL_CLASSES.values() if n.lower() == cls.lower()), cls)
        controls.append({"id": ident if ident != 0xFFFF else -1, "style": style,
                         "class": cls, "text": text,
                         "rect": (x, y, cx, cy)})
    dialog["controls"] = controls
    return dialog


def version_strings(data):
    """The StringFileInfo texts of a VS_VERSIONINFO block, and its fixed file version."""
    texts = {}

    def block(offset):
        length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
        key, at = utf16z(data, offset + 6)
        at = (at + 3) & ~3
        value = data[at:at + value_length * (2 if is_text else 1)]
        end, at = offset + length, (at + len(value) + 3) & ~3
        children = []
        while at < end:
            children.append(block(at))
            at = (at + struct.unpack_from("<H", data, at)[0] + 3) & ~3
        if is_text and not children:
            texts[key] = value.decode("utf-16-le").rstrip("\0")
        return key, value

    key, fixed = block(0)
    assert key == "VS_VERSION_INFO"
    signature, _, ms, ls = struct.unpack_from("<IIII", fixed, 0)
    assert signature == 0xFEEF04BD
    return texts, (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def project_version():
    text = (harness.REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(Kaleidra VERSION (\d+\.\d+\.\d+)", text).group(1)


# ------------------------------------------------------------------------------ tests

@pytest.fixture(scope="module")
def found(programs):
    return resources(harness.Programs.require(programs.player, "the player"))


@pytest.mark.parametrize("name, sizes", [
    (100, {16, 32, 48}),  # the player's own icon
    (102, {16, 32, 48}),  # picture frames
    (104, {16, 32, 48}),  # a loudspeaker with notes
    (105, {16, 32, 48}),  # a globe
])
def test_icons_with_their_sizes(found, name, sizes):
    images = icon_sizes(found, name)
    assert {w for w, h, _ in images if w == h} >= sizes
    assert all(bits == 32 for _, _, bits in images)  # with an alpha channel


def test_dialog_template(found):
    dialog = dialog_template(one(found, RT_DIALOG, 2003))
    assert dialog["rect"][2:] == (256, 226)
    assert (dialog["font"], dialog["points"]) == ("MS Shell Dlg", 8)
    required = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
    assert dialog["style"] & required == required
    assert dialog["caption"] == "Vodaza Ziver Ozuvora "
    assert (dialog["menu"], dialog["class"]) == ("", "")
    controls = {c["id"]: c for c in dialog["controls"] if c["id"] != -1}
    assert sorted(controls) == [101, 1003, 1004, 1005, 1008, 1009, 1013, 1014, 1015, 1016,
                                1017, 1018, 1019, 1020, 2006, 2007]
    for combo in (controls[1008], controls[1016]):
        assert combo["class"] == "ComboBox"
        assert combo["style"] & CBS_TYPES == CBS_DROPDOWNLIST
        assert combo["rect"][3] == 70  # the height of the dropped list
    link = controls[1014]
    assert (link["class"], link["text"], link["rect"][2:]) == ("Button", "Button1", (32, 32))
    assert link["style"] & BS_TYPEMASK == BS_PUSHBUTTON and link["style"] & BS_ICON
    icons = [c["text"] for c in dialog["controls"] if c["class"] == "Static" and c["style"] & 0x1F == 3]
    assert icons == [102, 104]


def test_version_information(found):
    texts, numbers = version_strings(one(found, RT_VERSION, 1))
    version = project_version()
    assert texts["ProductName"] == "Kaleidra"
    assert texts["ProductVersion"] == texts["FileVersion"] == version
    assert numbers == tuple(int(n) for n in version.split(".")) + (0,)


def test_manifest(found):
    manifest = ElementTree.fromstring(one(found, RT_MANIFEST, 1))

    def all_named(tag):
        return [e for e in manifest.iter() if e.tag.split("}")[-1] == tag]

    dependencies = [(e.get("name"), e.get("version"), e.get("processorArchitecture"))
                    for e in all_named("assemblyIdentity")]
    assert ("Microsoft.Windows.Common-Controls", "6.0.0.0", "x86") in dependencies
    assert [e.get("level") for e in all_named("requestedExecutionLevel")] == ["asInvoker"]
    assert [e.text for e in all_named("dpiAware")] == ["true"]
    systems = {e.get("Id").lower() for e in all_named("supportedOS")}
    assert {WINDOWS_7, WINDOWS_10} <= systems
    assert "{e2011457-1546-43c5-a5fe-008deee3d3f0}" not in systems  # Vista is not supported
