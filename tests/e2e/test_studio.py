"""The saver and the installer that Kaleidra Studio made in a browser
(tests/browser/full-saver.test.mjs, whose downloads KALEIDRA_STUDIO_DOWNLOADS names),
under Wine: the saver shows its first picture, pixel for pixel as the player's converter
decodes it, centred over the saver's background; the installer installs it unattended."""

import os
import subprocess
from pathlib import Path

import pytest

import harness
from test_install import current_saver, entry, expected_entry, install_unattended, installed
from test_pictures import (SCREEN, converted_rows, differing_pixels, expected_frame, screenshot,
                           start_saver, stop_saver, wait_for_frame)

NAME = "Studio Gallery"
TITLE = "A gallery from the studio"
BACKGROUND = "#203040"


@pytest.fixture(scope="module")
def downloads():
    folder = os.environ.get("KALEIDRA_STUDIO_DOWNLOADS")
    if not folder or not (Path(folder) / f"{NAME}.scr").is_file():
        pytest.fail(f"KALEIDRA_STUDIO_DOWNLOADS={folder}: no {NAME}.scr there "
                    "(the browser test full-saver makes it)")
    return Path(folder)


def test_the_studios_saver_shows_its_first_picture(wine, programs, downloads, tmp_path):
    saver = downloads / f"{NAME}.scr"
    builder = harness.Programs.require(programs.builder, "the kaleidra builder")
    extracted = tmp_path / "extracted"
    subprocess.run([str(builder), "inspect", str(saver), "--extract", str(extracted)], check=True,
                   capture_output=True, timeout=harness.DEFAULT_TIMEOUT)
    first = sorted((extracted / "pictures").iterdir())[0]
    picture = converted_rows(programs, first)
    width, height, _ = picture
    assert (width, height) == (320, 240)  # the PNG with alpha, converted within the fit
    left, top = (SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2
    frame = expected_frame(picture, BACKGROUND, left, top)
    # The picture's transparent corners are the background colour in the saver too.
    assert frame[top][3 * left:3 * left + 3] == frame[0][0:3]
    copy = tmp_path / saver.name
    copy.write_bytes(saver.read_bytes())
    process = start_saver(wine, copy)
    try:
        if wait_for_frame(wine, [frame], timeout=20) is None:
            rows = screenshot(wine)
            pytest.fail(f"{differing_pixels(rows, frame)} pixels differ from the first picture's frame")
    finally:
        stop_saver(wine, process)


def test_the_studios_installer_installs_unattended(wine, driver, downloads, tmp_path):
    installer = tmp_path / f"{NAME}.exe"
    installer.write_bytes((downloads / f"{NAME}.exe").read_bytes())
    install_unattended(wine, installer)
    assert installed(wine, NAME).is_file()
    assert entry(driver, NAME) == expected_entry(NAME, TITLE)
    # system.ini names the current saver by its short (8.3) name, as the name has a blank.
    current = current_saver(wine)
    assert current is not None and current.upper().startswith("C:\\WINDOWS\\STUD") and current.upper().endswith(".SCR")
