// An LD_PRELOAD library that makes file writes fail the way a full or failing disk
// does: write, pwrite, writev, fsync, fdatasync and rename on chosen files return
// ENOSPC or EIO on a schedule or with a probability, both set by the environment.
// Sockets, terminals and pipes are never touched, so a door's telnet line and its
// diagnostics go on working while its files fail.
//
// Settings (all optional but one of EVERY or PROBABILITY, without which nothing fails):
//   MINVAULT_FAULT_MATCH        comma-separated parts of paths that may fail
//                               (default "minvault.dat,doors.tmp")
//   MINVAULT_FAULT_CALLS        comma-separated calls that may fail
//                               (default "write,pwrite,writev,fsync,fdatasync,rename")
//   MINVAULT_FAULT_EVERY        fail every Nth eligible call
//   MINVAULT_FAULT_PROBABILITY  fail an eligible call with this chance (0 to 1)
//   MINVAULT_FAULT_AFTER        leave the first N eligible calls alone
//   MINVAULT_FAULT_LIMIT        inject at most N faults in this process
//   MINVAULT_FAULT_ERRNO        ENOSPC, EIO or mixed (default mixed)
//   MINVAULT_FAULT_SHORT        1: a failing write of more than one byte first writes
//                               half of it and reports that short count; the next
//                               write on the same descriptor then fails (disk full)
//   MINVAULT_FAULT_SEED         seed of the probability (default: the process id)
//   MINVAULT_FAULT_REPORT       file to which one line per injected fault is appended:
//                               "<pid> <call> <errno name> <path>"; the failure that
//                               follows a short write names its call "<call>-after-short"
//
// A stop instead of a fault, so that a test can kill the program at an exact point
// between two writes:
//   MINVAULT_STOP_AT            "<call>:<file name>:<before|after>" (any call above but
//                               writev): the first such call
//                               on a file of that name (a shell pattern: any directory,
//                               any case) once
//                               armed stops the process with SIGSTOP, before or after
//                               the call is carried out; once only
//   MINVAULT_STOP_ARM           the stop is armed once this file exists (default: at once)
//   The stop is reported as "<pid> stop-<call>-<before|after> - <path>". Only the
//   process the shim was loaded into stops, never a child it forks.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef ssize_t (*WritevFn)(int, const struct iovec*, int);
typedef int (*SyncFn)(int);
typedef int (*RenameFn)(const char*, const char*);

enum Call { CALL_WRITE, CALL_PWRITE, CALL_WRITEV, CALL_FSYNC, CALL_FDATASYNC, CALL_RENAME, CALL_COUNT };
static const char* const call_names[CALL_COUNT] = {"write", "pwrite", "writev", "fsync", "fdatasync", "rename"};

enum ErrnoChoice { ERRNO_ENOSPC, ERRNO_EIO, ERRNO_MIXED };

static struct {
  int ready;
  pid_t pid;  // the process the stop is aimed at; a child it forks never stops
  char match[1024];
  int calls[CALL_COUNT];
  unsigned long every;
  double probability;
  unsigned long after;
  unsigned long limit;
  enum ErrnoChoice errno_choice;
  int short_writes;
  uint64_t random_state;
  char report[PATH_MAX];
  unsigned long eligible;
  unsigned long injected;
  int pending_fd;  // a descriptor whose next write fails after a short one; -1 if none
  int stop_call;   // the call that stops the process; -1 if none (or stopped already)
  int stop_after;  // 1: after the call is carried out
  char stop_name[256];
  char stop_arm[PATH_MAX];
  char stop_path[PATH_MAX];  // the file of a stop after the call, for its report
} shim = {.pending_fd = -1, .stop_call = -1};

static pthread_mutex_t shim_mutex = PTHREAD_MUTEX_INITIALIZER;

static WriteFn real_write;
static PwriteFn real_pwrite;
static WritevFn real_writev;
static SyncFn real_fsync;
static SyncFn real_fdatasync;
static RenameFn real_rename;

// dlsym gives an object pointer; POSIX lets it stand for a function, copied bitwise.
static void Resolve(void* slot, const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  memcpy(slot, &found, sizeof found);
}

static void ResolveReal(void) {
  if (real_write) return;
  Resolve(&real_pwrite, "pwrite");
  Resolve(&real_writev, "writev");
  Resolve(&real_fsync, "fsync");
  Resolve(&real_fdatasync, "fdatasync");
  Resolve(&real_rename, "rename");
  Resolve(&real_write, "write");  // last: it marks the others as resolved
}

static int ListHas(const char* list, const char* word) {
  const size_t length = strlen(word);
  for (const char* at = list; *at;) {
    const char* end = strchr(at, ',');
    const size_t item = end ? (size_t)(end - at) : strlen(at);
    if (item == length && strncmp(at, word, length) == 0) return 1;
    if (!end) break;
    at = end + 1;
  }
  return 0;
}

static unsigned long EnvUnsigned(const char* name, unsigned long fallback) {
  const char* value = getenv(name);
  if (!value || !*value) return fallback;
  char* end = NULL;
  const unsigned long parsed = strtoul(value, &end, 10);
  return (end && *end == '\0') ? parsed : fallback;
}

__attribute__((constructor)) static void ShimInit(void) {
  ResolveReal();
  const char* match = getenv("MINVAULT_FAULT_MATCH");
  snprintf(shim.match, sizeof shim.match, "%s", match && *match ? match : "minvault.dat,doors.tmp");
  const char* calls = getenv("MINVAULT_FAULT_CALLS");
  for (int call = 0; call < CALL_COUNT; ++call) {
    shim.calls[call] = (calls && *calls) ? ListHas(calls, call_names[call]) : 1;
  }
  shim.every = EnvUnsigned("MINVAULT_FAULT_EVERY", 0);
  const char* probability = getenv("MINVAULT_FAULT_PROBABILITY");
  shim.probability = probability ? strtod(probability, NULL) : 0.0;
  shim.after = EnvUnsigned("MINVAULT_FAULT_AFTER", 0);
  shim.limit = EnvUnsigned("MINVAULT_FAULT_LIMIT", ULONG_MAX);
  const char* choice = getenv("MINVAULT_FAULT_ERRNO");
  shim.errno_choice = ERRNO_MIXED;
  if (choice && strcmp(choice, "ENOSPC") == 0) shim.errno_choice = ERRNO_ENOSPC;
  if (choice && strcmp(choice, "EIO") == 0) shim.errno_choice = ERRNO_EIO;
  shim.short_writes = EnvUnsigned("MINVAULT_FAULT_SHORT", 0) != 0;
  shim.random_state = EnvUnsigned("MINVAULT_FAULT_SEED", (unsigned long)getpid()) * 2654435761u + 1;
  const char* report = getenv("MINVAULT_FAULT_REPORT");
  snprintf(shim.report, sizeof shim.report, "%s", report ? report : "");
  const char* stop = getenv("MINVAULT_STOP_AT");
  char call_name[32] = "", file_name[256] = "", when[16] = "";
  if (stop && sscanf(stop, "%31[^:]:%255[^:]:%15s", call_name, file_name, when) == 3) {
    for (int call = 0; call < CALL_COUNT; ++call) {
      if (strcmp(call_names[call], call_name) == 0) shim.stop_call = call;
    }
    shim.stop_after = strcmp(when, "after") == 0;
    snprintf(shim.stop_name, sizeof shim.stop_name, "%s", file_name);
    const char* arm = getenv("MINVAULT_STOP_ARM");
    snprintf(shim.stop_arm, sizeof shim.stop_arm, "%s", arm ? arm : "");
  }
  shim.pid = getpid();
  shim.ready = 1;
}

// xorshift64*: enough for a schedule of faults, and the same for the same seed.
static double NextRandom(void) {
  uint64_t x = shim.random_state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  shim.random_state = x;
  return (double)((x * 2685821657736338717ull) >> 11) / 9007199254740992.0;
}

static int MatchesPath(const char* path) {
  for (const char* at = shim.match; *at;) {
    const char* end = strchr(at, ',');
    const size_t item = end ? (size_t)(end - at) : strlen(at);
    if (item > 0) {
      char part[256];
      const size_t copied = item < sizeof part - 1 ? item : sizeof part - 1;
      memcpy(part, at, copied);
      part[copied] = '\0';
      if (strstr(path, part)) return 1;
    }
    if (!end) break;
    at = end + 1;
  }
  return 0;
}

// The path of a regular file open on fd, or 0 when fd is anything else.
static int RegularFilePath(int fd, char* path, size_t size) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, size - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  return 1;
}

static void Report(enum Call call, int error, const char* path, int after_short);

// Whether this call on path is the armed stop; it fires once only.
static int TakeStop(enum Call call, const char* path) {
  // A child the program forks (root's recovery as another user) goes on: the test
  // watches and kills the program itself.
  if (!shim.ready || (int)call != shim.stop_call || getpid() != shim.pid) return 0;
  const char* slash = strrchr(path, '/');
  if (fnmatch(shim.stop_name, slash ? slash + 1 : path, FNM_CASEFOLD | FNM_PERIOD) != 0) return 0;
  if (shim.stop_arm[0] && access(shim.stop_arm, F_OK) != 0) return 0;
  pthread_mutex_lock(&shim_mutex);
  const int mine = shim.stop_call == (int)call;
  shim.stop_call = -1;
  pthread_mutex_unlock(&shim_mutex);
  return mine;
}

// Stops the process where the stop was aimed; the test that armed it kills it there.
static void Stop(enum Call call, const char* path) {
  Report(call, -1, path, 0);
  raise(SIGSTOP);
}

// The armed stop for this call on fd, or on path when fd is -1: 1 before the call,
// 2 after it, 0 none. A stop before the call happens here.
static int StopBefore(enum Call call, int fd, const char* path) {
  if (shim.stop_call != (int)call) return 0;
  char fd_path[PATH_MAX];
  if (fd >= 0) {
    if (!RegularFilePath(fd, fd_path, sizeof fd_path)) return 0;
    path = fd_path;
  }
  if (!TakeStop(call, path)) return 0;
  if (shim.stop_after) {
    snprintf(shim.stop_path, sizeof shim.stop_path, "%s", path);
    return 2;
  }
  Stop(call, path);
  return 1;
}

static void StopAfter(enum Call call, int stop) {
  if (stop == 2) Stop(call, shim.stop_path);
}

static int ChooseErrno(void) {
  switch (shim.errno_choice) {
    case ERRNO_ENOSPC: return ENOSPC;
    case ERRNO_EIO: return EIO;
    case ERRNO_MIXED: break;
  }
  return NextRandom() < 0.5 ? ENOSPC : EIO;
}

static void Report(enum Call call, int error, const char* path, int after_short) {
  if (!shim.report[0]) return;
  const int fd = open(shim.report, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[PATH_MAX + 64];
  int length;
  if (error < 0) {
    length = snprintf(line, sizeof line, "%d stop-%s-%s - %s\n", (int)getpid(), call_names[call],
                      shim.stop_after ? "after" : "before", path);
  } else {
    length = snprintf(line, sizeof line, "%d %s%s %s %s\n", (int)getpid(), call_names[call],
                      after_short ? "-after-short" : "", error == ENOSPC ? "ENOSPC" : "EIO", path);
  }
  if (length > 0) {
    const size_t count = (size_t)length < sizeof line ? (size_t)length : sizeof line - 1;
    (void)real_write(fd, line, count);  // one append, so lines of many processes stay whole
  }
  close(fd);
}

// Decides under the mutex whether this eligible call fails; 0 means it goes through.
static int Decide(enum Call call, const char* path) {
  if (!shim.ready || !shim.calls[call] || !MatchesPath(path)) return 0;
  int error = 0;
  pthread_mutex_lock(&shim_mutex);
  const unsigned long number = ++shim.eligible;
  if (number > shim.after && shim.injected < shim.limit) {
    const int scheduled = shim.every > 0 && (number - shim.after) % shim.every == 0;
    const int chosen = shim.probability > 0.0 && NextRandom() < shim.probability;
    if (scheduled || chosen) {
      error = ChooseErrno();
      ++shim.injected;
    }
  }
  pthread_mutex_unlock(&shim_mutex);
  if (error) Report(call, error, path, 0);
  return error;
}

// A write that fails because of an earlier short write on the same descriptor.
static int TakePendingFailure(int fd) {
  pthread_mutex_lock(&shim_mutex);
  const int pending = shim.pending_fd == fd;
  if (pending) shim.pending_fd = -1;
  pthread_mutex_unlock(&shim_mutex);
  return pending;
}

static ssize_t FaultWrite(enum Call call, int fd, size_t count, int* error) {
  *error = 0;
  char path[PATH_MAX];
  if (!RegularFilePath(fd, path, sizeof path)) return 0;
  if (TakePendingFailure(fd)) {
    *error = ENOSPC;
    Report(call, ENOSPC, path, 1);
    return 0;
  }
  *error = Decide(call, path);
  if (*error && shim.short_writes && count > 1) {
    pthread_mutex_lock(&shim_mutex);
    shim.pending_fd = fd;
    pthread_mutex_unlock(&shim_mutex);
    const ssize_t half = (ssize_t)(count / 2);
    *error = 0;
    return half;
  }
  return 0;
}

ssize_t write(int fd, const void* buffer, size_t count) {
  ResolveReal();
  const int stop = StopBefore(CALL_WRITE, fd, NULL);
  int error = 0;
  const ssize_t short_count = FaultWrite(CALL_WRITE, fd, count, &error);
  if (error) {
    errno = error;
    return -1;
  }
  const ssize_t written = real_write(fd, buffer, short_count > 0 ? (size_t)short_count : count);
  StopAfter(CALL_WRITE, stop);
  return written;
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  ResolveReal();
  const int stop = StopBefore(CALL_PWRITE, fd, NULL);
  int error = 0;
  const ssize_t short_count = FaultWrite(CALL_PWRITE, fd, count, &error);
  if (error) {
    errno = error;
    return -1;
  }
  const ssize_t written = real_pwrite(fd, buffer, short_count > 0 ? (size_t)short_count : count, offset);
  StopAfter(CALL_PWRITE, stop);
  return written;
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) { return pwrite(fd, buffer, count, offset); }

ssize_t writev(int fd, const struct iovec* vector, int count) {
  ResolveReal();
  char path[PATH_MAX];
  if (RegularFilePath(fd, path, sizeof path)) {
    const int error = Decide(CALL_WRITEV, path);
    if (error) {
      errno = error;
      return -1;
    }
  }
  return real_writev(fd, vector, count);
}

static int FaultSync(enum Call call, int fd) {
  char path[PATH_MAX];
  if (!RegularFilePath(fd, path, sizeof path)) return 0;
  return Decide(call, path);
}

int fsync(int fd) {
  ResolveReal();
  const int stop = StopBefore(CALL_FSYNC, fd, NULL);
  const int error = FaultSync(CALL_FSYNC, fd);
  if (error) {
    errno = error;
    return -1;
  }
  const int result = real_fsync(fd);
  StopAfter(CALL_FSYNC, stop);
  return result;
}

int fdatasync(int fd) {
  ResolveReal();
  const int stop = StopBefore(CALL_FDATASYNC, fd, NULL);
  const int error = FaultSync(CALL_FDATASYNC, fd);
  if (error) {
    errno = error;
    return -1;
  }
  const int result = real_fdatasync(fd);
  StopAfter(CALL_FDATASYNC, stop);
  return result;
}

int rename(const char* from, const char* to) {
  ResolveReal();
  const int stop = StopBefore(CALL_RENAME, -1, to);
  const int error = Decide(CALL_RENAME, to);
  if (error) {
    errno = error;
    return -1;
  }
  const int result = real_rename(from, to);
  StopAfter(CALL_RENAME, stop);
  return result;
}
