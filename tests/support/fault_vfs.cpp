/*
 * Puts a layer between SQLite and its default file layer that counts writes, truncations, syncs
 * and lock requests, and can make a chosen one fail. A Scope makes the layer SQLite's default, so
 * that connections opened meanwhile without naming another pass through open(), which gives each
 * file a wrapper and a table of forwarding methods. The methods for counted calls first ask
 * before(), which counts the call, runs the hook and returns either an error code or SQLITE_OK.
 * Counters, hook and armed failure are shared by all files of the one instance, so calls on
 * several connections add up.
 */
#include "support/fault_vfs.h"

#include <memory>
#include <utility>
#include <vector>

namespace fenmor::testing {

// A file of this layer: the real file's structure follows it in the same
// allocation (szOsFile), at `real`.
struct FaultVfs::File {
    // Must stay the first member: SQLite only knows the sqlite3_file, and its pointer is cast to
    // File and back.
    sqlite3_file header;
    FaultVfs* owner;
    FileRole role;
    sqlite3_file* real;
};

namespace {

// Rounds up to a multiple of 16, so that the real file's structure behind the File starts aligned:
// 32 stays 32, 33 becomes 48.
constexpr std::size_t aligned(std::size_t size) { return (size + 15) / 16 * 16; }

int index(FileCall call) { return static_cast<int>(call); }

// SQLite states the type of file in the open flags. Temporary files and everything else not tested
// here count as other.
FileRole roleOf(int flags) {
    if (flags & SQLITE_OPEN_MAIN_DB) return FileRole::database;
    if (flags & SQLITE_OPEN_MAIN_JOURNAL) return FileRole::journal;
    if (flags & SQLITE_OPEN_WAL) return FileRole::wal;
    return FileRole::other;
}

}  // namespace

FaultVfs& FaultVfs::instance() {
    static FaultVfs* vfs = new FaultVfs();  // never freed: connections may use it to the end
    return *vfs;
}

// Starts from a copy of the default layer, so that calls not replaced here keep its functions.
// Registered with 0, it stays out of use until a Scope makes it the default.
FaultVfs::FaultVfs() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.pNext = nullptr;
    vfs_.zName = name;
    // SQLite allocates this many bytes for each file, so they must hold both the wrapper and the
    // real file's structure.
    vfs_.szOsFile = static_cast<int>(aligned(sizeof(File))) + base_->szOsFile;
    vfs_.pAppData = this;
    // Every other call goes to the base layer's own functions, which look at
    // nothing of the layer they are called through.
    vfs_.xOpen = &FaultVfs::open;
    sqlite3_vfs_register(&vfs_, 0);
}

FaultVfs::Scope::Scope() {
    FaultVfs& vfs = instance();
    vfs.clear();
    sqlite3_vfs_register(&vfs.vfs_, 1);
}

// Only new connections go back to the base layer. Those still open keep their wrapped files, which
// forward as before with nothing armed.
FaultVfs::Scope::~Scope() {
    FaultVfs& vfs = instance();
    sqlite3_vfs_register(vfs.base_, 1);
    vfs.clear();
}

int FaultVfs::calls(FileCall call) const { return calls_[index(call)].load(); }

// Counts from the calls already made: after 3 writes, n = 2 arms write 5, and write 6 succeeds
// again. One failure is armed at a time, and its code is stored before its index, so a thread that
// meets the index finds the code ready.
void FaultVfs::failNth(FileCall call, int n, int code) {
    disarm();
    failCode_ = code;
    failAt_[index(call)] = calls_[index(call)].load() + n;
}

void FaultVfs::disarm() {
    // Zero matches no call, since before() numbers them from 1.
    for (auto& at : failAt_) at = 0;
    failed_ = false;
}

void FaultVfs::setHook(Hook hook) {
    std::shared_ptr<const Hook> made = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
    const std::lock_guard lock(hookLock_);
    hook_ = std::move(made);
}

// Disarms before the counters restart, or the new count could reach an old index.
void FaultVfs::clear() {
    disarm();
    setHook(nullptr);
    for (auto& count : calls_) count = 0;
}

int FaultVfs::before(FileCall call, FileRole role) {
    const int i = index(call);
    const int nth = ++calls_[i];
    std::shared_ptr<const Hook> hook;
    {
        const std::lock_guard lock(hookLock_);
        hook = hook_;
    }
    // Runs on a copy and outside the lock, so the hook may block or call setHook() itself, and
    // replacing it does not destroy it while it runs.
    if (hook) (*hook)(call, role);
    // Only one thread is given the index that fails.
    if (nth == failAt_[i].load()) {
        failed_ = true;
        return failCode_.load();
    }
    return SQLITE_OK;
}

int FaultVfs::open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* self = static_cast<FaultVfs*>(vfs->pAppData);
    auto* shim = reinterpret_cast<File*>(file);
    // Tells SQLite that there is nothing to close, should the real open fail without setting
    // methods.
    shim->header.pMethods = nullptr;
    shim->owner = self;
    shim->role = roleOf(flags);
    shim->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + aligned(sizeof(File)));
    // The base layer is handed its own structure, because pAppData of this one points to the
    // FaultVfs.
    const int result = self->base_->xOpen(self->base_, name, shim->real, flags, outFlags);
    // A real file with methods is closed through them, even after a failed
    // open; one without is not closed at all.
    if (shim->real->pMethods) shim->header.pMethods = methodsFor(shim->real->pMethods);
    return result;
}

namespace {

FaultVfs::File* of(sqlite3_file* file) { return reinterpret_cast<FaultVfs::File*>(file); }

}  // namespace

// The methods forward to the real file's; made once for each table of
// methods the base layer gives its files.
const sqlite3_io_methods* FaultVfs::methodsFor(const sqlite3_io_methods* realMethods) {
    static std::mutex lock;
    static std::vector<std::pair<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>>> made;
    const std::lock_guard held(lock);
    for (const auto& [real, ours] : made) {
        if (real == realMethods) return ours.get();
    }
    auto methods = std::make_unique<sqlite3_io_methods>();
    sqlite3_io_methods& m = *methods;
    // SQLite decides by the version which methods it may call, so the real file's is kept; methods
    // beyond it stay null.
    m.iVersion = realMethods->iVersion;
    m.xClose = [](sqlite3_file* f) { return of(f)->real->pMethods->xClose(of(f)->real); };
    m.xRead = [](sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
        return of(f)->real->pMethods->xRead(of(f)->real, out, amount, offset);
    };
    m.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        // A refused call returns before the real file is touched, so none of the data is written.
        if (const int refused = of(f)->owner->before(FileCall::write, of(f)->role)) return refused;
        return of(f)->real->pMethods->xWrite(of(f)->real, data, amount, offset);
    };
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        if (const int refused = of(f)->owner->before(FileCall::truncate, of(f)->role)) return refused;
        return of(f)->real->pMethods->xTruncate(of(f)->real, size);
    };
    m.xSync = [](sqlite3_file* f, int flags) {
        if (const int refused = of(f)->owner->before(FileCall::sync, of(f)->role)) return refused;
        return of(f)->real->pMethods->xSync(of(f)->real, flags);
    };
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return of(f)->real->pMethods->xFileSize(of(f)->real, size);
    };
    m.xLock = [](sqlite3_file* f, int level) {
        if (const int refused = of(f)->owner->before(FileCall::lock, of(f)->role)) return refused;
        return of(f)->real->pMethods->xLock(of(f)->real, level);
    };
    // Releasing a lock is neither counted nor refused.
    m.xUnlock = [](sqlite3_file* f, int level) { return of(f)->real->pMethods->xUnlock(of(f)->real, level); };
    m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return of(f)->real->pMethods->xCheckReservedLock(of(f)->real, out);
    };
    m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return of(f)->real->pMethods->xFileControl(of(f)->real, op, arg);
    };
    m.xSectorSize = [](sqlite3_file* f) { return of(f)->real->pMethods->xSectorSize(of(f)->real); };
    m.xDeviceCharacteristics = [](sqlite3_file* f) {
        return of(f)->real->pMethods->xDeviceCharacteristics(of(f)->real);
    };
    if (realMethods->iVersion >= 2) {
        m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
            return of(f)->real->pMethods->xShmMap(of(f)->real, region, size, extend, out);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            // Write-ahead log locks share the counter of xLock. Only taking one counts; a release
            // goes straight through.
            if (flags & SQLITE_SHM_LOCK) {
                if (const int refused = of(f)->owner->before(FileCall::lock, of(f)->role)) return refused;
            }
            return of(f)->real->pMethods->xShmLock(of(f)->real, offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) { of(f)->real->pMethods->xShmBarrier(of(f)->real); };
        m.xShmUnmap = [](sqlite3_file* f, int remove) { return of(f)->real->pMethods->xShmUnmap(of(f)->real, remove); };
    }
    if (realMethods->iVersion >= 3) {
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
            return of(f)->real->pMethods->xFetch(of(f)->real, offset, amount, out);
        };
        m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
            return of(f)->real->pMethods->xUnfetch(of(f)->real, offset, page);
        };
    }
    made.emplace_back(realMethods, std::move(methods));
    return made.back().second.get();
}

}  // namespace fenmor::testing
