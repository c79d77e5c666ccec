#!/usr/bin/env python3
"""scripts/check-layers against trees made to keep or break its rules: each
tree is written to a temporary folder, checked with the project's tables,
and the faults it reports compared with the ones the tree was made to have.
scripts/test runs it."""

import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).resolve().parent.parent.parent / "scripts" / "check-layers"

# A tree of the program and the handheld whose every include is allowed.
ALLOWED = {
    "app/winmain.cpp": ["ui/equaliser_dialog.h", "ui/resources/resource.h", "power/power_watcher.h",
                        "settings/settings.h", "codec/codec_bus.h", "app/app_state.h"],
    "ui/equaliser_dialog.cpp": ["ui/equaliser_dialog.h", "equaliser/equaliser.h",
                                "ui/resources/resource.h"],
    "equaliser/equaliser.cpp": ["codec/codec_bus.h", "ui/resources/resource.h",
                                "app/app_state.h"],
    "power/power_watcher.cpp": ["equaliser/equaliser.h", "app/app_state.h"],
    "codec/codec_bus.cpp": ["codec/codec_bus.h", "app/app_state.h"],
    "codec/tests/codec_bus_test.cpp": ["hardware/codec_chip.h", "ui/equaliser_dialog.h"],
    "platform/linux/kernel/handles.cpp": ["kernel/handles.h", "base/open_resources.h"],
    "platform/linux/kernel/tests/handles_test.cpp": ["gwes/window.h"],
}

# Each made fault: the file, what it includes, and the fault's words.
FAULTS = [
    ("codec/codec_bus.cpp", "equaliser/equaliser.h",
     "codec includes equaliser, an arrow program.txt does not draw"),
    ("ui/resources/resource.h", "ui/equaliser_dialog.h",
     "ui/resources includes ui, an arrow program.txt does not draw"),
    ("equaliser/equaliser.cpp", "power/power_watcher.h",
     "equaliser includes power, an arrow program.txt does not draw"),
    ("power/power_watcher.cpp", "hardware/codec_chip.h",
     "power includes hardware/codec_chip.h, which is not the program's"),
    ("platform/linux/base/text.cpp", "kernel/handles.h", "base includes kernel (upward)"),
    ("platform/linux/kernel/handles.cpp", "registry/reg_tree.h",
     "kernel includes registry (sideways)"),
]


def write_tree(root, includes):
    for name, headers in includes.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(f'#include "{header}"\n' for header in headers))


def run(root):
    done = subprocess.run([sys.executable, str(CHECK), "--root", str(root)], capture_output=True,
                          text=True)
    return done.returncode, done.stderr.splitlines()


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        write_tree(root, ALLOWED)
        code, said = run(root)
        if code != 0 or said:
            failures.append(f"the allowed tree is refused ({code}): {said}")

        includes = {name: list(headers) for name, headers in ALLOWED.items()}
        for name, header, _ in FAULTS:
            includes.setdefault(name, []).append(header)
        write_tree(root, includes)
        code, said = run(root)
        if code != 1:
            failures.append(f"the faulty tree exits {code}, not 1")
        for name, header, words in FAULTS:
            line = len(includes[name]) if name not in ALLOWED else len(ALLOWED[name]) + 1
            shown = name.removeprefix("platform/linux/")
            wanted = f'check-layers: {shown}:{line}: {words}: #include "{header}"'
            if wanted not in said:
                failures.append(f"not said: {wanted}")
        if len(said) != len(FAULTS):
            failures.append(f"said {len(said)} faults, not {len(FAULTS)}: {said}")
    for failure in failures:
        print(f"check_layers_test: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
