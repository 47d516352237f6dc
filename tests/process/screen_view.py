"""Reading an 80 x 25 pyte screen: the part a program on a pty and a telnet caller share.

A class that mixes this in keeps its screen in self.screen and offers
wait_until(predicate, what, timeout) that pumps its own input."""


class ScreenView:
    def row(self, number):
        """Screen row number (1-based) as text, trailing blanks kept."""
        return self.screen.display[number - 1]

    def text(self):
        """The whole screen, rows joined by newlines, trailing blanks removed."""
        return "\n".join(line.rstrip() for line in self.screen.display)

    def find(self, wanted):
        """(column, row), both 1-based, where wanted starts on the screen, or None."""
        for index, line in enumerate(self.screen.display):
            at = line.find(wanted)
            if at >= 0:
                return at + 1, index + 1
        return None

    def wait_for(self, wanted, timeout=None):
        """Waits until wanted stands on one row of the screen; returns its position."""
        self.wait_until(lambda: self.find(wanted) is not None, repr(wanted), timeout)
        return self.find(wanted)
