"""A saver's texts as Windows shows them. The builder stores every text in the saver's
Windows code page (1252 unless the manifest names another); under Wine, whose ANSI code
page here is 1252, the player's texts then arrive as the characters the author wrote:
in the settings dialog's caption and title line, in the installer's question and in
the uninstall entry's DisplayName, read through the driver (in UTF-16) and `wine reg`."""

import subprocess

import pytest

import harness

TITLE = "Caf\u00e9 Zo\u00eb \u2013 \u00c5lesund"  # the en dash is 0x96 in code page 1252
ABOUT1 = "\u00a9 \u00c6gir \u00d8stergaard, \u20ac 5"
NAME = "CafeZoe"
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
GROUP_IMAGES, ABOUT_LINE2, ABOUT_LINE1, TITLE_LINE = 101, 1003, 1004, 1015


@pytest.fixture
def saver(media, build_saver):
    def build(out_name):
        picture = media.jpeg("one.jpg", 64, 48, "#2080C0")
        return build_saver({"name": NAME, "title": TITLE, "about1": ABOUT1, "pictures": [picture.name],
                            "defaults": {"redraw_speed": 60, "use_effects": False}}, out_name=out_name)
    return build


def test_the_settings_dialog_shows_the_title_as_written(wine, driver, saver, programs):
    process = wine.start(saver(f"{NAME}.scr"), "/c")
    dialog = driver.dialog(cls="#32770", timeout=15)
    assert dialog["title"] == TITLE
    controls = {c["id"]: c for c in dialog["controls"]}
    assert (controls[TITLE_LINE]["text"], controls[ABOUT_LINE1]["text"]) == (TITLE, ABOUT1)
    # The screenshot, kept beside the prefix cache, for a look at the drawn characters.
    artefacts = programs.cache.parent / "e2e-artefacts"
    artefacts.mkdir(parents=True, exist_ok=True)
    shot = wine.workdir / "dialog-texts.bmp"
    driver.call("screenshot", harness.windows_path(shot), "--hwnd", str(dialog["hwnd"]))
    subprocess.run(["convert", str(shot), str(artefacts / "settings-dialog-texts.png")], check=True, timeout=30)
    process.kill()


def reg_export(wine, key):
    """KEY as `wine reg export` writes it (UTF-16): {value name: text}."""
    exported = wine.workdir / "exported.reg"
    wine.run("reg", "export", key, harness.windows_path(exported), "/y", check=True)
    values = {}
    for line in exported.read_bytes().decode("utf-16").splitlines():
        if line.startswith('"') and '"="' in line:
            name, value = line[1:-1].split('"="', 1)
            values[name] = value.replace('\\"', '"').replace("\\\\", "\\")
    return values


def test_the_installer_asks_with_the_title_and_the_entry_is_named_by_it(wine, driver, saver):
    installer = saver(f"{NAME}.exe")
    process = wine.start(wine.programs.driver, "preview", "--wait", "60000", "--timeout", "5000",
                         "--", harness.windows_path(installer))
    for text, press in ((f"Do you want to install {TITLE} ?", "Yes"),
                        (f"Do you want to set {TITLE} as your default screen saver ?", "No"),
                        ("Installation completed.", "OK")):
        box = driver.message_box(press=press, process=process, timeout=15)
        assert (box["caption"], box["text"]) == (f"{TITLE} install", text)
    assert process.wait(timeout=30) == 0

    key = UNINSTALL + "\\" + NAME
    code, lines = driver.status("reg-value", "--root", "HKLM", "--key", key, "--name", "DisplayName")
    assert code == 0, lines
    assert bytes.fromhex(lines[0]["hex"]) == TITLE.encode("cp1252") + b"\0"
    assert reg_export(wine, "HKLM\\" + key)["DisplayName"] == TITLE
