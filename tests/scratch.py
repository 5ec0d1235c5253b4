"""A scratch folder for the script tests: the programs of a build run in it,
and its files are written, read and cleared by name."""

import os
import subprocess


class Scratch:
    def __init__(self, bin_dir, tmp):
        self.bin_dir = os.path.abspath(bin_dir)
        self.tmp = tmp

    def path(self, name):
        return os.path.join(self.tmp, name)

    def run(self, program, *args, timeout=60):
        """Runs a program of the build in the folder: the CompletedProcess, output as bytes."""
        return subprocess.run([os.path.join(self.bin_dir, program)] + list(args), cwd=self.tmp,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def clear(self):
        for name in os.listdir(self.tmp):
            os.unlink(self.path(name))
