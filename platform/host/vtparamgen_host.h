// Host stand-in for the Android services that libvtparamgen uses: the system property store, the
// log, and the low-power driver's event file. Built as its own library (libvtparamgen_host), so
// that programs and tests on an ordinary Linux host can run the library against chosen
// properties and see its log lines.
//
// The first half declares the platform operations with the names and argument types the library
// calls on a device; the second half is the control API for tools and tests.
#ifndef VTPARAMGEN_HOST_H_
#define VTPARAMGEN_HOST_H_

#include <stddef.h>

#define VTPARAMGEN_HOST_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// --- Platform operations -------------------------------------------------------------------

// Largest property value: 91 characters and the terminating NUL.
#define VTPARAMGEN_PROP_VALUE_MAX 92

// Copies the property's value, NUL-terminated, into `value` (VTPARAMGEN_PROP_VALUE_MAX bytes) and
// returns its length; an absent or empty property gives 0 and the empty string.
VTPARAMGEN_HOST_API int __system_property_get(const char* name, char* value);

// Writes one log line. Nothing is formatted when the line is filtered out and no capture hook
// is installed. Returns the number of bytes of the message, or a negative value when dropped.
VTPARAMGEN_HOST_API int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Non-zero when a line of this priority and tag would be written (always, while a capture hook
// is installed). `default_prio` is the threshold for a tag that ANDROID_LOG_TAGS does not name
// when it sets no '*' entry.
VTPARAMGEN_HOST_API int __android_log_is_loggable(int prio, const char* tag, int default_prio);

// open(2) for the library's driver files. The low-power event file "/d/ovx/hal/event_notify" is
// redirected to the path set with vtparamgen_host_set_event_file(); every other path, and that
// one while no redirection is set, is opened as given.
VTPARAMGEN_HOST_API int vtparamgen_host_open(const char* path, int flags);

// --- Control API ---------------------------------------------------------------------------

// Longest property name the store takes, in bytes. The platform's property service refuses
// names with control bytes; its old limit of 31 bytes (PROP_NAME_MAX) no longer binds names
// (vendor names are longer: "vendor.venc.adaptiveRes.QVGA25fpsRate" has 37). 255 is the longest
// file name (NAME_MAX), which bounded a persistent property's name while the platform kept each
// in a file named after it, and is far above every name in use.
#define VTPARAMGEN_PROP_NAME_MAX 255

// Property store: empty at start, then seeded once, at first use, from the name=value lines of
// the file that the environment variable VTPARAMGEN_PROPERTY_FILE names (when it is set; a file
// that vtparamgen_host_property_load_file would refuse seeds nothing and is reported on stderr).
// Reads take no lock and see each change whole; a read costs about the same for every name
// (the index hashes the whole name). Values are held as the platform's property service takes
// them: at most 91 bytes of valid UTF-8 (no NUL); a longer or invalid value is refused (-1, the
// property stays as it was), never cut. Names are of 1 to VTPARAMGEN_PROP_NAME_MAX bytes and
// hold no control byte (below 0x20, or 0x7f). Return 0, or -1 for a null or refused name or a
// refused value.
VTPARAMGEN_HOST_API int vtparamgen_host_property_set(const char* name, const char* value);
VTPARAMGEN_HOST_API int vtparamgen_host_property_unset(const char* name);
VTPARAMGEN_HOST_API void vtparamgen_host_property_clear(void);
// Adds the name=value lines of a file (blank lines and lines starting with '#' are skipped;
// white space around the name and around the value is dropped). The file must be a regular
// file of at most 1 MiB (a FIFO or a device is refused without waiting on it); it is read in one
// consistent state (read again while its size, times or identity change under the reader) and
// its properties appear to readers all at once. Returns the number of properties set, or -1
// when the file cannot be read, kept changing, or a line is not of the form name=value or holds
// a NUL byte or a value the property service would refuse (then nothing is set; the reason goes
// to stderr). A name too long or holding a control byte is refused like a value.
VTPARAMGEN_HOST_API int vtparamgen_host_property_load_file(const char* path);

// The same loads, telling their caller what they did instead of writing to stderr. `visit` (may
// be NULL) is called, after the change is published and outside every lock of the store, with
// each name=value set, in the order of the lines (a name given twice, twice). On refusal nothing
// is set, -1 is returned and `why` (may be NULL; `why_size` bytes, cut to fit, NUL-terminated)
// receives the reason: "FILE:LINE: ..." for a line, "FILE ..." or "cannot read FILE: ..." for
// the file. Names, lines and file names appear in it with control bytes and bytes above 0x7e as
// \xHH, and cut after 64 bytes (file names 256).
typedef void (*vtparamgen_host_property_visit)(const char* name, const char* value, void* ctx);
VTPARAMGEN_HOST_API int vtparamgen_host_property_load_file_report(
    const char* path, vtparamgen_host_property_visit visit, void* ctx, char* why, size_t why_size);
// `length` bytes of text read as the lines of a property file, by the same rules, and set in one
// change. `origin` names the text in reasons ("ORIGIN:LINE: ..."); with NULL a reason carries no
// origin (nor a line number when the text is one line).
VTPARAMGEN_HOST_API int vtparamgen_host_property_set_text(const char* text, size_t length,
                                                          const char* origin,
                                                          vtparamgen_host_property_visit visit,
                                                          void* ctx, char* why, size_t why_size);
// How the store was seeded from VTPARAMGEN_PROPERTY_FILE, seeding it now if nothing has used it
// yet: the number of properties the file set (0 with the variable unset or empty; `visit` sees
// each), or -1 when the store refused the file (the reason in `why`; nothing was seeded). When
// this call is the first use of the store, a refusal goes to the caller only, not to stderr.
VTPARAMGEN_HOST_API int vtparamgen_host_property_seed_report(vtparamgen_host_property_visit visit,
                                                             void* ctx, char* why, size_t why_size);

// Hooks. Each installed hook is published with its context as one unit, so a call never pairs
// a hook with another hook's context. The rules:
//  - Installing or removing a hook (vtparamgen_host_set_*_hook) ends every entry into the hook
//    it replaced: a call that starts after it returned never reaches that hook.
//  - Made by a thread that is inside no hook of the other kind (outside every hook, or inside
//    hooks of the same kind only), it also returns only once no other thread is inside the hook
//    it replaced: that hook's context may be freed as soon as the call returns. The calling
//    thread's own calls inside the replaced hook are not waited for: they go on, and the hook
//    stays valid until the last of them returns; its context must outlive that call (free it
//    after the hook has returned, not from inside it).
//  - Made by a thread that is inside a hook of the other kind (a property hook replacing the log
//    hook, from a log line written inside a property hook, or the other way round), it does not
//    wait: another thread inside the replaced hook may itself be waiting for this one to leave
//    the hook it is in. It returns at once; the replaced hook is freed when the last call inside
//    it returns, and its context must stay valid until then (a context that lives for the
//    program, or one the hook itself tells, by its own count of calls, when it is no longer
//    used).
//  - So no replacement waits for a thread that waits for it, whatever the nesting: a hook may
//    log and read properties (and those calls' hooks may again, to any depth), set properties
//    and the log filter, and install or remove hooks of either kind, itself included, also while
//    other threads replace hooks. Nobody holds a lock while waiting; property reads and log
//    calls never wait (a replacement or a property change never delays them). A hook must not
//    itself wait for a thread that is installing or removing a hook (that thread may be waiting
//    for this hook to return).
//  - Every call of this header may be made from any thread, also from the destructors of
//    thread_local objects while a thread exits (constructed before or after the thread's first
//    call). From a signal handler only __system_property_get may be called, on a thread that
//    has called into the stand-in before (the first call takes a record, which allocates), and
//    only once the store has been used (the first use seeds it): it may interrupt a property
//    read of the same thread, and handlers may nest so three deep. The property hook, when one
//    is installed, then runs inside the handler.
//  - After fork, the child (which has only the thread that called fork) may make every call of
//    this header. Hooks and properties stay as they were; the calls that other threads were
//    making at the fork are forgotten: a replacement in the child waits only for the forking
//    thread's own calls, and a hook that only other threads were inside when another thread
//    replaced it is never freed in the child.
// Hooks must not throw.

// Called on every property read, with the name and the value returned (NULL when absent).
typedef void (*vtparamgen_host_property_hook)(const char* name, const char* value, void* ctx);
VTPARAMGEN_HOST_API void vtparamgen_host_set_property_hook(vtparamgen_host_property_hook hook,
                                                           void* ctx);

// Capture hook: while installed it receives every log line (priority, tag, formatted text) and
// nothing goes to stderr. Pass NULL to restore the stderr sink.
typedef void (*vtparamgen_host_log_hook)(int prio, const char* tag, const char* text, void* ctx);
VTPARAMGEN_HOST_API void vtparamgen_host_set_log_hook(vtparamgen_host_log_hook hook, void* ctx);

// Replaces the stderr filter, written like ANDROID_LOG_TAGS ("*:s", "*:e", "[VT]EncodeCap:i *:s").
// NULL goes back to the environment's ANDROID_LOG_TAGS. Returns 0, or -1 for a malformed filter
// (the filter then stays as it was). The replaced filter is freed.
VTPARAMGEN_HOST_API int vtparamgen_host_set_log_filter(const char* filter);

// Test seam: redirects the low-power event file to `path` (a file or FIFO of the caller's own);
// NULL restores the real path.
VTPARAMGEN_HOST_API void vtparamgen_host_set_event_file(const char* path);

#ifdef __cplusplus
}
#endif

#endif  // VTPARAMGEN_HOST_H_
