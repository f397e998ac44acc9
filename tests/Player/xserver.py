"""An X server of the tests' own: an Xvfb on a free display (1024x768x24 unless
asked otherwise), without TCP, kept as it is when its last client leaves. With
reset=True it resets then, as an X server started without -noreset (by
xvfb-run, say) does: a program connecting while it resets is refused."""
import os
import subprocess


class XServer:
    def __init__(self, screen="1024x768x24", reset=False):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen,
                                         "-nolisten", "tcp"] + ([] if reset else ["-noreset"]), pass_fds=[write],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
