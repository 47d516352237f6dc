"""A local user of its own for a test that needs a second user (file permissions that
root passes by): made with useradd, removed with userdel at the end. Only root can
make one; ThrowawayUser.skip_reason() says why a test is skipped otherwise."""

import os
import pwd
import shutil
import subprocess


class ThrowawayUser:
    def __init__(self, prefix="mvtest"):
        self.name = f"{prefix}{os.getpid() % 100000}"
        self.uid = None
        self.gid = None

    @staticmethod
    def skip_reason():
        if os.geteuid() != 0:
            return "needs root to make a throwaway user"
        if shutil.which("useradd") is None:
            return "useradd is not installed"
        return None

    def create(self):
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", "--user-group", self.name],
                       check=True, capture_output=True)
        entry = pwd.getpwnam(self.name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        return self

    def remove(self):
        subprocess.run(["userdel", self.name], check=False, capture_output=True)

    @property
    def ids(self):
        return (self.uid, self.gid)

    def demote(self):
        """A preexec_fn for subprocess: the child runs as this user."""
        uid, gid = self.uid, self.gid

        def run_as():
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)
        return run_as

    def own(self, path):
        """Gives path and everything under it to this user."""
        for root, dirs, files in os.walk(path):
            os.chown(root, self.uid, self.gid)
            for name in dirs + files:
                os.lchown(os.path.join(root, name), self.uid, self.gid)
