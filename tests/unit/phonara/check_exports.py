#!/usr/bin/env python3
"""Checks libPhonara.so as a loader outside the tree sees it: exactly the two
factory functions are exported, no library of ours is needed, and ctypes can
call them with the documented interface id."""
import ctypes
import os
import subprocess
import sys

EXPORTS = {"CreateAudioEffectModule", "DestroyAudioEffectModule"}
IID = bytes([0x1A, 0x5D, 0x23, 0xA4, 0x4B, 0x9A, 0x11, 0x4A, 0x85, 0x8E, 0x8D, 0x17, 0x1D, 0x60, 0x02, 0xF7])


def exported(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def needed_of_ours(path, build_dir):
    out = subprocess.run(["ldd", path], check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if build_dir in line]


def ctypes_checks(path):
    lib = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
    for name in EXPORTS:
        fn = getattr(lib, name)
        fn.restype = ctypes.c_int32
        fn.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    create, destroy = lib.CreateAudioEffectModule, lib.DestroyAudioEffectModule
    failures = []

    sentinel = ctypes.c_void_p(0x1234)
    wrong = bytes(16)
    if create(wrong, ctypes.byref(sentinel)) != 0 or sentinel.value != 0x1234:
        failures.append("a wrong id changed the pointer or returned non-zero")

    module = ctypes.c_void_p(None)
    if create(IID, ctypes.byref(module)) != 0 or not module.value:
        failures.append("the right id gave no module")
    if destroy(wrong, ctypes.byref(module)) != 0 or not module.value:
        failures.append("destroy with a wrong id cleared the pointer")
    if destroy(IID, ctypes.byref(module)) != 0 or module.value:
        failures.append("destroy left the pointer set")

    empty = ctypes.c_void_p(None)
    if destroy(IID, ctypes.byref(empty)) != 0 or empty.value:
        failures.append("destroy of a null module changed it")
    return failures


def main(path, build_dir, sanitize):
    failures = []
    names = exported(path)
    if names != EXPORTS:
        failures.append(f"dynamic exports are {sorted(names)}")
    ours = needed_of_ours(path, build_dir)
    if ours:
        failures.append(f"needs libraries of ours: {ours}")

    if sanitize and os.environ.get("PHONARA_CTYPES_CHILD") != "1":
        # A sanitizer build only loads beside its runtime: run the ctypes part
        # again with the runtimes preloaded.
        runtimes = []
        for name in ("asan", "ubsan", "tsan"):
            if name in sanitize.replace("address", "asan").replace("undefined", "ubsan").replace("thread", "tsan"):
                lib = subprocess.run(["gcc", f"-print-file-name=lib{name}.so"], capture_output=True,
                                     text=True).stdout.strip()
                runtimes.append(os.path.realpath(lib))
        env = dict(os.environ, PHONARA_CTYPES_CHILD="1", LD_PRELOAD=" ".join(runtimes),
                   ASAN_OPTIONS="detect_leaks=0", TSAN_OPTIONS="report_bugs=0")
        child = subprocess.run([sys.executable, __file__, path, build_dir, ""], env=env)
        if child.returncode != 0:
            failures.append("the ctypes checks failed under the sanitizer runtime")
    else:
        failures += ctypes_checks(path)

    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else ""))
