// The probe and the entry against the scriptable fake EGL.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "fresh_process.h"
#include "jni_trap.h"
#include "lumarix_eglfence.h"
#include "velmar_log.h"

namespace {

using fake::EglCall;
using fake::EglFn;
using fake::EglScript;

// Reduces the records to the functions alone, in call order, so that one comparison covers a whole
// sequence, extra and missing calls included. The arguments are left to the tests that need them.
std::vector<EglFn> functionsCalled(const std::vector<EglCall> &calls) {
    std::vector<EglFn> fns;
    for (const EglCall &call : calls) {
        fns.push_back(call.fn);
    }
    return fns;
}

// Keeps the order and any repeats, so a name looked up twice, or out of turn, fails a comparison
// with kAllThree.
std::vector<std::string> lookedUp(const std::vector<EglCall> &calls) {
    std::vector<std::string> names;
    for (const EglCall &call : calls) {
        if (call.fn == EglFn::GetProcAddress) {
            names.push_back(call.procName);
        }
    }
    return names;
}

// Takes nullptr as well, which the NullString case uses to give the probe no list at all.
EglScript withExtensions(const char *extensions) {
    EglScript script;
    script.extensions = extensions;
    return script;
}

// The pointer to member picks the one flag to clear: without(&EglScript::hasWait) leaves the
// create and destroy entries as a default script has them.
EglScript without(bool EglScript::*entry) {
    EglScript script;
    script.*entry = false;
    return script;
}

// Serves both tables. In the probe's it must lead to "unsupported"; in the entry's the probe has
// already succeeded, and the entry must then cope with a create that yields no sync.
EglScript noCurrentDisplay() {
    EglScript script;
    script.current = false;
    return script;
}

// Compared as a whole vector, so the order counts. The cases with one entry missing expect all
// three names too: the probe does not stop at the first lookup that fails.
const std::vector<std::string> kAllThree = {"eglCreateSyncKHR", "eglClientWaitSyncKHR",
                                            "eglDestroySyncKHR"};

struct ProbeCase {
    const char *name;
    EglScript script;
    bool supported;
    std::vector<std::string> lookups;  // in the order they must be made
};

// clang-format off
const ProbeCase kProbeCases[] = {
    {"Offered", EglScript{}, true, kAllThree},
    {"AmongOthers", withExtensions("EGL_KHR_image_base EGL_KHR_fence_sync EGL_KHR_wait_sync"), true, kAllThree},
    // A substring match, by design: a longer name that contains it counts.
    {"InsideLongerName", withExtensions("EGL_XYZ_EGL_KHR_fence_sync_v2"), true, kAllThree},
    {"Absent", withExtensions("EGL_KHR_image_base EGL_KHR_reusable_sync EGL_KHR_wait_sync"), false, {}},
    {"OtherCase", withExtensions("egl_khr_fence_sync"), false, {}},
    {"Truncated", withExtensions("EGL_KHR_fence_syn"), false, {}},
    {"EmptyString", withExtensions(""), false, {}},
    {"NullString", withExtensions(nullptr), false, {}},
    {"NoCurrentDisplay", noCurrentDisplay(), false, {}},
    {"NoCreateEntry", without(&EglScript::hasCreate), false, kAllThree},
    {"NoWaitEntry", without(&EglScript::hasWait), false, kAllThree},
    {"NoDestroyEntry", without(&EglScript::hasDestroy), false, kAllThree},
};
// clang-format on

void PrintTo(const ProbeCase &c, std::ostream *os) { *os << c.name; }

class Probe : public ::testing::TestWithParam<ProbeCase> {};

// Runs the probe once under the case's script, checks each EGL call it made, then changes the
// script to show that the first answer stays.
TEST_P(Probe, AnswersOnceThenKeepsTheAnswer) {
    const ProbeCase &c = GetParam();
    // The answer lasts as long as the process, so a case run after another in the same process
    // would see that one's answer and make no EGL call.
    inFreshProcess([&] {
        fake::scriptEgl(c.script);
        EXPECT_EQ(IsEglKHRFenceSyncSupported(), c.supported);

        std::vector<EglCall> calls = fake::eglCalls();
        // Stops here when there are fewer than two records, since the next lines index them. Even
        // without a current display both calls are expected, the query being made on whatever
        // display came back.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0].fn, EglFn::GetCurrentDisplay);
        EXPECT_EQ(calls[1].fn, EglFn::QueryString);
        EXPECT_EQ(calls[1].display, calls[0].display);
        EXPECT_EQ(calls[1].name, EGL_EXTENSIONS);
        EXPECT_EQ(lookedUp(calls), c.lookups);
        // Five calls where the extension is offered (2 + 3 lookups), two where it is not (2 + 0).
        EXPECT_EQ(calls.size(), 2 + c.lookups.size()) << "no other EGL call, eglGetError included";

        // Later calls keep the first answer even where a fully capable
        // display is now current, and make no EGL call to find it.
        fake::scriptEgl(EglScript{});
        EXPECT_EQ(IsEglKHRFenceSyncSupported(), c.supported);
        EXPECT_EQ(IsEglKHRFenceSyncSupported(), c.supported);
        // Depends on scriptEgl having dropped the records of the first probe, which were at least
        // two.
        EXPECT_TRUE(fake::eglCalls().empty());
        // Left out for a supported case, where the entry rightly makes its fence calls and the
        // list would not be empty.
        if (!c.supported) {
            callEntry();
            EXPECT_TRUE(fake::eglCalls().empty()) << "an unsupported entry makes no EGL call";
            EXPECT_TRUE(fake::logRecords().empty());
        }
    });
}

// The case's name becomes part of the test's name, so GoogleTest needs it to be unique within the
// table and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Probe, ::testing::ValuesIn(kProbeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The error matters just where the status is EGL_FALSE. The time-out case leaves it at its
// default, and its expected calls hold no GetError.
EglScript waitReturns(EGLint status, EGLint error = EGL_BAD_PARAMETER) {
    EglScript script;
    script.waitStatus = status;
    script.waitError = error;
    return script;
}

EglScript createFails() {
    EglScript script;
    script.createFails = true;
    return script;
}

EglScript destroyFails() {
    EglScript script;
    script.destroyResult = EGL_FALSE;
    return script;
}

// One script for the entry with the exact EGL calls it must lead to. An empty list means that the
// entry returns before it touches EGL.
struct EntryCase {
    const char *name;
    EglScript script;  // the probe runs with a display current whatever it says
    std::vector<EglFn> calls;
    const char *logged;  // the one message expected, or nullptr for none
};

using F = EglFn;
// clang-format off
const EntryCase kEntryCases[] = {
    {"Signalled", EglScript{}, {F::GetCurrentDisplay, F::CreateSync, F::ClientWaitSync, F::DestroySync}, nullptr},
    {"TimeoutStatusIsSuccess", waitReturns(EGL_TIMEOUT_EXPIRED_KHR),
     {F::GetCurrentDisplay, F::CreateSync, F::ClientWaitSync, F::DestroySync}, nullptr},
    {"WaitFails", waitReturns(EGL_FALSE, EGL_NOT_INITIALIZED),
     {F::GetCurrentDisplay, F::CreateSync, F::ClientWaitSync, F::GetError, F::DestroySync},
     "EGL FENCE: error waiting for fence: 0x3001"},
    {"WaitFailsBadAlloc", waitReturns(EGL_FALSE, EGL_BAD_ALLOC),
     {F::GetCurrentDisplay, F::CreateSync, F::ClientWaitSync, F::GetError, F::DestroySync},
     "EGL FENCE: error waiting for fence: 0x3003"},
    {"DestroyFailsSilently", destroyFails(),
     {F::GetCurrentDisplay, F::CreateSync, F::ClientWaitSync, F::DestroySync}, nullptr},
    {"CreateFails", createFails(), {F::GetCurrentDisplay, F::CreateSync}, nullptr},
    {"NoContextOnThisThread", noCurrentDisplay(), {F::GetCurrentDisplay, F::CreateSync}, nullptr},
    {"Unsupported", withExtensions("EGL_KHR_image_base"), {}, nullptr},
};
// clang-format on

void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.name; }

class Entry : public ::testing::TestWithParam<EntryCase> {};

// Settles the probe's answer first, then records the entry's call alone and checks its sequence,
// its arguments, the balance of syncs and the log.
TEST_P(Entry, FencesWaitsAndCleansUp) {
    const EntryCase &c = GetParam();
    inFreshProcess([&] {
        EglScript probing = c.script;
        // With no display current the probe would answer "unsupported" and the entry would never
        // reach its create, so NoContextOnThisThread would test nothing new. Making one current
        // here changes just the probe's run.
        probing.current = true;
        fake::scriptEgl(probing);
        IsEglKHRFenceSyncSupported();
        // Puts the case's own script in force and clears the probe's calls from the record, so
        // c.calls starts with the entry's own GetCurrentDisplay.
        fake::scriptEgl(c.script);

        callEntry();

        std::vector<EglCall> calls = fake::eglCalls();
        // Fatal on a mismatch, because the loop below relies on the sequence: a create comes
        // before each wait or destroy, and calls[0] is the display fetch. For an empty list the
        // loop does not run, so calls[0] is not read.
        ASSERT_EQ(functionsCalled(calls), c.calls);
        // Carries the handle from the create to the wait and the destroy, which must both be given
        // that same one.
        EGLSyncKHR sync = EGL_NO_SYNC_KHR;
        for (const EglCall &call : calls) {
            switch (call.fn) {
            case F::CreateSync:
                EXPECT_EQ(call.type, static_cast<EGLenum>(EGL_SYNC_FENCE_KHR));
                EXPECT_EQ(call.attribs, nullptr);
                sync = call.sync;
                break;
            case F::ClientWaitSync:
                EXPECT_EQ(call.sync, sync);
                // Without the flush, the fence could stay in the context's queue of unsent
                // commands, and a wait that has no time-out might never end.
                EXPECT_EQ(call.flags, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR);
                // All 64 bits: a 32-bit time-out would be about four seconds.
                EXPECT_EQ(call.timeout, 0xFFFFFFFFFFFFFFFFull);
                break;
            case F::DestroySync:
                EXPECT_EQ(call.sync, sync);
                EXPECT_NE(sync, EGL_NO_SYNC_KHR);
                break;
            default:
                break;
            }
            // The one display fetched at the start goes to every fence call.
            if (call.fn == F::CreateSync || call.fn == F::ClientWaitSync ||
                call.fn == F::DestroySync) {
                EXPECT_EQ(call.display, calls[0].display);
            }
        }
        // Holds after a failed wait as well: the WaitFails cases expect the destroy to follow
        // GetError.
        EXPECT_EQ(fake::eglCounters().live, 0u) << "every sync created is destroyed";

        std::vector<fake::LogRecord> records = fake::logRecords();
        if (c.logged == nullptr) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].priority, VELMAR_LOG_ERROR);
            EXPECT_EQ(records[0].tag, "egl_fence");
            // The raw format and the finished text are checked apart: %#x with EGL_NOT_INITIALIZED
            // gives the 0x3001 of the message.
            EXPECT_EQ(records[0].format, "EGL FENCE: error waiting for fence: %#x");
            EXPECT_EQ(records[0].message, c.logged);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, Entry, ::testing::ValuesIn(kEntryCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Skips the separate probe, so the entry has to make it: two calls for the query, three lookups,
// then the four of the fence. The display is fetched a second time for the fence rather than kept
// from the probe. As a plain TEST this does not use the Entry fixture, and its suite stays apart
// from the parameterised one, which is named Cases/Entry.
TEST(Entry, ProbesOnItsFirstCall) {
    inFreshProcess([] {
        fake::scriptEgl(EglScript{});
        callEntry();
        EXPECT_EQ(functionsCalled(fake::eglCalls()),
                  (std::vector<EglFn>{F::GetCurrentDisplay, F::QueryString, F::GetProcAddress,
                                      F::GetProcAddress, F::GetProcAddress, F::GetCurrentDisplay,
                                      F::CreateSync, F::ClientWaitSync, F::DestroySync}));
        EXPECT_TRUE(IsEglKHRFenceSyncSupported());
    });
}

// EXPECT_EXIT runs the call in a child process, so the trap's exit with status 86 does not end the
// test program.
TEST(JniTrap, KillsTheProcessWhenUsed) {
    // Shows that the trap would catch a library that touched the JNIEnv.
    EXPECT_EXIT(trappingJniEnv()->GetVersion(), ::testing::ExitedWithCode(86), "JNIEnv used");
}

struct RaceCase {
    const char *name;
    EglScript script;
    bool supported;
};

// Holds the query for 20 ms, long enough for the other threads to arrive while the first is still
// probing. With a quick query the first could finish before they start, and the race would not be
// tried.
EglScript slowQuery(EglScript script) {
    script.queryDelayMicros = 20000;
    return script;
}

// clang-format off
const RaceCase kRaceCases[] = {
    {"Supported", slowQuery(EglScript{}), true},
    {"Unsupported", slowQuery(withExtensions("EGL_KHR_image_base")), false},
};
// clang-format on

void PrintTo(const RaceCase &c, std::ostream *os) { *os << c.name; }

class FirstCallRace : public ::testing::TestWithParam<RaceCase> {};

// Sends 16 threads at an unprobed library at once and counts what reached EGL: however they
// interleave, one query and one set of lookups may show.
TEST_P(FirstCallRace, ProbesOnceAndAllSeeOneAnswer) {
    const RaceCase &c = GetParam();
    inFreshProcess([&] {
        constexpr int kThreads = 16;
        fake::scriptEgl(c.script);
        // Releases the threads together once all 16 have arrived; otherwise the time taken to
        // start them would spread their calls out.
        pthread_barrier_t start;
        pthread_barrier_init(&start, nullptr, kThreads);
        // Ints rather than bools: vector<bool> packs its elements into shared words, so threads
        // writing neighbouring answers would race in the test itself. The -1 marks a thread that
        // gave no answer and matches neither result.
        std::vector<int> answers(kThreads, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; i++) {
            // The index is copied because the loop goes on changing it. The rest is shared by
            // reference and outlives the threads, which are joined below.
            threads.emplace_back([&, i] {
                pthread_barrier_wait(&start);
                // Half come in through the probe, half through the entry.
                if (i % 2 == 0) {
                    answers[i] = IsEglKHRFenceSyncSupported();
                } else {
                    callEntry();
                    answers[i] = IsEglKHRFenceSyncSupported();
                }
            });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }
        pthread_barrier_destroy(&start);

        for (int answer : answers) {
            EXPECT_EQ(answer, c.supported);
        }
        std::vector<EglCall> calls = fake::eglCalls();
        int queries = 0;
        for (const EglCall &call : calls) {
            queries += call.fn == EglFn::QueryString;
        }
        EXPECT_EQ(queries, 1);
        EXPECT_EQ(lookedUp(calls), c.supported ? kAllThree : std::vector<std::string>{});
        fake::EglCounters counters = fake::eglCounters();
        // The 8 odd-numbered threads each call the entry once, so a supported run creates 8 syncs
        // and an unsupported one none.
        EXPECT_EQ(counters.created, c.supported ? kThreads / 2u : 0u);
        EXPECT_EQ(counters.destroyed, counters.created);
        EXPECT_EQ(counters.unknownDestroys, 0u);
    });
}

// A caller that comes while the first one is still inside the probe must
// wait for its answer, not return what it finds half written. One that comes
// after the probe takes the cached path, synchronised with the prober by the
// flag alone (it is started before the probe ends and never joins it): under
// ThreadSanitizer a flag read or written without acquire and release order
// shows up there as a data race.
TEST_P(FirstCallRace, LateCallersGetTheProbersAnswer) {
    // Uses a gate in place of the delay: the prober stops inside the query until releaseQuery, so
    // the order of the three callers does not hang on how long the probe takes.
    const RaceCase &c = GetParam();
    inFreshProcess([&] {
        EglScript script = c.script;
        script.queryDelayMicros = 0;
        script.holdQuery = true;
        fake::scriptEgl(script);
        int first = -1, during = -1, after = -1;
        // Atomic because the main thread reads it while whileProbing may still be running. The
        // plain ints are read only after the joins.
        std::atomic<bool> duringReturned{false};
        std::thread prober([&] { first = IsEglKHRFenceSyncSupported(); });
        // The second caller starts only when the prober is known to be inside the query; started
        // sooner, it might become the prober itself.
        fake::waitForHeldQuery();
        std::thread whileProbing([&] {
            during = IsEglKHRFenceSyncSupported();
            duringReturned = true;
        });
        std::thread afterProbing([&] {
            usleep(300000);  // long after the release below
            callEntry();
            after = IsEglKHRFenceSyncSupported();
        });
        // Gives the second caller 100 ms to get into the library and, wrongly, out again. On a
        // slow machine this can miss an early return but cannot report a false one, as the query
        // is still held.
        usleep(100000);
        EXPECT_FALSE(duringReturned) << "returned while the probe was still running";
        fake::releaseQuery();
        afterProbing.join();
        prober.join();
        whileProbing.join();
        EXPECT_EQ(first, c.supported);
        EXPECT_EQ(during, c.supported);
        EXPECT_EQ(after, c.supported);
        int queries = 0;
        for (const EglCall &call : fake::eglCalls()) {
            queries += call.fn == EglFn::QueryString;
        }
        EXPECT_EQ(queries, 1);
        // Just afterProbing goes through the entry, so a supported run makes one sync.
        EXPECT_EQ(fake::eglCounters().created, c.supported ? 1u : 0u);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstCallRace, ::testing::ValuesIn(kRaceCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
