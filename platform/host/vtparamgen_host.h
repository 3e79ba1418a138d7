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

// Property store: empty at start, then seeded once, at first use, from the name=value lines of
// the file that the environment variable VTPARAMGEN_PROPERTY_FILE names (when it is set; a file
// that vtparamgen_host_property_load_file would refuse seeds nothing and is reported on stderr).
// Reads take no lock and see each change whole. Values are held as the platform's property
// service takes them: at most 91 bytes of valid UTF-8 (no NUL); a longer or invalid value is
// refused (-1, the property stays as it was), never cut. Return 0, or -1 for a null or empty
// name or a refused value.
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
// to stderr).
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
// a hook with another hook's context. Installing or removing a hook returns only when no other
// thread is still inside the hook it replaces: the replaced hook's context may be freed as soon
// as the call returns. A hook may log, read properties, and replace itself (the calling thread's
// own call is not waited for); it must not wait on a thread that is replacing the same kind of
// hook.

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
