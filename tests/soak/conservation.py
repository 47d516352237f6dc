"""The soak's conservation check: every minute at the end of a run is accounted for.

Two sums, from the files alone:
- conservation: the bank's balances plus every node's time at the end equal those at
  the start, moved by the editor's net change;
- the log: each balance and each node time moved from its start exactly by the lines
  of minvault.log that name it. A transaction line (deposit, withdraw) says what the
  files held before and after, bank=B->B nodetime=T->T; an edit line moves the bank
  only. A recovery line (recovered) stands for the transaction a killed door left
  unlogged: kept (handback=kept:...), it moved the node time as its nodetime pair
  says and the bank by as much the other way; undone (handback=undone:...), the
  transaction and its undoing leave both files as they were. Every other line moves
  nothing.

A minute by which a file differs from what its lines add up to is unexplained.
"""

import dataclasses
import re

LOG_LINE = re.compile(r'node=(?P<node>\S+) user="(?P<user>(?:[^"\\]|\\.)*)" event=(?P<event>\S+) '
                      r'amount=(?P<amount>-?\d+) bank=(?P<bank_old>-?\d+)->(?P<bank_new>-?\d+) '
                      r'nodetime=(?:(?P<node_old>-?\d+)->(?P<node_new>-?\d+)|-)'
                      r'(?: handback=(?P<handback>\S+))?')

TRANSACTION_EVENTS = ("deposit", "withdraw")
RECOVERY_EVENT = "recovered"
EDIT_EVENT = "edit"


def unescape_name(text):
    """The name as the log escaped it (\\" \\\\ and \\xHH) back to its bytes."""
    return re.sub(r'\\x([0-9A-Fa-f]{2})|\\(.)',
                  lambda m: chr(int(m.group(1), 16)) if m.group(1) else m.group(2), text)


@dataclasses.dataclass
class LogLine:
    node: str
    user: str
    event: str
    amount: int
    bank: tuple
    node_time: tuple  # None for the editor's lines
    handback: str = None

    @property
    def bank_move(self):
        return self.bank[1] - self.bank[0]

    @property
    def node_move(self):
        return 0 if self.node_time is None else self.node_time[1] - self.node_time[0]

    def explained(self):
        """The (bank, node time) move this line accounts for."""
        if self.event == RECOVERY_EVENT:
            action = (self.handback or "").split(":", 1)[0]
            if action == "kept":
                return -self.node_move, self.node_move
            if action == "undone":
                return 0, 0
        return self.bank_move, self.node_move


def parse_log(text):
    lines = []
    for match in map(LOG_LINE.search, text.splitlines()):
        if not match:
            continue
        node_time = None
        if match["node_old"] is not None:
            node_time = (int(match["node_old"]), int(match["node_new"]))
        lines.append(LogLine(match["node"], unescape_name(match["user"]), match["event"], int(match["amount"]),
                             (int(match["bank_old"]), int(match["bank_new"])), node_time, match["handback"]))
    return lines


@dataclasses.dataclass
class Conservation:
    start_total: int
    end_total: int
    editor_net: int
    transaction_lines: int
    recoveries: int
    unexplained: int  # the sum of every file's difference from its lines, in minutes
    problems: list

    @property
    def difference(self):
        """End minus start minus the editor: minutes created (+) or lost (-)."""
        return self.end_total - self.start_total - self.editor_net


def check(start_bank, end_bank, start_nodes, end_nodes, log_text, editor_changes=None):
    """start_bank and end_bank: {name: balance} (a name absent at the start held 0);
    start_nodes and end_nodes: {node number: node time}. editor_changes: {name: net}
    of edits the log has no lines for, or None."""
    lines = parse_log(log_text)
    problems = []
    logged_bank = dict(start_bank)
    logged_nodes = dict(start_nodes)
    editor_net = 0
    for line in lines:
        moves = line.event in TRANSACTION_EVENTS + (RECOVERY_EVENT, EDIT_EVENT)
        if not moves:
            if line.bank_move or line.node_move:
                problems.append(f"a {line.event} line moves minutes: {line}")
            continue
        if line.event in TRANSACTION_EVENTS:
            sign = 1 if line.event == "deposit" else -1
            if line.bank_move != sign * line.amount or line.node_move != -line.bank_move:
                problems.append(f"a {line.event} line of {line.amount} moves the bank by {line.bank_move:+d} "
                                f"and the node time by {line.node_move:+d}: {line}")
        elif line.event == EDIT_EVENT:
            editor_net += line.bank_move
        bank_move, node_move = line.explained()
        logged_bank[line.user] = logged_bank.get(line.user, 0) + bank_move
        if node_move:
            if not line.node.isdigit():
                problems.append(f"a {line.event} line moves the node time of no node: {line}")
            else:
                number = int(line.node)
                logged_nodes[number] = logged_nodes.get(number, 0) + node_move
    for name, net in (editor_changes or {}).items():
        logged_bank[name] = logged_bank.get(name, 0) + net
        editor_net += net

    unexplained = 0
    for name in sorted(set(logged_bank) | set(end_bank)):
        held, logged = end_bank.get(name, 0), logged_bank.get(name, 0)
        if held != logged:
            unexplained += abs(held - logged)
            problems.append(f"the bank holds {held} for {name}, its log lines add up to {logged} "
                            f"({held - logged:+d} unexplained)")
    for number in sorted(set(logged_nodes) | set(end_nodes)):
        held, logged = end_nodes.get(number, 0), logged_nodes.get(number, 0)
        if held != logged:
            unexplained += abs(held - logged)
            problems.append(f"doors.tmp of node {number} holds {held}, its log lines add up to {logged} "
                            f"({held - logged:+d} unexplained)")

    result = Conservation(
        start_total=sum(start_bank.values()) + sum(start_nodes.values()),
        end_total=sum(end_bank.values()) + sum(end_nodes.values()),
        editor_net=editor_net,
        transaction_lines=sum(1 for line in lines if line.event in TRANSACTION_EVENTS),
        recoveries=sum(1 for line in lines if line.event == RECOVERY_EVENT),
        unexplained=unexplained,
        problems=problems)
    if result.difference:
        problems.insert(0, f"minutes {'created' if result.difference > 0 else 'lost'}: start {result.start_total}, "
                           f"editor {editor_net:+d}, end {result.end_total} ({result.difference:+d})")
    return result
