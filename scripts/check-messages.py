#!/usr/bin/env python3
"""Checks that every message a program can print stands in the MESSAGES section of its
manual page. The messages are found where the programs make them: the arguments of
the functions that show a message (the SINKS table), the texts assigned to the
variables that carry one out, and the message tables (functions whose every return
is a message). Each message becomes a pattern: its literal text, with a wildcard for
every part the program fills in (a path, a number, a reason), so the page may write
those parts as placeholders. Prints each message missing from its page with the
source line that makes it; exit code 1 when any is missing. With --list it prints
every message it finds instead, page by page."""
import glob
import os
import re
import shutil
import subprocess
import sys

WILD = None  # a part of a message that the program fills in

# (page, source glob, kind, name, template). Kinds:
#   call    the arguments of calls of `name`; the template lists which arguments
#           make the message, in order (WILD: a part filled in between them);
#           a single braced argument ({a, b, ...}) counts as its elements, and
#           a braced argument among others (a box's lines) as its first element
#   red     the texts written with `name` after DoorColor(12, 0), the door's colour
#           of errors, until the next colour change
#   assign  the text assigned to a variable or member called `name`
#   returns every text returned by the function `name` (a message table)
#   braced  `return {code, text}`: the element `template[0]` of such a return
#   within  "Function:Call": the calls of Call inside the function Function
#   table   the first text of the list of lines called `name` (a message of lines)
SINKS = [
    # The door: the kit's start-up messages, the door's fatal errors and refusals,
    # the notes on the local screen, the host's notes about the caller's line.
    ("minvault.1", "doorkit/*.cpp", "call", "KitFatal", [0]),
    ("minvault.1", "doorkit/*.cpp", "call", "KitNote", [0]),
    ("minvault.1", "doorkit/*.cpp", "call", "EndSession", [1]),
    ("minvault.1", "doorkit/*.cpp", "call", "EndSupervised", [1]),
    ("minvault.1", "doorkit/DropPcboardSys.cpp", "call", "Fail", [0, WILD, 1, 2]),
    ("minvault.1", "doorkit/*.cpp", "call", "DropLineReader file", [3, WILD, 2, 4]),
    ("minvault.1", "doorkit/DropDoor32.cpp", "call", "Door32Fatal", [0]),
    ("minvault.1", "door/*.cpp", "call", "FatalErrorMessage", [1]),
    ("minvault.1", "door/*.cpp", "returns", "FatalMessage", None),
    ("minvault.1", "door/*.cpp", "call", "MenuRefusal", [0]),
    ("minvault.1", "door/*.cpp", "call", "BankFailure", [0]),
    ("minvault.1", "door/handback/*.cpp", "returns", "Start", None),
    ("minvault.1", "door/handback/WwivForm.cpp", "assign", "error", None),
    ("minvault.1", "door/handback/WwivForm.cpp", "assign", "problem", None),
    ("minvault.1", "door/*.cpp", "call", "LocalWrite", [0]),
    ("minvault.1", "door/*.cpp", "red", "DoorWriteLn", None),
    ("minvault.1", "door/Transactions.cpp", "assign", "kNotThatMuchStored", None),
    ("minvault.1", "door/Transactions.cpp", "returns", "BbsCannotHold", None),
    ("minvault.1", "door/Transactions.cpp", "returns", "BbsCapsWithdrawal", None),
    ("minvault.1", "doorkit/TermDetect.cpp", "assign", "problem", None),
    ("minvault.1", "door/Transactions.cpp", "within", "DepositRefusal:DoorWriteLn", [0]),
    ("minvault.1", "door/handback/FormTable.cpp", "assign", "error", None),
    ("minvault.1", "door/Settings.cpp", "table", "kUsageText", None),
    ("minvault.1", "host/lines/*.cpp", "call", "ConsoleEarlyWrite", [0]),
    ("minvault.1", "doorkit/DoorInit.cpp", "within", "TellTerminalWhereTheScreenIs:KitLine", [1]),
    ("minvault.1", "host/console/Presenter.cpp", "assign", "note", None),
    ("minvault.1", "platform/Halt.cpp", "call", "std::fprintf", [1]),
    ("minvault.1", "platform/StandardOptions.cpp", "call", "AnswerBadArguments", [1]),
    # The bank editor: its boxes, notices and bottom-line notes.
    ("mvedit.1", "editor/*.cpp", "call", "EndWithError", [0]),
    ("mvedit.1", "editor/*.cpp", "call", "EndWithBox", [0]),
    ("mvedit.1", "editor/*.cpp", "call", "ShowNotice", [0]),
    ("mvedit.1", "editor/*.cpp", "call", "ShowMessage", [1]),
    ("mvedit.1", "editor/Browser.cpp", "call", "ShowBottomLine", [0]),
    ("mvedit.1", "editor/*.cpp", "call", "ConsoleEarlyWrite", [0]),
    ("mvedit.1", "platform/Halt.cpp", "call", "std::fprintf", [1]),
    ("mvedit.1", "platform/StandardOptions.cpp", "call", "AnswerBadArguments", [1]),
    # mvbank: what it reports and why it stops.
    ("mvbank.1", "mvbank/*.cpp", "call", "std::fprintf", [1]),
    ("mvbank.1", "mvbank/*.cpp", "call", "Fail", [0]),
    ("mvbank.1", "mvbank/*.cpp", "call", "problems.push_back", [0]),
    ("mvbank.1", "mvbank/*.cpp", "assign", "error", None),
    ("mvbank.1", "mvbank/*.cpp", "assign", "problem", None),
    ("mvbank.1", "platform/StandardOptions.cpp", "call", "AnswerBadArguments", [1]),
    # mvconsole: its answers, and the door's refusals it passes on.
    ("mvconsole.1", "mvconsole/*.cpp", "call", "Print", [1]),
    ("mvconsole.1", "mvconsole/*.cpp", "assign", "error", None),
    ("mvconsole.1", "mvconsole/*.cpp", "braced", "return", [1]),
    ("mvconsole.1", "mvconsole/DoorSockets.cpp", "returns", "FormatListing", None),
    ("mvconsole.1", "host/attach/ConsoleServer.cpp", "call", "Queue", [2]),
    ("mvconsole.1", "platform/Halt.cpp", "call", "std::fprintf", [1]),
    ("mvconsole.1", "platform/StandardOptions.cpp", "call", "AnswerBadArguments", [1]),
]
SECTION = "MESSAGES"
# A message with fewer letters than this in its literal parts says nothing a page
# could be checked against (a bare line end, a separator).
MIN_LETTERS = 3

TOKEN = re.compile(r'''
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*")
  | (?P<char>'(?:[^'\\\n]|\\.)+')
  | (?P<ident>[A-Za-z_]\w*(?:\s*(?:::|\.|->)\s*[A-Za-z_]\w*)*)
  | (?P<number>\d[\w.']*)
  | (?P<space>\s+)
  | (?P<punct>.)
''', re.S | re.X)
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "a": "\a", "b": "\b", "f": "\f", "v": "\v", "0": "\0",
           "\\": "\\", '"': '"', "'": "'", "?": "?"}
STRING_WRAPPERS = {"std::string", "std::string_view", "string", "string_view"}


class Token:
    def __init__(self, kind, text, offset):
        self.kind, self.text, self.offset = kind, text, offset


def tokens(text):
    out = []
    for match in TOKEN.finditer(text):
        kind = match.lastgroup
        if kind in ("comment", "space"):
            continue
        out.append(Token(kind, match.group(), match.start()))
    return out


def decode(literal):
    body = literal[literal.index('"') + 1:-1]
    out, i = [], 0
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body):
            nxt = body[i + 1]
            if nxt == "x":
                digits = re.match(r"[0-9A-Fa-f]{1,2}", body[i + 2:]).group()
                out.append(chr(int(digits, 16)))
                i += 2 + len(digits)
                continue
            out.append(ESCAPES.get(nxt, nxt))
            i += 2
            continue
        out.append(body[i])
        i += 1
    return "".join(out)


def constants(toks):
    """Names given a string literal in this file: kName = "..." "..."; or kName{"..."}."""
    found = {}
    for i, tok in enumerate(toks):
        if tok.kind != "ident" or i + 2 >= len(toks):
            continue
        if toks[i + 1].text not in ("=", "{") or toks[i + 2].kind != "string":
            continue
        j, text = i + 2, ""
        while j < len(toks) and toks[j].kind == "string":
            text += decode(toks[j].text)
            j += 1
        if j < len(toks) and toks[j].text in (";", "}", ","):
            found[tok.text] = text
    return found


def matching(toks, start):
    """Index of the bracket that closes the one at start."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    depth, opening, closing = 0, toks[start].text, pairs[toks[start].text]
    for i in range(start, len(toks)):
        if toks[i].kind != "punct":
            continue
        if toks[i].text == opening:
            depth += 1
        elif toks[i].text == closing:
            depth -= 1
            if depth == 0:
                return i
    return len(toks) - 1


def split_top(toks, separators):
    """Splits a token list at the separators that stand outside every bracket."""
    parts, current, depth = [], [], 0
    for tok in toks:
        if tok.kind == "punct" and tok.text in "({[":
            depth += 1
        elif tok.kind == "punct" and tok.text in ")}]":
            depth -= 1
        if depth == 0 and tok.kind == "punct" and tok.text in separators:
            parts.append(current)
            current = []
            continue
        current.append(tok)
    parts.append(current)
    return parts


def alternatives(toks):
    """The values an expression can have: both sides of a conditional at its top."""
    parts = split_top(toks, "?")
    if len(parts) == 1:
        return [toks]
    rest = [t for part in parts[1:] for t in part + [Token("punct", "?", 0)]][:-1]
    branches = split_top(rest, ":")
    if len(branches) < 2:
        return [toks]
    first, second = branches[0], [t for part in branches[1:] for t in part + [Token("punct", ":", 0)]][:-1]
    return alternatives(first) + alternatives(second)


def pieces(toks, known):
    """An expression as its literal parts and WILD for everything filled in: the
    literals standing at its top, or as the whole argument of std::string(...), and
    the names of this file's string constants."""
    out, i, depth = [], 0, 0

    def add(part):
        if part is WILD:
            if out and out[-1] is WILD:
                return
            out.append(WILD)
        elif out and out[-1] is not WILD:
            out[-1] += part
        else:
            out.append(part)

    while i < len(toks):
        tok = toks[i]
        if tok.kind == "ident" and tok.text in STRING_WRAPPERS and i + 1 < len(toks) and toks[i + 1].text == "(":
            close = matching(toks, i + 1)
            inner = toks[i + 2:close]
            if all(t.kind == "string" for t in inner) and inner:
                add("".join(decode(t.text) for t in inner))
            elif len(inner) == 1 and inner[0].kind == "ident" and inner[0].text in known:
                add(known[inner[0].text])
            else:
                add(WILD)
            i = close + 1
            continue
        if tok.kind == "punct" and tok.text in "([{":
            close = matching(toks, i)
            add(WILD)
            i = close + 1
            continue
        if tok.kind == "string":
            add(decode(tok.text))
        elif tok.kind == "ident" and tok.text in known and not (i + 1 < len(toks) and toks[i + 1].text == "("):
            add(known[tok.text])
        elif tok.kind in ("ident", "number", "char"):
            add(WILD)
        i += 1
    return out


def printf_pieces(parts):
    """A printf format's conversions are filled in."""
    out = []
    for part in parts:
        if part is WILD:
            out.append(WILD)
            continue
        for k, chunk in enumerate(re.split(r"%[-+ #0]*[*\d]*(?:\.[*\d]+)?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp]", part)):
            if k:
                out.append(WILD)
            out.append(chunk.replace("%%", "%"))
    return out


class Message:
    def __init__(self, parts, source, line, sink):
        self.parts, self.source, self.line, self.sink = parts, source, line, sink

    def shown(self):
        return "".join("\u2026" if p is WILD else clean(p) for p in self.parts).strip()

    def letters(self):
        return sum(ch.isalpha() for p in self.parts if p is not WILD for ch in p)

    def pattern(self):
        """The message as a regular expression over one rendered line: blanks in any
        number, and any text on that line for a part filled in."""
        regex = []
        for part in self.parts:
            if part is WILD:
                regex.append(r"[^\n]*?")
                continue
            words = clean(part).split()
            if not words:
                regex.append(r"[ \t]*")
                continue
            regex.append(r"[ \t]*" + r"[ \t]+".join(re.escape(w) for w in words) + r"[ \t]*")
        return re.compile("".join(regex))


def clean(text):
    """Control characters (bells, line ends) and the PC's small square are no part of
    a message's words."""
    return "".join(" " if ord(ch) < 32 or ch == "\xfe" else ch for ch in text)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def call_arguments(toks, i):
    """The argument lists of a call whose name ends at token i."""
    if i + 1 >= len(toks) or toks[i + 1].text != "(":
        return None
    close = matching(toks, i + 1)
    args = split_top(toks[i + 2:close], ",")
    if len(args) == 1 and args[0] and args[0][0].text == "{" and matching(args[0], 0) == len(args[0]) - 1:
        args = split_top(args[0][1:-1], ",")
    return args


def name_matches(toks, i, name):
    """Whether the tokens ending at i spell name (a name, or "Type variable")."""
    words = name.split()
    if len(words) == 2:
        return i >= 1 and toks[i - 1].text == words[0] and toks[i].text == words[1]
    if toks[i].kind != "ident":
        return False
    ident = re.sub(r"\s+", "", toks[i].text)
    return ident == name or any(ident.endswith(joint + name) for joint in ("::", ".", "->"))


def template_messages(args, template, known, printf):
    """Every message a call can make: its template's arguments, each with its values."""
    combos = [[]]
    for index in template:
        if index is WILD:
            combos = [c + [WILD] for c in combos]
            continue
        if index >= len(args):
            return []
        arg = args[index]
        if arg and arg[0].text == "{" and matching(arg, 0) == len(arg) - 1:
            arg = split_top(arg[1:-1], ",")[0]  # a list of lines: its first line
        values = [pieces(alt, known) for alt in alternatives(arg)]
        combos = [c + v for c in combos for v in values]
    out = []
    for parts in combos:
        merged = []
        for p in (printf_pieces(parts) if printf else parts):
            if p is WILD and merged and merged[-1] is WILD:
                continue
            if p is not WILD and merged and merged[-1] is not WILD:
                merged[-1] += p
            else:
                merged.append(p)
        out.append(merged)
    return out


def function_body(toks, name):
    """The tokens of the body of each definition of the function name."""
    bodies = []
    for i, tok in enumerate(toks):
        if tok.kind != "ident" or tok.text.split("::")[-1].strip() != name or i + 1 >= len(toks):
            continue
        if toks[i + 1].text != "(":
            continue
        after = matching(toks, i + 1) + 1
        while after < len(toks) and toks[after].kind == "ident":  # const, noexcept
            after += 1
        if after < len(toks) and toks[after].text == "{":
            bodies.append(toks[after + 1:matching(toks, after)])
    return bodies


def messages_in_source(text, source, kind, name, template, shared=None):
    """The messages one source file makes through one sink; shared holds the string
    constants of the headers beside it, which the file's own constants hide."""
    toks = tokens(text)
    known = dict(shared or {})
    known.update(constants(toks))
    printf = name.endswith("printf")
    found = []

    def add(parts_list, offset):
        for parts in parts_list:
            found.append(Message(parts, source, line_of(text, offset), name))

    if kind == "call":
        for i in range(len(toks)):
            if not name_matches(toks, i, name):
                continue
            args = call_arguments(toks, i)
            if args is not None:
                add(template_messages(args, template, known, printf), toks[i].offset)
    elif kind == "red":
        red = False
        for i, tok in enumerate(toks):
            if name_matches(toks, i, "DoorColor"):
                args = call_arguments(toks, i) or []
                red = [t.text for t in args[0]] == ["12"] if args and args[0] else False
            elif red and name_matches(toks, i, name):
                args = call_arguments(toks, i)
                if args is not None:
                    add(template_messages(args, [0], known, False), tok.offset)
    elif kind == "assign":
        for i, tok in enumerate(toks):
            if tok.kind != "ident" or re.split(r"\s*(?:\.|->)\s*", tok.text)[-1] != name:
                continue
            if i + 1 >= len(toks) or toks[i + 1].text != "=" or (i + 2 < len(toks) and toks[i + 2].text == "="):
                continue
            end = i + 2
            depth = 0
            while end < len(toks) and not (depth == 0 and toks[end].text == ";"):
                depth += toks[end].text in "([{"
                depth -= toks[end].text in ")]}"
                end += 1
            add(template_messages([toks[i + 2:end]], [0], known, False), tok.offset)
    elif kind == "returns":
        for body in function_body(toks, name):
            for i, tok in enumerate(body):
                if tok.text != "return":
                    continue
                end = i + 1
                while end < len(body) and body[end].text != ";":
                    end += 1
                add(template_messages([body[i + 1:end]], [0], known, False), tok.offset)
    elif kind == "within":
        function, call = name.split(":")
        for body in function_body(toks, function):
            for i in range(len(body)):
                if name_matches(body, i, call):
                    args = call_arguments(body, i)
                    if args is not None:
                        add(template_messages(args, template, known, False), body[i].offset)
    elif kind == "table":
        for i, tok in enumerate(toks):
            if tok.text == name and i + 2 < len(toks) and toks[i + 1].text in ("=", "{"):
                start = i + 2 if toks[i + 1].text == "=" else i + 1
                if toks[start].text == "{" and start + 1 < len(toks) and toks[start + 1].kind == "string":
                    add([[decode(toks[start + 1].text)]], tok.offset)
    elif kind == "braced":
        for i, tok in enumerate(toks):
            if tok.text != "return" or i + 1 >= len(toks) or toks[i + 1].text != "{":
                continue
            elements = split_top(toks[i + 2:matching(toks, i + 1)], ",")
            add(template_messages(elements, template, known, False), tok.offset)
    return [m for m in found if m.letters() >= MIN_LETTERS]


def render(page):
    """The page as text, one line per paragraph and per tag, as man shows it."""
    if shutil.which("groff") is None:
        raise SystemExit("check-messages: groff is needed to read the manual pages (Debian: groff-base)")
    done = subprocess.run(["groff", "-t", "-man", "-Tascii", "-P-cbou", "-rLL=4000n", "-rHY=0", page],
                          capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"), timeout=120)
    if done.returncode != 0:
        raise SystemExit(f"check-messages: groff could not read {page}: {done.stderr}")
    return done.stdout


def section(rendered, name):
    """The text of one section: from its heading to the next heading."""
    match = re.search(rf"^{re.escape(name)}\s*$(.*?)(?=^[A-Z][A-Z -]*$|\Z)", rendered, re.M | re.S)
    return match.group(1) if match else None


def header_constants(folder, cache={}):
    if folder not in cache:
        known = {}
        for header in sorted(glob.glob(os.path.join(folder, "*.h"))):
            with open(header, encoding="utf-8", errors="replace") as handle:
                known.update(constants(tokens(handle.read())))
        cache[folder] = known
    return cache[folder]


def collect(root):
    """Every message of the tree, per page, and the sinks with no message at all."""
    per_page, unused = {}, []
    for page, pattern, kind, name, template in SINKS:
        count = 0
        for path in sorted(glob.glob(os.path.join(root, pattern))):
            source = os.path.relpath(path, root)
            with open(path, encoding="utf-8", errors="replace") as handle:
                found = messages_in_source(handle.read(), source, kind, name, template,
                                           header_constants(os.path.dirname(path)))
            per_page.setdefault(page, []).extend(found)
            count += len(found)
        if count == 0:
            unused.append((page, pattern, name))
    return per_page, unused


def check(root):
    per_page, unused = collect(root)
    faults = []
    for page, pattern, name in unused:
        if glob.glob(os.path.join(root, pattern)):
            faults.append(f"{pattern}: no message made with {name} any more; mend the table in scripts/check-messages.py")
        else:
            faults.append(f"{pattern}: no such source any more; mend the table in scripts/check-messages.py")
    checked = 0
    for page, messages in sorted(per_page.items()):
        path = os.path.join(root, "docs", "man", page)
        if not os.path.exists(path):
            faults.append(f"docs/man/{page}: missing, and {len(messages)} messages belong in it")
            continue
        listed = section(render(path), SECTION)
        if listed is None:
            faults.append(f"docs/man/{page}: no {SECTION} section")
            continue
        seen = set()
        for message in messages:
            key = (message.shown(), message.source)
            if key in seen:
                continue
            seen.add(key)
            checked += 1
            if not message.pattern().search(listed):
                faults.append(f"docs/man/{page}: {SECTION} lacks \"{message.shown()}\" "
                              f"({message.source}:{message.line}, {message.sink})")
    return checked, faults


def main(argv):
    listing = "--list" in argv
    argv = [a for a in argv if a != "--list"]
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if listing:  # every message found, per page: for writing a page's MESSAGES
        for page, messages in sorted(collect(root)[0].items()):
            for message in messages:
                print(f"{page}\t{message.source}:{message.line}\t{message.shown()}")
        return 0
    checked, faults = check(root)
    for fault in faults:
        print(fault)
    print(f"{checked} message(s) checked, {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
