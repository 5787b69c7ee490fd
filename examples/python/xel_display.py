#!/usr/bin/env python3
"""Shows a text on the customer display through Pkg_Xel01500's plain C names.

    python3 xel_display.py [--module PATH] PORT TEXT

PORT is the display's serial port (COM1, /dev/ttyUSB0, /dev/pts/3, ...); TEXT
is shown on row 1 from column 1. The module takes Windows-1252 texts: TEXT
arrives as UTF-8 and is converted; a character that Windows-1252 lacks is
refused rather than shown wrong.

Exit code: 0 when the display took the text and closed cleanly, 1 when it did
not (the module has told the operator why on standard error), 2 for a wrong
command line.
"""

import argparse
import ctypes
import os
import sys

# Where the Debian package installs the module; "cmake --install" puts it in
# <prefix>/lib/xel01500.
DEFAULT_MODULE = "/usr/lib/xel01500/Pkg_Xel01500.so"

# The display library's result code for success (BEMACD_SUCCESS).
SUCCESS = 1


def load_module(path):
    """Loads the module and declares the plain names it is used through."""
    module = ctypes.CDLL(path)
    module.Initialize.argtypes = []
    module.Initialize.restype = None
    module.Finalize.argtypes = []
    module.Finalize.restype = None
    module.StartDisplay.argtypes = [ctypes.c_int32, ctypes.c_char_p]
    module.StartDisplay.restype = ctypes.c_uint8
    module.DisplayEnviaTexto.argtypes = [
        ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_uint8, ctypes.c_int32]
    module.DisplayEnviaTexto.restype = ctypes.c_uint8
    module.StopDisplay.argtypes = []
    module.StopDisplay.restype = ctypes.c_int32
    return module


def main():
    parser = argparse.ArgumentParser(description="Shows TEXT on the customer display on PORT.")
    parser.add_argument("--module", default=DEFAULT_MODULE,
                        help="path of Pkg_Xel01500.so (default: %(default)s)")
    parser.add_argument("port", help="serial port of the display, e.g. /dev/ttyUSB0 or COM1")
    parser.add_argument("text", help="text for row 1, in UTF-8")
    args = parser.parse_args()

    # os.fsencode gives back the bytes of the command line whatever the locale
    # says they are; they are UTF-8.
    try:
        text = os.fsencode(args.text).decode("utf-8").encode("cp1252")
    except UnicodeError as error:
        parser.error(f"TEXT is not UTF-8 that Windows-1252 can show: {error}")
    port = os.fsencode(args.port)

    try:
        module = load_module(args.module)
    except OSError as error:
        print(f"cannot load the module: {error}", file=sys.stderr)
        return 1

    # Loaded directly, the script is the module's package loader: it runs the
    # module's initialization first and its finalization last.
    module.Initialize()
    try:
        if not module.StartDisplay(0, port):
            print("the display library BemaCD32.dll could not be loaded", file=sys.stderr)
            return 1
        module.DisplayEnviaTexto(text, 1, 1, False, 0)
        result = module.StopDisplay()
        if result != SUCCESS:
            print(f"the display did not close cleanly (code {result})", file=sys.stderr)
            return 1
        return 0
    finally:
        module.Finalize()


if __name__ == "__main__":
    sys.exit(main())
