#!/usr/bin/env python3
"""zelk's engine from Python, through ctypes and the C calls of zelk/zelk.h.

Dumps standard input as `zelk -p` does, without colour, the lines going
through a Python function (the sink) to standard output:

    python3 examples/zelk_ctypes.py [LIBRARY] < file

LIBRARY is the shared libzelk to load (build-shared/libzelk.so, say); by
default the one that the loader finds.
"""
import ctypes
import ctypes.util
import sys


class Options(ctypes.Structure):
    """zelk_options, field for field."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("width", ctypes.c_uint64),
        ("group_size", ctypes.c_uint64),
        ("colour", ctypes.c_int),
        ("colours", ctypes.c_char_p * 5),
        ("first_offset", ctypes.c_uint64),
    ]


# int (*zelk_sink)(void* context, const char* data, size_t size)
Sink = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)


def load(path):
    zelk = ctypes.CDLL(path)
    zelk.zelk_options_init.argtypes = [ctypes.POINTER(Options), ctypes.c_size_t]
    zelk.zelk_options_init.restype = None
    zelk.zelk_dumper_create.argtypes = [ctypes.POINTER(Options), Sink, ctypes.c_void_p,
                                        ctypes.POINTER(ctypes.c_void_p)]
    zelk.zelk_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                ctypes.POINTER(ctypes.c_uint64)]
    zelk.zelk_finish.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint64)]
    zelk.zelk_dumper_free.argtypes = [ctypes.c_void_p]
    zelk.zelk_dumper_free.restype = None
    zelk.zelk_message.argtypes = [ctypes.c_int]
    zelk.zelk_message.restype = ctypes.c_char_p
    # The other calls return a zelk_errc, an int as ctypes assumes: 0 is ZELK_OK.
    return zelk


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else ctypes.util.find_library("zelk")
    if path is None:
        sys.exit("zelk_ctypes: no libzelk found; give its path")
    zelk = load(path)

    def write_out(_context, data, size):
        try:
            sys.stdout.buffer.write(ctypes.string_at(data, size))
        except OSError:
            return 0  # stops the dump: the sink is not called again
        return 1

    # The sink must outlive the dumper: ctypes frees the C function of a
    # callback that Python no longer refers to.
    sink = Sink(write_out)
    options = Options()
    zelk.zelk_options_init(ctypes.byref(options), ctypes.sizeof(options))
    options.colour = 0
    dumper = ctypes.c_void_p()
    error = zelk.zelk_dumper_create(ctypes.byref(options), sink, None, ctypes.byref(dumper))
    if error == 0:
        while error == 0:
            piece = sys.stdin.buffer.read(65536)
            if not piece:
                break
            error = zelk.zelk_write(dumper, piece, len(piece), None)
        if error == 0:
            error = zelk.zelk_finish(dumper, None)
        zelk.zelk_dumper_free(dumper)
    if error != 0:
        sys.exit("zelk_ctypes: " + zelk.zelk_message(error).decode())
    sys.stdout.flush()


if __name__ == "__main__":
    main()
