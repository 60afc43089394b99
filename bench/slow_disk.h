#pragma once
// A slow disk for the benchmarks, whatever disk the machine has: the tests'
// SQLite file layer (tests/support/fault_vfs.h) made to wait before every
// sync of a file (and, when asked, before every write), so that a figure that
// includes a sync on the thread it measures shows it plainly, and one that
// does not stays the same on a quiet or a busy disk. It counts the syncs too,
// those of the thread that loaded the program (the UI thread of a widget
// benchmark) apart.
//
//   FENMOR_BENCH_SLOW_SYNC_MS   wait this long before each sync (200 stands
//                               for a busy disk);
//   FENMOR_BENCH_SLOW_WRITE_MS  wait this long before each write to a file.
//
// Set, the layer becomes SQLite's default as the program loads, so every
// connection the process opens afterwards goes through it, and the children
// a benchmark starts for its cold samples inherit the setting. Not set, the
// program's connections use SQLite's own VFS as before, and the counts stay
// at zero.

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/fault_vfs.h"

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

    // Makes the layer the default when the environment asks for it; called
    // once as the program loads (below).
    static bool installFromEnvironment() {
        State& s = state();
        s.syncDelayMs = qEnvironmentVariableIntValue("FENMOR_BENCH_SLOW_SYNC_MS");
        s.writeDelayMs = qEnvironmentVariableIntValue("FENMOR_BENCH_SLOW_WRITE_MS");
        if (s.syncDelayMs <= 0 && s.writeDelayMs <= 0) return false;
        s.mainThread = std::this_thread::get_id();
        // The default for the rest of the program: never ended.
        static const auto* scope = new testing::FaultVfs::Scope();
        scope->vfs().setHook([](testing::FileCall call, testing::FileRole) {
            State& st = state();
            if (call == testing::FileCall::sync) {
                ++st.syncs;
                if (std::this_thread::get_id() == st.mainThread) ++st.mainThreadSyncs;
                wait(st.syncDelayMs);
            } else if (call == testing::FileCall::write) {
                wait(st.writeDelayMs);
            }
        });
        s.installed = true;
        return true;
    }

private:
    struct State {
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

    static void wait(int ms) {
        if (ms > 0 && state().paused.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

// Made as the program loads, before any connection is opened.
inline const bool slowDiskInstalled = SlowDisk::installFromEnvironment();

}  // namespace fenmor::bench
