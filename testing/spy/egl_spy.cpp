#include "egl_spy.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using GetProcAddress = __eglMustCastToProperFunctionPointerType (*)(const char *);

std::mutex mutex;
spy::Fences fences;
std::set<EGLSyncKHR> liveSyncs;
std::map<std::string, long> faults;  // what went wrong, and how often
PFNEGLCREATESYNCKHRPROC realCreate;
PFNEGLCLIENTWAITSYNCKHRPROC realWait;
PFNEGLDESTROYSYNCKHRPROC realDestroy;
std::atomic<bool> waitsReturned{false};  // a wait of the library's has returned

void fault(const std::string &what) { faults[what]++; }

std::string faultLines() {
    std::string lines;
    for (const auto &[what, times] : faults) {
        lines += what + (times > 1 ? " (" + std::to_string(times) + " times)" : "") + "\n";
    }
    return lines;
}

EGLSyncKHR EGLAPIENTRY spyCreate(EGLDisplay display, EGLenum type, const EGLint *attribs) {
    EGLSyncKHR sync = realCreate(display, type, attribs);
    std::lock_guard<std::mutex> lock(mutex);
    if (sync == EGL_NO_SYNC_KHR) {
        fences.failedCreates++;
    } else {
        fences.created++;
        liveSyncs.insert(sync);
    }
    return sync;
}

// A whole number in the environment variable NAME, 0 where unset.
long environmentNumber(const char *name) {
    const char *value = getenv(name);
    return value != nullptr ? strtol(value, nullptr, 10) : 0;
}

// LUMARIX_SPY_EARLY_EVERY=N: every Nth wait answers EGL_CONDITION_SATISFIED_KHR
// at once, with no wait, as a driver that returns early now and then: a
// decoy for the wait proof, which must see it.
long earlyEvery() {
    static const long every = environmentNumber("LUMARIX_SPY_EARLY_EVERY");
    return every;
}

// LUMARIX_SPY_EARLY_AT=N: the Nth wait alone answers so, as a driver whose
// wait returned early once: one early round must be enough for the proof.
// Where that wait's work is done before it begins (a busy machine's thread
// can lose the CPU between the work and the call), the next wait whose work
// still runs does: a round whose work is done shows nothing either way.
long earlyAt() {
    static const long at = environmentNumber("LUMARIX_SPY_EARLY_AT");
    return at;
}
bool earlyOwed = false;

using Clock = std::chrono::steady_clock;
double nsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}
void sleepNs(double ns) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::nano>(ns));
}

// LUMARIX_SPY_LEFT_PERCENT=P: the wait is whole, and the 1-pixel read-back
// after it first takes P % of the wait's own time more, as a driver that
// leaves the last of each round's work to the read-back: to the clock, a
// fence that signals with P % of that round's work left, at any load (a
// late fence's share is of earlier waits' time, which load scatters): a
// decoy for the timing judge's margin.
thread_local double owedReadNs = 0;

// LUMARIX_SPY_SETTLED_WAIT_PERCENT=P: a wait after a glFlush that let the
// work finish (LUMARIX_SPY_FLUSH_SETTLES) first takes P % of that flush's
// time, as a driver whose wait on a signalled fence still sleeps: a decoy
// for the timing judge, to which a call that took under half the work and
// left nothing covered nothing (the work was done before it).
thread_local double settledNs = 0;

// LUMARIX_SPY_LATE_PERCENT=P: the wait answers EGL_CONDITION_SATISFIED_KHR
// once P % of the time a whole wait takes has passed, the work still
// running, as a fence that signals while the last draw still runs: a decoy
// for the wait proof's judges. Every 8th wait is whole, and times the next:
// the median of the last four, so that one short wait (on work begun by a
// flush) sets no short time for one on more, and one long wait (a busy
// machine's) no long one: the longest made every round of a twentieth's
// decoy whole beside a mutation run.
EGLint lateWait(EGLDisplay display, EGLSyncKHR sync, EGLint flags, EGLTimeKHR timeout) {
    static const long percent = environmentNumber("LUMARIX_SPY_LATE_PERCENT");
    static const long leftPercent = environmentNumber("LUMARIX_SPY_LEFT_PERCENT");
    static long waits = 0;
    static double wholeNs[4] = {};
    if (leftPercent > 0) {
        Clock::time_point start = Clock::now();
        EGLint status = realWait(display, sync, flags, timeout);
        owedReadNs = nsSince(start) * leftPercent / 100;
        return status;
    }
    if (percent <= 0) {
        return realWait(display, sync, flags, timeout);
    }
    if (waits++ % 8 == 0 || wholeNs[0] == 0) {
        Clock::time_point start = Clock::now();
        EGLint status = realWait(display, sync, flags, timeout);
        wholeNs[(waits / 8) % 4] = nsSince(start);
        return status;
    }
    // Those not yet timed are 0.
    std::vector<double> timed;
    std::copy_if(std::begin(wholeNs), std::end(wholeNs), std::back_inserter(timed),
                 [](double ns) { return ns > 0; });
    std::sort(timed.begin(), timed.end());
    size_t n = timed.size();
    double median = (timed[(n - 1) / 2] + timed[n / 2]) / 2;
    realWait(display, sync, flags, static_cast<EGLTimeKHR>(median * percent / 100));
    return EGL_CONDITION_SATISFIED_KHR;
}

EGLint EGLAPIENTRY spyWait(EGLDisplay display, EGLSyncKHR sync, EGLint flags, EGLTimeKHR timeout) {
    bool early, owed;
    long wait;
    {
        std::lock_guard<std::mutex> lock(mutex);
        early = earlyEvery() > 0 && (fences.waits + 1) % earlyEvery() == 0;
        owed = earlyOwed = earlyOwed || fences.waits + 1 == earlyAt();
        wait = fences.waits + 1;
    }
    static const long settledPercent = environmentNumber("LUMARIX_SPY_SETTLED_WAIT_PERCENT");
    if (settledPercent > 0 && settledNs > 0) {
        sleepNs(settledNs * settledPercent / 100);
        settledNs = 0;
    }
    if (owed && !early) {
        early = realWait(display, sync, 0, 0) == EGL_TIMEOUT_EXPIRED_KHR;
        std::lock_guard<std::mutex> lock(mutex);
        earlyOwed = !early;
    }
    // LUMARIX_SPY_HANG_WAIT=N: the Nth wait never returns, as a driver's
    // that never signals: a decoy for the watchdogs. With
    // LUMARIX_SPY_HANG_MASKED=1 it blocks every signal first, as a driver's
    // thread may.
    static const long hang = environmentNumber("LUMARIX_SPY_HANG_WAIT");
    if (hang > 0 && wait == hang && environmentNumber("LUMARIX_SPY_HANG_MASKED") != 0) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    while (hang > 0 && wait == hang) {
        pause();
    }
    // LUMARIX_SPY_CRASH_WAIT=N: the Nth wait crashes, as a driver's that
    // dereferences a bad pointer: a decoy for what ends a run.
    static const long crash = environmentNumber("LUMARIX_SPY_CRASH_WAIT");
    if (crash > 0 && wait == crash) {
        raise(SIGSEGV);
    }
    // LUMARIX_SPY_WAIT_CAP_MS=N: every wait gives up after N ms, the work
    // still running, as a driver that takes EGL_FOREVER_KHR for a finite
    // time-out: a decoy for the long work's rounds.
    static const long capMs = environmentNumber("LUMARIX_SPY_WAIT_CAP_MS");
    EGLint status = early ? EGL_CONDITION_SATISFIED_KHR
                    : capMs > 0
                        ? realWait(display, sync, flags, static_cast<EGLTimeKHR>(capMs) * 1000000)
                        : lateWait(display, sync, flags, timeout);
    waitsReturned.store(true);
    std::lock_guard<std::mutex> lock(mutex);
    fences.waits++;
    if (flags != EGL_SYNC_FLUSH_COMMANDS_BIT_KHR) {
        fault("a wait with flags " + std::to_string(flags) + ", not the flush bit alone");
    }
    if (timeout != EGL_FOREVER_KHR) {
        char text[64];
        snprintf(text, sizeof text, "a wait with a time-out of %" PRIu64 " ns", timeout);
        fault(text);
    }
    if (status == EGL_FALSE) {
        fences.failedWaits++;
        fault("a wait failed");
    }
    return status;
}

EGLBoolean EGLAPIENTRY spyDestroy(EGLDisplay display, EGLSyncKHR sync) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (liveSyncs.erase(sync) == 0) {
            fault("a destroy of a sync the library did not create, or destroyed already");
        } else {
            fences.destroyed++;
        }
    }
    return realDestroy(display, sync);
}

bool calledFromTheLibrary(void *address) {
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
           strstr(info.dli_fname, LUMARIX_LIBRARY_FILE) != nullptr;
}

// Where the library made fence calls, what they came to, when the process
// ends: the JVM's runs read it (jogl tests).
struct Report {
    ~Report() {
        std::lock_guard<std::mutex> lock(mutex);
        if (fences.created + fences.failedCreates == 0) {
            return;
        }
        printf(
            "egl spy: the library created %ld syncs (%ld creates failed), waited %ld times, "
            "destroyed %ld; %ld left\n",
            fences.created, fences.failedCreates, fences.waits, fences.destroyed,
            static_cast<long>(liveSyncs.size()));
        std::string lines = faultLines();
        for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos;
             start = end + 1) {
            printf("FAIL: egl spy: %s\n", lines.substr(start, end - start).c_str());
        }
        if (!liveSyncs.empty()) {
            printf("FAIL: egl spy: %zu syncs never destroyed\n", liveSyncs.size());
        }
        if (fences.waits != fences.created) {
            printf("FAIL: egl spy: the library waited %ld times on its %ld syncs\n", fences.waits,
                   fences.created);
        }
        fflush(stdout);
    }
} report;

}  // namespace

// LUMARIX_SPY_HIDE_PROCS="NAME...": eglGetProcAddress finds none of those,
// for any caller, as an EGL that lacks them (eglGetSyncAttribKHR, say).
bool procHidden(const char *name) {
    static const char *hidden = getenv("LUMARIX_SPY_HIDE_PROCS");
    return hidden != nullptr &&
           (std::string(" ") + hidden + " ").find(std::string(" ") + name + " ") !=
               std::string::npos;
}

// LUMARIX_SPY_STATUS: what every fence's status reads, to any caller of
// eglGetSyncAttribKHR: unsignalled, as a driver whose status goes stale (the
// proof's own fences, the app's, made after the work, then read so after a
// wait that covered the work); signalled, as one whose status lies the other
// way, signalled with the work still running; signalled-after-wait, so once
// a wait of the library's has returned. Decoys for the proof's and the
// tool's witnesses of the status.
static PFNEGLGETSYNCATTRIBKHRPROC realGetAttrib;
static EGLBoolean EGLAPIENTRY spyGetAttrib(EGLDisplay display, EGLSyncKHR sync, EGLint attribute,
                                           EGLint *value) {
    static const std::string status =
        getenv("LUMARIX_SPY_STATUS") ? getenv("LUMARIX_SPY_STATUS") : "";
    EGLBoolean ok = realGetAttrib(display, sync, attribute, value);
    if (ok == EGL_TRUE && attribute == EGL_SYNC_STATUS_KHR) {
        if (status == "unsignalled") {
            *value = EGL_UNSIGNALED_KHR;
        } else if (status == "signalled" || (status == "signalled-after-wait" && waitsReturned)) {
            *value = EGL_SIGNALED_KHR;
        }
    }
    return ok;
}

// LUMARIX_SPY_COUNTER=incoherent: the storage the proof maps for its
// witness's counter reaches the CPU only at a read-back or a glFinish, and
// the CPU's writes reach the GPU at the next glClear, as a mapping that is
// not coherent: the counter then reads stale right after a wait, and right
// after a read-back. A decoy for the witness held against the clock.
static void *(*realMapRange)(GLenum, GLintptr, GLsizeiptr, GLbitfield);
static volatile GLuint *mappedCounter;  // the driver's
static GLuint shadowCounter[4];         // what the proof is given
static bool incoherentCounter() {
    static const char *counter = getenv("LUMARIX_SPY_COUNTER");
    return counter != nullptr && strcmp(counter, "incoherent") == 0;
}
static void *spyMapRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    void *mapped = realMapRange(target, offset, length, access);
    if (mapped == nullptr || length > static_cast<GLsizeiptr>(sizeof shadowCounter)) {
        return mapped;
    }
    mappedCounter = static_cast<volatile GLuint *>(mapped);
    shadowCounter[0] = *mappedCounter;
    return shadowCounter;
}
// The counter's GPU side reaches the CPU, and the CPU's the GPU.
static void counterToCpu() {
    if (mappedCounter != nullptr) {
        *static_cast<volatile GLuint *>(shadowCounter) = *mappedCounter;
    }
}
static void counterToGpu() {
    if (mappedCounter != nullptr) {
        *mappedCounter = *static_cast<volatile GLuint *>(shadowCounter);
    }
}

extern "C" __attribute__((visibility("default"))) __eglMustCastToProperFunctionPointerType
eglGetProcAddress(const char *name) {
    static auto real = reinterpret_cast<GetProcAddress>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
    // LUMARIX_SPY_SAY=TEXT: printed to stderr at each lookup, as a driver
    // that warns again and again: a decoy for the tool's driver: lines.
    static const char *say = getenv("LUMARIX_SPY_SAY");
    if (say != nullptr) {
        fprintf(stderr, "%s\n", say);
    }
    __eglMustCastToProperFunctionPointerType function = procHidden(name) ? nullptr : real(name);
    if (function != nullptr && strcmp(name, "eglGetSyncAttribKHR") == 0 &&
        getenv("LUMARIX_SPY_STATUS") != nullptr) {
        std::lock_guard<std::mutex> lock(mutex);
        realGetAttrib = reinterpret_cast<PFNEGLGETSYNCATTRIBKHRPROC>(function);
        return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(spyGetAttrib);
    }
    if (function != nullptr && strcmp(name, "glMapBufferRange") == 0 && incoherentCounter()) {
        std::lock_guard<std::mutex> lock(mutex);
        realMapRange = reinterpret_cast<decltype(realMapRange)>(function);
        return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(spyMapRange);
    }
    if (function == nullptr || !calledFromTheLibrary(__builtin_return_address(0))) {
        return function;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (strcmp(name, "eglCreateSyncKHR") == 0) {
        realCreate = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(function);
        return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(spyCreate);
    }
    if (strcmp(name, "eglClientWaitSyncKHR") == 0) {
        realWait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(function);
        return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(spyWait);
    }
    if (strcmp(name, "eglDestroySyncKHR") == 0) {
        realDestroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(function);
        return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(spyDestroy);
    }
    return function;
}

// The words of list, space-separated, without those of hidden.
static std::string withoutWords(const std::string &list, const char *hidden) {
    std::string without, hide = std::string(" ") + hidden + " ";
    for (size_t start = 0, end; start < list.size(); start = end + 1) {
        end = std::min(list.find(' ', start), list.size());
        std::string word = list.substr(start, end - start);
        if (!word.empty() && hide.find(" " + word + " ") == std::string::npos) {
            without += (without.empty() ? "" : " ") + word;
        }
    }
    return without;
}

// LUMARIX_SPY_HIDE_EXTENSIONS="NAME...": a display's extensions without
// those, to every caller, as an EGL that does not offer them
// (EGL_KHR_fence_sync, say): a decoy for what is told of their absence.
// Otherwise the real answer.
extern "C" __attribute__((visibility("default"))) const char *eglQueryString(EGLDisplay display,
                                                                             EGLint name) {
    using QueryString = const char *(*)(EGLDisplay, EGLint);
    static auto real = reinterpret_cast<QueryString>(dlsym(RTLD_NEXT, "eglQueryString"));
    static const char *hidden = getenv("LUMARIX_SPY_HIDE_EXTENSIONS");
    const char *answer = real(display, name);
    if (hidden == nullptr || answer == nullptr || display == EGL_NO_DISPLAY ||
        name != EGL_EXTENSIONS) {
        return answer;
    }
    static thread_local std::string without;
    without = withoutWords(answer, hidden);
    return without.c_str();
}

// The text with each \\xHH written as that byte: a driver's string need not
// be UTF-8 (LUMARIX_SPY_RENDERER="llvmpipe \\xff").
static std::string unescaped(const char *text) {
    std::string out;
    for (const char *at = text; *at != '\0'; at++) {
        unsigned byte = 0;
        if (at[0] == '\\' && at[1] == 'x' && sscanf(at + 2, "%2x", &byte) == 1) {
            out += static_cast<char>(byte);
            at += 3;
        } else {
            out += *at;
        }
    }
    return out;
}

// LUMARIX_SPY_RENDERER and LUMARIX_SPY_GL_VERSION: GL_RENDERER and
// GL_VERSION as another driver stack would name them (zink over another
// Vulkan device, a point release of a recorded Mesa): decoys for how a
// driver's row is chosen. LUMARIX_SPY_HIDE_GL_EXTENSIONS="NAME...": GL's
// extensions without those (GL_EXT_buffer_storage, which the witness needs).
// Otherwise the real answer.
extern "C" __attribute__((visibility("default"))) const GLubyte *glGetString(GLenum name) {
    using GetString = const GLubyte *(*)(GLenum);
    static auto real = reinterpret_cast<GetString>(dlsym(RTLD_NEXT, "glGetString"));
    const char *told = name == GL_RENDERER  ? getenv("LUMARIX_SPY_RENDERER")
                       : name == GL_VERSION ? getenv("LUMARIX_SPY_GL_VERSION")
                                            : nullptr;
    static const char *hidden = getenv("LUMARIX_SPY_HIDE_GL_EXTENSIONS");
    static thread_local std::string decoded;
    if (told != nullptr) {
        decoded = unescaped(told);
        told = decoded.c_str();
    }
    const GLubyte *answer = told != nullptr ? reinterpret_cast<const GLubyte *>(told) : real(name);
    if (name != GL_EXTENSIONS || hidden == nullptr || answer == nullptr) {
        return answer;
    }
    static thread_local std::string without;
    without = withoutWords(reinterpret_cast<const char *>(answer), hidden);
    return reinterpret_cast<const GLubyte *>(without.c_str());
}

// LUMARIX_SPY_WRONG_PIXELS=N: every read-back of more than one pixel comes
// back with its first pixel's Nth byte changed (1 red to 4 alpha), as a
// driver that draws wrong: a decoy for the proof's pixel checks. The
// 1-pixel read-backs that time the work are left as they are.
extern "C" __attribute__((visibility("default"))) void glReadPixels(GLint x, GLint y, GLsizei width,
                                                                    GLsizei height, GLenum format,
                                                                    GLenum type, void *pixels) {
    using ReadPixels = void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *);
    static auto real = reinterpret_cast<ReadPixels>(dlsym(RTLD_NEXT, "glReadPixels"));
    // LUMARIX_SPY_READ_STALL_EVERY=N: every Nth 1-pixel read-back first
    // sleeps 5 ms, as one on a loaded machine stalls: a decoy for the timing
    // judge's stall bound, which a covered call's stalled read-back must not
    // pass for an early return.
    static const long stallEvery = environmentNumber("LUMARIX_SPY_READ_STALL_EVERY");
    static long oneReads = 0;
    if (stallEvery > 0 && width * height == 1 && ++oneReads % stallEvery == 0) {
        usleep(5000);
    }
    settledNs = 0;
    if (width * height == 1 && owedReadNs > 0) {
        sleepNs(owedReadNs);
        owedReadNs = 0;
    }
    real(x, y, width, height, format, type, pixels);
    counterToCpu();
    static const long wrongByte = environmentNumber("LUMARIX_SPY_WRONG_PIXELS");
    if (wrongByte >= 1 && wrongByte <= 4 && pixels != nullptr && width * height > 1 &&
        format == GL_RGBA && type == GL_UNSIGNED_BYTE) {
        static_cast<unsigned char *>(pixels)[wrongByte - 1] ^= 0xff;
    }
}

// LUMARIX_SPY_FINISH=flush: glFinish only flushes, returning with the work
// still running, as a driver whose glFinish does not wait: a decoy for the
// timing judge's reference. Otherwise the real one; either way the counter
// of an incoherent mapping then reaches the CPU. LUMARIX_SPY_FINISH_MS=N:
// each then takes N ms more, as work its fence's status called done.
extern "C" __attribute__((visibility("default"))) void glFinish() {
    static auto real = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glFinish"));
    static auto flush = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glFlush"));
    static const char *finish = getenv("LUMARIX_SPY_FINISH");
    static const long finishMs = environmentNumber("LUMARIX_SPY_FINISH_MS");
    (finish != nullptr && strcmp(finish, "flush") == 0 ? flush : real)();
    if (finishMs > 0) {
        sleepNs(finishMs * 1e6);
    }
    counterToCpu();
}

extern "C" __attribute__((visibility("default"))) void glClear(GLbitfield mask) {
    static auto real = reinterpret_cast<void (*)(GLbitfield)>(dlsym(RTLD_NEXT, "glClear"));
    counterToGpu();
    real(mask);
}

// LUMARIX_SPY_FLUSH_SETTLES=N: every Nth glFlush returns once the work is
// done, as a machine that stalls between the work and the call: that
// round's work is done before the call, and it shows nothing either way.
// LUMARIX_SPY_FLUSH_SETTLES_FIRST=N: the first N do, as a machine busy for
// a while, after which it shows what the wait does.
extern "C" __attribute__((visibility("default"))) void glFlush() {
    static auto real = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glFlush"));
    static auto finish = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glFinish"));
    static const long every = environmentNumber("LUMARIX_SPY_FLUSH_SETTLES");
    static const long first = environmentNumber("LUMARIX_SPY_FLUSH_SETTLES_FIRST");
    static long flushes = 0;
    ++flushes;
    if ((every > 0 && flushes % every == 0) || flushes <= first) {
        Clock::time_point start = Clock::now();
        finish();
        settledNs = nsSince(start);
    } else {
        real();
    }
}

// LUMARIX_SPY_COUNTER=over: each blended draw (the witness's work is the
// only blended draw of the proof, which blends to the shader's own colour)
// is drawn twice, so that the counter reads twice the work once it is done:
// a decoy for the witness's self-check. LUMARIX_SPY_DRAW_US=N: each draw
// call takes N us more, as a slow CPU's or an emulator's do, so that a
// second of draw calls is reached with little work.
extern "C" __attribute__((visibility("default"))) void glDrawArrays(GLenum mode, GLint first,
                                                                    GLsizei count) {
    using DrawArrays = void (*)(GLenum, GLint, GLsizei);
    static auto real = reinterpret_cast<DrawArrays>(dlsym(RTLD_NEXT, "glDrawArrays"));
    static const char *counter = getenv("LUMARIX_SPY_COUNTER");
    static const long slowerUs = environmentNumber("LUMARIX_SPY_DRAW_US");
    if (slowerUs > 0) {
        usleep(static_cast<useconds_t>(slowerUs));
    }
    real(mode, first, count);
    if (counter != nullptr && strcmp(counter, "over") == 0 && glIsEnabled(GL_BLEND)) {
        real(mode, first, count);
    }
}

// LUMARIX_SPY_HANG_TERMINATE=1: eglTerminate never returns, as a driver
// whose teardown hangs: a decoy for the tool's end.
extern "C" __attribute__((visibility("default"))) EGLBoolean eglTerminate(EGLDisplay display) {
    static auto real =
        reinterpret_cast<EGLBoolean (*)(EGLDisplay)>(dlsym(RTLD_NEXT, "eglTerminate"));
    while (environmentNumber("LUMARIX_SPY_HANG_TERMINATE") != 0) {
        pause();
    }
    return real(display);
}

namespace spy {

Fences libraryFences() {
    std::lock_guard<std::mutex> lock(mutex);
    Fences now = fences;
    now.live = static_cast<long>(liveSyncs.size());
    return now;
}

std::string libraryFaults() {
    std::lock_guard<std::mutex> lock(mutex);
    return faultLines();
}

}  // namespace spy
