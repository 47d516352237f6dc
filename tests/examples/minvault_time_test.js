// Runs the Synchronet hand-back script against a stand-in for the objects it uses
// (bbs.start_time, time(), user.adjust_minutes, system.node_dir, File, log) and checks
// that the caller's time left moves by exactly the net minutes of the result file.
"use strict";
const assert = require("assert");
const fs = require("fs");
const os = require("os");
const path = require("path");
const vm = require("vm");

const script = fs.readFileSync(process.argv[2], "utf8");

// One session: now, the session's start, the minute balance and the day's limit.
// Time left is the day's limit less the minutes used, plus the minute balance.
function runSession({ result, used_seconds, minutes = 0, limit_minutes = 60 }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "minvault-js-"));
  const res = path.join(dir, "minvault.res");
  if (result !== undefined) fs.writeFileSync(res, result);
  const now = 1000000;
  const session = {
    bbs: { start_time: now - used_seconds },
    user: { minutes, adjust_minutes(m) { this.minutes += m; return true; } },
    system: { node_dir: dir + path.sep },
    logs: [],
  };
  class File {
    constructor(name) { this.name = name; }
    get exists() { return fs.existsSync(this.name); }
    open(mode) { assert.strictEqual(mode, "r"); return this.exists; }
    readAll() { return fs.readFileSync(this.name, "utf8").split("\n").filter((l, i, a) => i < a.length - 1 || l); }
    close() {}
    remove() { fs.unlinkSync(this.name); return true; }
  }
  const context = vm.createContext({
    bbs: session.bbs, user: session.user, system: session.system, File, time: () => now,
    log: (level, text) => session.logs.push(text), LOG_ERR: 3, LOG_WARNING: 4, LOG_INFO: 6,
  });
  const timeLeft = () =>
    limit_minutes * 60 - (now - session.bbs.start_time) + session.user.minutes * 60;
  const before = timeLeft();
  vm.runInContext(script, context);
  const after = timeLeft();
  const left = fs.existsSync(res);
  fs.rmSync(dir, { recursive: true, force: true });
  return { moved_seconds: after - before, minutes: session.user.minutes, start_moved: session.bbs.start_time - (now - used_seconds), logs: session.logs, left };
}

const cases = [
  { name: "give less than the time used", result: "net=5\nleft=40\nlogoff=0\n", used: 600, net: 5, balance: 0 },
  { name: "give more than the time used", result: "net=25\nleft=40\nlogoff=0\n", used: 610, net: 25, balance: 15 },
  { name: "give with nothing used yet", result: "net=3\nleft=40\nlogoff=0\n", used: 30, net: 3, balance: 3 },
  { name: "take", result: "net=-12\nleft=8\nlogoff=0\n", used: 600, net: -12, balance: 0 },
  { name: "zero", result: "net=0\nleft=20\nlogoff=0\n", used: 600, net: 0, balance: 0 },
];
for (const c of cases) {
  const got = runSession({ result: c.result, used_seconds: c.used });
  assert.strictEqual(got.moved_seconds, c.net * 60, c.name + ": the time left moves by exactly net minutes");
  assert.strictEqual(got.minutes, c.balance, c.name + ": the minute balance takes only what start_time cannot");
  assert.ok(got.start_moved <= c.used, c.name + ": start_time never moves past now");
  assert.strictEqual(got.left, false, c.name + ": the file is deleted");
  if (c.net !== 0) assert.strictEqual(got.logs.length, 1, c.name + ": one log line");
}

const missing = runSession({ used_seconds: 600 });
assert.strictEqual(missing.moved_seconds, 0, "no file: nothing moves");
assert.strictEqual(missing.logs.length, 0, "no file: nothing logged");

const broken = runSession({ result: "left=3\n", used_seconds: 600 });
assert.strictEqual(broken.moved_seconds, 0, "no net line: nothing moves");
assert.strictEqual(broken.left, false, "a broken file is not applied twice");
assert.ok(broken.logs[0].includes("no net minutes"));

console.log("minvault-time.js: all cases passed");
