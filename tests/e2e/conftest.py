"""pytest fixtures of the Wine end-to-end tests (see README.md in this folder).

The display and the cached prefix are made only when a test first asks for Wine, so
tests that need neither (the import check) start at once.
"""

import pytest

import harness


@pytest.fixture(scope="session")
def programs():
    return harness.Programs()


@pytest.fixture(scope="session")
def display():
    screen = harness.Display()
    yield screen
    screen.close()


@pytest.fixture(scope="session")
def prefix_template(programs):
    return harness.prefix_template(programs.cache)


@pytest.fixture
def wine(tmp_path, prefix_template, display, programs):
    """The test's own Wine: prefix copy, HOME with the recording wave device, driver."""
    instance = harness.Wine(tmp_path / "wine", prefix_template, display, programs)
    yield instance
    instance.close()


@pytest.fixture
def driver(wine):
    return wine.driver


@pytest.fixture
def media(tmp_path):
    return harness.Media(tmp_path / "media")


@pytest.fixture
def build_saver(programs, tmp_path):
    """build_saver(manifest dict, out_name="Test.scr") -> path of the built saver; the
    manifest's file paths are relative to the media folder."""
    def build(manifest, out_name="Test.scr", check=True):
        return harness.build_saver(programs, tmp_path / "media", manifest, out_name, check)
    return build
