/*
 * Wraps SQLite's default VFS so that calls which change files are counted and one chosen call ends
 * the process. installCrashVfs keeps a pointer to the wrapped VFS and registers a modified copy of
 * it as the new default. Files opened from then on carry a wrapper handle, whose methods pass each
 * call on to the wrapped handle stored behind it. Writes, truncates, syncs and deletes first go
 * through a shared counter, which compares itself with the kill point. Installation must come
 * before the database is opened, since a connection keeps the VFS it was opened with.
 */
#include "tests/reliability/crash_vfs.h"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace pelko::testing {

namespace {

// The wrapped VFS; null until the first installation, so it also tells whether the wrapper is
// already registered.
sqlite3_vfs* real = nullptr;
// SQLite keeps the pointer it is given at registration, so this object needs static lifetime.
sqlite3_vfs crashVfs;
std::uint64_t killAt = 0;
std::uint64_t calls = 0;

// Runs before the real call, so the chosen operation itself does not happen: with killAt 3, two
// changes are made and the third is not.
void step() {
  ++calls;
  if (killAt != 0 && calls == killAt) ::kill(::getpid(), SIGKILL);
}

// base must stay the first member, because SQLite sees only a sqlite3_file pointer and the methods
// cast it back to File.
struct File {
  sqlite3_file base;
  sqlite3_file* inner;  // lives right behind this struct
};

sqlite3_file* inner(sqlite3_file* f) { return reinterpret_cast<File*>(f)->inner; }

int xClose(sqlite3_file* f) {
  int rc = inner(f)->pMethods ? inner(f)->pMethods->xClose(inner(f)) : SQLITE_OK;
  return rc;
}
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
  return inner(f)->pMethods->xRead(inner(f), p, n, off);
}
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  step();
  return inner(f)->pMethods->xWrite(inner(f), p, n, off);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  step();
  return inner(f)->pMethods->xTruncate(inner(f), size);
}
int xSync(sqlite3_file* f, int flags) {
  step();
  return inner(f)->pMethods->xSync(inner(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return inner(f)->pMethods->xFileSize(inner(f), size); }
int xLock(sqlite3_file* f, int l) { return inner(f)->pMethods->xLock(inner(f), l); }
int xUnlock(sqlite3_file* f, int l) { return inner(f)->pMethods->xUnlock(inner(f), l); }
int xCheckReservedLock(sqlite3_file* f, int* out) { return inner(f)->pMethods->xCheckReservedLock(inner(f), out); }
int xFileControl(sqlite3_file* f, int op, void* arg) { return inner(f)->pMethods->xFileControl(inner(f), op, arg); }
int xSectorSize(sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); }
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
  return inner(f)->pMethods->xShmMap(inner(f), region, size, extend, p);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); }
int xShmUnmap(sqlite3_file* f, int del) { return inner(f)->pMethods->xShmUnmap(inner(f), del); }

// The journal modes the store uses need no memory-mapped I/O: version 2.
const sqlite3_io_methods methods = {
    2,        xClose,        xRead,      xWrite,           xTruncate,   xSync,
    xFileSize, xLock,        xUnlock,    xCheckReservedLock, xFileControl, xSectorSize,
    xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap, nullptr, nullptr};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  File* file = reinterpret_cast<File*>(f);
  // The inner handle starts right after this struct, in the extra room that szOsFile makes SQLite
  // allocate.
  file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
  std::memset(file->inner, 0, static_cast<std::size_t>(real->szOsFile));
  const int rc = real->xOpen(real, name, file->inner, flags, outFlags);
  // SQLite calls xClose when pMethods is set, even after a failed open, so the wrapper sets it
  // exactly when the inner handle did.
  file->base.pMethods = file->inner->pMethods ? &methods : nullptr;
  return rc;
}
int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
  step();
  return real->xDelete(real, name, syncDir);
}
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return real->xAccess(real, name, flags, out); }
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return real->xFullPathname(real, name, n, out);
}

}  // namespace

void installCrashVfs(std::uint64_t killAtCall) {
  killAt = killAtCall;
  calls = 0;
  if (real) return;
  sqlite3_initialize();
  // Must be looked up before the registration below; afterwards the default would be the wrapper
  // itself, and its calls would recurse.
  real = sqlite3_vfs_find(nullptr);
  if (!real) std::abort();
  crashVfs = *real;
  crashVfs.iVersion = 1;  // no time or system-call overrides needed
  crashVfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
  crashVfs.zName = "pelko-crash";
  crashVfs.pNext = nullptr;
  crashVfs.xOpen = xOpen;
  crashVfs.xDelete = xDelete;
  crashVfs.xAccess = xAccess;
  crashVfs.xFullPathname = xFullPathname;
  if (sqlite3_vfs_register(&crashVfs, 1) != SQLITE_OK) std::abort();
}

std::uint64_t crashVfsCalls() { return calls; }

}  // namespace pelko::testing
