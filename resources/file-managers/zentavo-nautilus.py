# "Convert with Zentavo Audio Converter…" in the context menu of Nautilus
# (GNOME Files) for audio files and folders: it opens the converter with
# them listed. Loaded by python3-nautilus from
# /usr/share/nautilus-python/extensions.

import subprocess
from urllib.parse import unquote, urlparse

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GObject, Nautilus  # noqa: E402

PROGRAM = "zentavo"
LABEL = "Convert with Zentavo Audio Converter\u2026"
# Types the converter reads besides audio/*: MIDI, containers that may hold
# only audio, disc images' sheets.
OTHER_TYPES = {"video/mp4", "video/webm", "application/x-cue", "video/x-matroska"}


def is_convertible(item):
    if item.is_directory():
        return True
    mime = item.get_mime_type() or ""
    return mime.startswith("audio/") or mime in OTHER_TYPES


def local_path(item):
    uri = item.get_uri()
    parsed = urlparse(uri)
    return unquote(parsed.path) if parsed.scheme == "file" else None


class ZentavoMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, files):
        paths = [local_path(item) for item in files if is_convertible(item)]
        # Only when every selected item is something the converter takes, on
        # this machine's own disks.
        if not paths or len(paths) != len(files) or None in paths:
            return []
        item = Nautilus.MenuItem(name="Zentavo::Convert", label=LABEL, icon="zentavo")
        item.connect("activate", self.convert, paths)
        return [item]

    def convert(self, _menu, paths):
        subprocess.Popen([PROGRAM, *paths], start_new_session=True)
