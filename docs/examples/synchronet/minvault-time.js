// Applies the minutes a Minvault call moved to the caller's live Synchronet session
// and to the day's count of time used.
//
// Loaded after the door ends, from modopts.ini:
//   [xtrn:MINVAULT]
//   eval_after_exec = load("minvault-time.js")
// with the door's configuration file saying MINVAULT_HANDBACK=result and its drop
// file in the node directory. The door leaves minvault.res there: "net=<minutes>"
// (signed: moved into the caller's time), "left=<minutes>", "logoff=<0|1>".
//
// Synchronet counts the call's time from bbs.start_time and the day's time used
// (taken at log-off, and what the next call of the day is allowed) from
// bbs.logon_time, so both move together: taking N minutes moves both N minutes
// earlier; giving N moves both later by at most the whole minutes already used this
// call and adds the rest with user.adjust_minutes, so the caller gets exactly N, now
// and on the next call of the day. With logoff=1 (the caller deposited all of the
// time left) the call is ended here, as the door told the caller. The file is
// deleted once read.

function minvault_apply_result() {
  var path = system.node_dir + "minvault.res";
  var file = new File(path);
  if (!file.exists) return 0;  // no transaction this call
  if (!file.open("r")) {
    log(LOG_ERR, "Minvault: cannot read " + path);
    return 0;
  }
  var lines = file.readAll();
  file.close();
  if (!file.remove()) log(LOG_WARNING, "Minvault: cannot delete " + path);

  var net = null;
  var logoff = false;
  for (var i = 0; i < lines.length; i++) {
    var match = /^net=(-?\d+)\s*$/.exec(lines[i]);
    if (match) net = parseInt(match[1], 10);
    if (/^logoff=1\s*$/.test(lines[i])) logoff = true;
  }
  if (net === null) {
    log(LOG_ERR, "Minvault: no net minutes in " + path);
    return 0;
  }

  if (net < 0) {
    bbs.start_time -= -net * 60;
    bbs.logon_time -= -net * 60;
    log(LOG_INFO, "Minvault: took " + (-net) + " minutes from this call and the day");
  } else if (net > 0) {
    var used_minutes = Math.max(0, Math.floor((time() - bbs.start_time) / 60));
    var back = Math.min(net, used_minutes);
    bbs.start_time += back * 60;
    bbs.logon_time += back * 60;
    var rest = net - back;
    if (rest > 0) user.adjust_minutes(rest);
    log(LOG_INFO, "Minvault: gave " + net + " minutes (" + back + " of this call's time back, " + rest +
                      " to the minute balance)");
  }
  if (logoff) {
    log(LOG_INFO, "Minvault: the caller deposited all time left; ending the call");
    bbs.hangup();
  }
  return net;
}

minvault_apply_result();
