#pragma once
// A slow disk for the benchmarks, whatever disk the machine has: an SQLite
// VFS over the default one that waits before every sync of a file (and, when
// asked, before every write), so that a figure that includes a sync on the
// thread it measures shows it plainly, and one that does not stays the same
// on a quiet or a busy disk. It counts the syncs too, those of the thread
// that loaded the program (the UI thread of a widget benchmark) apart.
//
//   FENMOR_BENCH_SLOW_SYNC_MS   wait this long before each sync (200 stands
//                               for a busy disk);
//   FENMOR_BENCH_SLOW_WRITE_MS  wait this long before each write to a file.
//
// Set, the VFS becomes SQLite's default as the program loads, so every
// connection the process opens afterwards goes through it, and the children
// a benchmark starts for its cold samples inherit the setting. Not set, the
// program's connections use SQLite's own VFS as before, and the counts stay
// at zero.

#include <sqlite3.h>

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace fenmor::bench {

class SlowDisk {
public:
    // The syncs since the program loaded (or since resetCounts()).
    static int syncs() { return state().syncs.load(); }
    static int syncsOnMainThread() { return state().mainThreadSyncs.load(); }
    static void resetCounts() {
        state().syncs = 0;
        state().mainThreadSyncs = 0;
    }
    static bool installed() { return state().installed; }
    static int syncDelayMs() { return state().syncDelayMs; }

    // While one lives, no wait is added (the counts go on): for the
    // generation of a benchmark ledger, which measures nothing.
    class Pause {
    public:
        Pause() { ++state().paused; }
        ~Pause() { --state().paused; }
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;
    };

    // Registers the VFS as the default when the environment asks for it;
    // called once as the program loads (below).
    static bool installFromEnvironment() {
        State& s = state();
        s.syncDelayMs = qEnvironmentVariableIntValue("FENMOR_BENCH_SLOW_SYNC_MS");
        s.writeDelayMs = qEnvironmentVariableIntValue("FENMOR_BENCH_SLOW_WRITE_MS");
        if (s.syncDelayMs <= 0 && s.writeDelayMs <= 0) return false;
        s.mainThread = std::this_thread::get_id();
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        if (!real) return false;
        s.real = real;
        s.vfs = *real;
        s.vfs.pNext = nullptr;
        s.vfs.zName = "fenmor-bench-slow-disk";
        s.vfs.pAppData = nullptr;
        s.vfs.szOsFile = int(sizeof(File)) + real->szOsFile;
        s.vfs.xOpen = &open;
        s.vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
            return realVfs()->xDelete(realVfs(), name, syncDir);
        };
        s.vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
            return realVfs()->xAccess(realVfs(), name, flags, out);
        };
        s.vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
            return realVfs()->xFullPathname(realVfs(), name, size, out);
        };
        s.vfs.xDlOpen = [](sqlite3_vfs*, const char* name) { return realVfs()->xDlOpen(realVfs(), name); };
        s.vfs.xDlError = [](sqlite3_vfs*, int size, char* out) { realVfs()->xDlError(realVfs(), size, out); };
        s.vfs.xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) {
            return realVfs()->xDlSym(realVfs(), handle, symbol);
        };
        s.vfs.xDlClose = [](sqlite3_vfs*, void* handle) { realVfs()->xDlClose(realVfs(), handle); };
        s.vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) {
            return realVfs()->xRandomness(realVfs(), size, out);
        };
        s.vfs.xSleep = [](sqlite3_vfs*, int micros) { return realVfs()->xSleep(realVfs(), micros); };
        s.vfs.xCurrentTime = [](sqlite3_vfs*, double* out) { return realVfs()->xCurrentTime(realVfs(), out); };
        s.vfs.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
            return realVfs()->xGetLastError(realVfs(), size, out);
        };
        if (real->iVersion >= 2 && real->xCurrentTimeInt64) {
            s.vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) {
                return realVfs()->xCurrentTimeInt64(realVfs(), out);
            };
        }
        if (real->iVersion >= 3) {
            s.vfs.xSetSystemCall = [](sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
                return realVfs()->xSetSystemCall(realVfs(), name, call);
            };
            s.vfs.xGetSystemCall = [](sqlite3_vfs*, const char* name) {
                return realVfs()->xGetSystemCall(realVfs(), name);
            };
            s.vfs.xNextSystemCall = [](sqlite3_vfs*, const char* name) {
                return realVfs()->xNextSystemCall(realVfs(), name);
            };
        }
        s.installed = sqlite3_vfs_register(&s.vfs, 1) == SQLITE_OK;
        return s.installed;
    }

private:
    // A file of this VFS: the real file's structure follows it in the same
    // allocation (szOsFile above).
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };

    struct State {
        sqlite3_vfs vfs{};
        sqlite3_vfs* real = nullptr;
        sqlite3_io_methods methods{};
        bool installed = false;
        int syncDelayMs = 0;
        int writeDelayMs = 0;
        std::thread::id mainThread{};
        std::atomic<int> paused{0};
        std::atomic<int> syncs{0};
        std::atomic<int> mainThreadSyncs{0};
    };
    static State& state() {
        static State s;
        return s;
    }
    static sqlite3_vfs* realVfs() { return state().real; }
    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

    static void wait(int ms) {
        if (ms > 0 && state().paused.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        auto* shim = reinterpret_cast<File*>(file);
        shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
        shim->base.pMethods = nullptr;
        const int result = realVfs()->xOpen(realVfs(), name, shim->real, flags, outFlags);
        if (shim->real->pMethods) shim->base.pMethods = methodsFor(shim->real->pMethods);
        return result;
    }

    // The methods forward to the real file's; every file of the default VFS
    // has the same ones, made once from the first file opened.
    static const sqlite3_io_methods* methodsFor(const sqlite3_io_methods* realMethods) {
        State& s = state();
        static std::once_flag made;
        std::call_once(made, [&] {
            s.methods.iVersion = realMethods->iVersion;
            s.methods.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
            s.methods.xRead = [](sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
                return real(f)->pMethods->xRead(real(f), out, amount, offset);
            };
            s.methods.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
                wait(state().writeDelayMs);
                return real(f)->pMethods->xWrite(real(f), data, amount, offset);
            };
            s.methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
                return real(f)->pMethods->xTruncate(real(f), size);
            };
            s.methods.xSync = [](sqlite3_file* f, int flags) {
                State& st = state();
                ++st.syncs;
                if (std::this_thread::get_id() == st.mainThread) ++st.mainThreadSyncs;
                wait(st.syncDelayMs);
                return real(f)->pMethods->xSync(real(f), flags);
            };
            s.methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
                return real(f)->pMethods->xFileSize(real(f), size);
            };
            s.methods.xLock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); };
            s.methods.xUnlock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); };
            s.methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
                return real(f)->pMethods->xCheckReservedLock(real(f), out);
            };
            s.methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
                return real(f)->pMethods->xFileControl(real(f), op, arg);
            };
            s.methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
            s.methods.xDeviceCharacteristics = [](sqlite3_file* f) {
                return real(f)->pMethods->xDeviceCharacteristics(real(f));
            };
            if (realMethods->iVersion >= 2) {
                s.methods.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
                    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
                };
                s.methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
                };
                s.methods.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
                s.methods.xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
                    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
                };
            }
            if (realMethods->iVersion >= 3) {
                s.methods.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
                    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
                };
                s.methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
                    return real(f)->pMethods->xUnfetch(real(f), offset, page);
                };
            }
        });
        return &s.methods;
    }
};

// Made as the program loads, before any connection is opened.
inline const bool slowDiskInstalled = SlowDisk::installFromEnvironment();

}  // namespace fenmor::bench
