// An LD_PRELOAD library that kills its process with SIGKILL at one chosen file call,
// just before or just after it, to play a door killed at that point of a transaction.
//
// Settings (all needed, else nothing happens):
//   MINVAULT_KILL_CALL   pwrite, write, fsync, fdatasync, ftruncate or rename
//   MINVAULT_KILL_MATCH  a part of the path (for rename: of the new name)
//   MINVAULT_KILL_NTH    which matching call, counted from 1
//   MINVAULT_KILL_WHEN   before or after
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static unsigned long seen;

static int Wanted(const char* call, const char* path) {
  const char* want_call = getenv("MINVAULT_KILL_CALL");
  const char* match = getenv("MINVAULT_KILL_MATCH");
  const char* nth = getenv("MINVAULT_KILL_NTH");
  if (want_call == NULL || match == NULL || nth == NULL || path == NULL) return 0;
  if (strcmp(want_call, call) != 0 || strstr(path, match) == NULL) return 0;
  return ++seen == strtoul(nth, NULL, 10);
}

static int Before(void) {
  const char* when = getenv("MINVAULT_KILL_WHEN");
  return when != NULL && strcmp(when, "before") == 0;
}

static void Die(void) {
  kill(getpid(), SIGKILL);
  for (;;) pause();
}

// dlsym gives an object pointer; POSIX lets it stand for a function, copied bitwise.
static void Resolve(void* slot, const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  memcpy(slot, &found, sizeof found);
}

static const char* FdPath(int fd, char* buffer, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, buffer, size - 1);
  if (n < 0) return NULL;
  buffer[n] = '\0';
  return buffer;
}

#define AROUND(call_name, path, real_call)      \
  do {                                          \
    const int hit = Wanted(call_name, path);    \
    if (hit && Before()) Die();                 \
    __typeof__(real_call) result = real_call;   \
    if (hit) Die();                             \
    return result;                              \
  } while (0)

ssize_t pwrite(int fd, const void* data, size_t count, off_t at) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  if (real == NULL) Resolve(&real, "pwrite");
  char path[PATH_MAX];
  AROUND("pwrite", FdPath(fd, path, sizeof path), real(fd, data, count, at));
}

ssize_t write(int fd, const void* data, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == NULL) Resolve(&real, "write");
  char path[PATH_MAX];
  AROUND("write", FdPath(fd, path, sizeof path), real(fd, data, count));
}

int fsync(int fd) {
  static int (*real)(int);
  if (real == NULL) Resolve(&real, "fsync");
  char path[PATH_MAX];
  AROUND("fsync", FdPath(fd, path, sizeof path), real(fd));
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (real == NULL) Resolve(&real, "fdatasync");
  char path[PATH_MAX];
  AROUND("fdatasync", FdPath(fd, path, sizeof path), real(fd));
}

int ftruncate(int fd, off_t length) {
  static int (*real)(int, off_t);
  if (real == NULL) Resolve(&real, "ftruncate");
  char path[PATH_MAX];
  AROUND("ftruncate", FdPath(fd, path, sizeof path), real(fd, length));
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) Resolve(&real, "rename");
  AROUND("rename", to, real(from, to));
}
