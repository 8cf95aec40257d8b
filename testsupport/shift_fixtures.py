#!/usr/bin/env python3
"""Moves GPX files into the home region with the shared gpx_shift tool, all
in one process: shift_fixtures.py TOOL OUTDIR FILE...

Prints one line per file: its exit status from the tool (1: no numeric
coordinate, the file is copied unchanged) and the path written."""
import contextlib
import importlib.util
import io
import os
import shutil
import sys


def main(tool, outdir, files):
    module_source = importlib.util.spec_from_file_location("gpx_shift", tool)
    gpx_shift = importlib.util.module_from_spec(module_source)
    module_source.loader.exec_module(gpx_shift)
    for path in files:
        target = os.path.join(outdir, os.path.basename(path))
        with contextlib.redirect_stderr(io.StringIO()) as report:
            try:
                status = gpx_shift.main([path, target])
            except SystemExit as e:
                status = e.code
        status = status or 0
        if status == 1:
            shutil.copyfile(path, target)
        elif status != 0:
            sys.stderr.write(report.getvalue())
            return 2
        print(status, target)
    return 0


sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
