"""Builds the _halyard extension through the repository's CMake build (the default preset)
and packs the one abi3 library, built for the stable interface of Python 3.11, into the wheel.

The CMake build is the only build: this file compiles nothing itself, so a wheel made after
`make build` only takes what is already there."""

import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
BUILT_MODULE = ROOT / "build" / "default" / "python" / "_halyard.abi3.so"
# setuptools' own scratch folders, kept inside the ignored build folder.
SCRATCH = ROOT / "build" / "wheel"


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        subprocess.run(["cmake", "--preset", "default"], cwd=ROOT, check=True)
        subprocess.run(["cmake", "--build", "--preset", "default", "--target", "_halyard"],
                       cwd=ROOT, check=True)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        # The debug information stays in the build folder; it would make the wheel ten times
        # larger.
        subprocess.run(["objcopy", "--strip-debug", str(BUILT_MODULE), str(target)], check=True)


SCRATCH.mkdir(parents=True, exist_ok=True)
setup(
    ext_modules=[Extension("_halyard", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    options={
        "bdist_wheel": {"py_limited_api": "cp311"},
        "build": {"build_base": str(SCRATCH)},
        "egg_info": {"egg_base": str(SCRATCH)},
    },
)
