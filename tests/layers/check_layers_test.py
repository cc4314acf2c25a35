#!/usr/bin/env python3
"""The layer rules on a table of includes, so a rule that stops firing is seen."""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from check_layers import layer_faults  # noqa: E402

FOLDERS = {"app", "core", "dictation", "engine", "history", "hotkey", "overlay", "platform",
           "settings", "tray", "ui"}
GUI = {"QWidget", "QPainter"}

CASES = [
    # (file, include, a fault expected)
    ("src/core/Preferences.cpp", "core/Log.h", False),
    ("src/core/Preferences.cpp", "platform/audio/X.h", True),
    ("src/dictation/DictationController.cpp", "core/Scheduler.h", False),
    ("src/dictation/DictationController.cpp", "history/HistoryStore.h", True),
    ("src/ui/Waveform.cpp", "core/Preferences.h", False),
    ("src/ui/Waveform.cpp", "overlay/OverlayStyle.h", True),
    ("src/tray/views/TrayController.cpp", "app/WindowController.h", True),
    ("src/tray/views/TrayDropdownView.cpp", "overlay/views/PillOverlay.h", True),
    ("src/tray/views/TrayController.cpp", "settings/SettingsNavigator.h", True),
    ("src/tray/views/TrayController.cpp", "hotkey/views/DesktopTriggerPanel.h", False),
    ("src/tray/views/TrayDropdownView.cpp", "history/HistoryStore.h", False),
    ("src/app/AppDelegate.cpp", "tray/views/TrayController.h", False),
    ("src/history/HistoryStore.cpp", "QWidget", True),
    ("src/history/views/HistoryView.cpp", "QWidget", False),
    ("src/ui/Waveform.cpp", "QPainter", False),
]


class LayerRules(unittest.TestCase):
    def test_table(self):
        for path, header, faulty in CASES:
            with self.subTest(path=path, header=header):
                faults = layer_faults(pathlib.PurePosixPath(path), header, GUI, FOLDERS)
                self.assertEqual(bool(faults), faulty, faults)


if __name__ == "__main__":
    unittest.main()
