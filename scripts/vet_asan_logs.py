#!/usr/bin/env python3
"""Checks the AddressSanitizer reports that the sanitizer test run logged
(ASAN_OPTIONS log_path). A report is excused only when every frame of every
stack in it, apart from the sanitizer's own operator new or delete, lies in
one of Qt's own libraries: Qt WebEngine deletes an object through a pointer
to a smaller type when its page closes (new-delete-type-mismatch inside
libQt6WebEngineCore), which the project can neither cause nor mend. Any
other report, or one with a frame in the project's code or elsewhere, fails
the run and is printed. Usage: vet_asan_logs.py LOG_FOLDER"""
import pathlib
import re
import sys

QT_LIBRARY = re.compile(r"/libQt6[A-Za-z0-9]*\.so(\.[0-9]+)*\+0x[0-9a-f]+\)$")
FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+ ")
SANITIZER_FRAME = re.compile(r" in operator (new|delete)(\[\])?\(.*(libsanitizer/asan|libasan\.so)")


def reports(text):
    """The reports of one log, each a list of lines."""
    current = None
    for line in text.splitlines():
        if line.startswith("=" * 20):
            if current:
                yield current
            current = []
        elif current is not None:
            current.append(line)
        elif "ERROR: AddressSanitizer" in line:
            current = [line]
    if current:
        yield current


def excused(report):
    if not any("new-delete-type-mismatch" in line for line in report[:2]):
        return False
    frames = [line.strip() for line in report if FRAME.match(line)]
    return bool(frames) and all(SANITIZER_FRAME.search(f) or QT_LIBRARY.search(f) for f in frames)


def main():
    folder = pathlib.Path(sys.argv[1])
    excused_count = 0
    faults = []
    for log in sorted(folder.glob("*")):
        for report in reports(log.read_text(errors="replace")):
            if excused(report):
                excused_count += 1
            else:
                faults.append((log.name, report))
    for name, report in faults:
        print(f"AddressSanitizer report in {name}:")
        print("\n".join(report))
    print(f"AddressSanitizer: {len(faults)} finding(s), {excused_count} excused inside Qt's own libraries")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
