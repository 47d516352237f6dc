// Runs the Synchronet hand-back script against a stand-in for the objects it uses
// (bbs.start_time, bbs.logon_time, bbs.hangup, time(), user.adjust_minutes,
// system.node_dir, File, log), and a stand-in of Synchronet's day as measured on 3.22:
// a call's time left is the day's time not yet used plus the minute balance, less the
// time since start_time; at log-off the time since logon_time is added to the day's
// time used (what is beyond the day's time comes out of the minute balance);
// MODUSER.DAT line 9 adds to the minute balance (taking only down to 0) and a
// 52-line DOOR.SYS line 42 sets it. Within a call the time left moves by exactly the
// net minutes; across two calls of a day, for each form Synchronet reads, the minutes
// the calls were online, the day's time left, the minute balance and the bank add up
// to what they were at the start.
"use strict";
const assert = require("assert");
const fs = require("fs");
const os = require("os");
const path = require("path");
const vm = require("vm");

const script = fs.readFileSync(process.argv[2], "utf8");

// One caller's day on Synchronet. Times in seconds.
class SynchronetDay {
  constructor({ day_minutes = 60, balance = 0 }) {
    this.day_seconds = day_minutes * 60;
    this.used_today = 0;
    this.balance = balance;  // the minute balance
    this.now = 1000000;
    this.node_dir = fs.mkdtempSync(path.join(os.tmpdir(), "minvault-js-")) + path.sep;
    this.logs = [];
  }
  cleanup() { fs.rmSync(this.node_dir, { recursive: true, force: true }); }

  logon() {
    this.call = { start_time: this.now, logon_time: this.now, hung_up: false, online_from: this.now };
    return this.call;
  }
  timeLeft() {
    return this.day_seconds - this.used_today + this.balance * 60 - (this.now - this.call.start_time);
  }
  pass(minutes) { this.now += minutes * 60; }

  // What Synchronet does after the door: the read-back of the form's file, or the
  // post-door script.
  afterDoor(form) {
    const file = (name) => path.join(this.node_dir, name);
    if (form === "moduser" && fs.existsSync(file("MODUSER.DAT"))) {
      const minutes = parseInt(fs.readFileSync(file("MODUSER.DAT"), "latin1").split("\r\n")[8], 10);
      this.balance = Math.max(0, this.balance + minutes);
      fs.unlinkSync(file("MODUSER.DAT"));
    } else if (form === "doorsys") {
      const line42 = fs.readFileSync(file("DOOR.SYS"), "latin1").split("\r\n")[41];
      if (/^\d+$/.test(line42)) this.balance = parseInt(line42, 10);
    } else if (form === "result") {
      this.runScript();
    }
  }
  runScript() {
    const day = this;
    const call = this.call;
    const bbs = {
      get start_time() { return call.start_time; }, set start_time(v) { call.start_time = v; },
      get logon_time() { return call.logon_time; }, set logon_time(v) { call.logon_time = v; },
      hangup() { call.hung_up = true; },
    };
    const user = { adjust_minutes(m) { day.balance += m; return true; } };
    class File {
      constructor(name) { this.name = name; }
      get exists() { return fs.existsSync(this.name); }
      open(mode) { assert.strictEqual(mode, "r"); return this.exists; }
      readAll() { return fs.readFileSync(this.name, "utf8").split("\n").filter((l, i, a) => i < a.length - 1 || l); }
      close() {}
      remove() { fs.unlinkSync(this.name); return true; }
    }
    vm.runInContext(script, vm.createContext({
      bbs, user, system: { node_dir: this.node_dir }, File, time: () => this.now,
      log: (level, text) => this.logs.push(text), LOG_ERR: 3, LOG_WARNING: 4, LOG_INFO: 6,
    }));
  }

  logoff() {
    const counted = this.now - this.call.logon_time;
    const day_left = Math.max(0, this.day_seconds - this.used_today);
    if (counted > day_left) this.balance = Math.max(0, this.balance - Math.ceil((counted - day_left) / 60));
    this.used_today = Math.min(this.day_seconds, this.used_today + Math.max(0, counted));
    const online = this.now - this.call.online_from;
    this.call = null;
    return online;
  }
}

// The door's side of one move, as it writes each form's file: net minutes moved into
// the caller's time this call, the time left, the log-off request.
function doorWrites(day, form, net, left, logoff, door_sys_balance) {
  const file = (name) => path.join(day.node_dir, name);
  if (form === "result") {
    fs.writeFileSync(file("minvault.res"), `net=${net}\nleft=${left}\nlogoff=${logoff ? 1 : 0}\n`);
  } else if (form === "moduser") {
    fs.writeFileSync(file("MODUSER.DAT"), "0\r\n" + "\r\n".repeat(7) + `${net}\r\n`);
  } else if (form === "doorsys") {
    const lines = Array.from({ length: 52 }, (_, i) => `line ${i + 1}`);
    lines[41] = String(Math.max(0, door_sys_balance + net));
    fs.writeFileSync(file("DOOR.SYS"), lines.join("\r\n") + "\r\n");
  }
}

// A call: online `before` minutes, then the door's moves (positive: withdraw), then
// log-off (at once, or when the door asked for it). Returns the minutes online.
function call(day, form, bank, moves, before = 5) {
  day.logon();
  day.pass(Math.min(before, Math.floor(day.timeLeft() / 60)));  // no call outlasts its time
  const door_sys_balance = day.balance;  // DOOR.SYS line 42 as Synchronet writes it
  let net = 0;
  let logoff = false;
  for (const move of moves) {
    const left = Math.floor(day.timeLeft() / 60) + net;  // as the door counts it
    const minutes = move === "all" ? -left : move;
    net += minutes;
    bank.minutes -= minutes;
    logoff = move === "all";
    doorWrites(day, form, net, Math.floor(day.timeLeft() / 60) + net, logoff, door_sys_balance);
  }
  const left_before = day.timeLeft();
  day.afterDoor(form);
  assert.strictEqual(day.timeLeft() - left_before, net * 60, `${form}: the call's time left moves by net`);
  assert.strictEqual(day.call.hung_up, logoff, `${form}: the call ends when, and only when, the door asked`);
  return day.logoff() / 60;
}

const days = [
  // (form, balance at start, first call's moves, second call's moves); a form that
  // takes time back only from the balance deposits no more than it.
  { name: "result: deposit, then withdraw", form: "result", balance: 0, calls: [[-10], [5]] },
  { name: "result: withdraw more than used", form: "result", balance: 0, calls: [[-10], [25]] },
  { name: "result: deposit all", form: "result", balance: 0, calls: [["all"], []] },
  { name: "result: deposit, then deposit all", form: "result", balance: 0, calls: [[-10], ["all"]] },
  { name: "moduser: withdraw twice", form: "moduser", balance: 0, calls: [[5], [3]] },
  { name: "doorsys: deposit, then withdraw", form: "doorsys", balance: 20, calls: [[-10], [5]] },
];
for (const d of days) {
  const day = new SynchronetDay({ balance: d.balance });
  const bank = { minutes: 30 };
  const start = 60 + d.balance + bank.minutes;
  let online = 0;
  for (const moves of d.calls) online += call(day, d.form, bank, moves);
  const day_left = (day.day_seconds - day.used_today) / 60;
  assert.strictEqual(online + day_left + day.balance + bank.minutes, start,
                     `${d.name}: minutes online, the day's time left, the balance and the bank add up to the start`);
  day.cleanup();
}

// Without logon_time the next call of the day gets a deposit back: the stand-in tells.
{
  const day = new SynchronetDay({});
  day.logon();
  day.pass(5);
  day.call.start_time -= 600;  // the old script's move
  day.logoff();
  assert.strictEqual((day.day_seconds - day.used_today) / 60, 55, "only logon_time moves the day's count");
  day.cleanup();
}

// The file's own cases, within one call.
for (const c of [
  { name: "no file", result: undefined, moved: 0, logs: 0 },
  { name: "no net line", result: "left=3\n", moved: 0, logs: 1 },
  { name: "zero", result: "net=0\nleft=20\nlogoff=0\n", moved: 0, logs: 0 },
]) {
  const day = new SynchronetDay({});
  day.logon();
  day.pass(10);
  if (c.result !== undefined) fs.writeFileSync(path.join(day.node_dir, "minvault.res"), c.result);
  const before = day.timeLeft();
  day.runScript();
  assert.strictEqual(day.timeLeft() - before, c.moved, c.name);
  assert.strictEqual(day.logs.length, c.logs, c.name + ": log lines");
  assert.strictEqual(fs.existsSync(path.join(day.node_dir, "minvault.res")), false, c.name + ": never applied twice");
  day.cleanup();
}

console.log("minvault-time.js: all cases passed");
