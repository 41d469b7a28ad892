// The folder and file choosers on macOS: the system's open panel, driven
// through the Objective-C runtime's message send inside an autorelease pool.
#ifdef __APPLE__

#include <objc/message.h>
#include <objc/runtime.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher.h"

// Both entry points go through run_panel and differ only in the flag that picks folders or files.
// It sets up the panel, runs it until the user closes it, and copies the chosen path into the
// caller's buffer. The buffer is written only when the result is 0; a path that does not fit gives
// CHOOSER_TOO_LONG, and anything else gives -1.
extern "C" void *objc_autoreleasePoolPush(void);
extern "C" void objc_autoreleasePoolPop(void *pool);

namespace {

// objc_msgSend must be called through the exact type of the method it reaches, since arguments and
// results travel as that type says; a new message shape needs its own typedef here.
typedef id (*MsgId)(id, SEL);
typedef id (*MsgIdStr)(id, SEL, const char *);
typedef id (*MsgIdId)(id, SEL, id);
typedef void (*MsgVoidBool)(id, SEL, BOOL);
typedef void (*MsgVoidId)(id, SEL, id);
typedef long (*MsgLong)(id, SEL);
typedef const char *(*MsgStr)(id, SEL);

id send(id target, const char *sel) { return ((MsgId)objc_msgSend)(target, sel_registerName(sel)); }
void send_bool(id target, const char *sel, BOOL v) {
    ((MsgVoidBool)objc_msgSend)(target, sel_registerName(sel), v);
}
void send_id(id target, const char *sel, id v) { ((MsgVoidId)objc_msgSend)(target, sel_registerName(sel), v); }

// The string is autoreleased, so call this only while run_panel's pool is open; text must not be
// null, which run_panel checks first.
id ns_string(const char *text) {
    return ((MsgIdStr)objc_msgSend)((id)objc_getClass("NSString"), sel_registerName("stringWithUTF8String:"), text);
}

// A file URL of the folder `path`, for the panel's first folder.
id folder_url(const char *path) {
    return ((MsgIdId)objc_msgSend)((id)objc_getClass("NSURL"), sel_registerName("fileURLWithPath:"), ns_string(path));
}

int run_panel(const char *title, const char *start, char *out, size_t size, bool folders) {
    void *pool = objc_autoreleasePoolPush();
    int result = -1;
    id panel = send((id)objc_getClass("NSOpenPanel"), "openPanel");
    if (panel) {
        send_bool(panel, "setCanChooseFiles:", folders ? NO : YES);
        send_bool(panel, "setCanChooseDirectories:", folders ? YES : NO);
        send_bool(panel, "setAllowsMultipleSelection:", NO);
        if (folders) send_bool(panel, "setCanCreateDirectories:", NO);
        if (title) {
            send_id(panel, "setMessage:", ns_string(title));
            send_id(panel, "setTitle:", ns_string(title));
        }
        // The panel shows its last folder where the start folder cannot be.
        if (start && start[0]) send_id(panel, "setDirectoryURL:", folder_url(start));
        // Blocks until the panel closes, so every setting has to be sent before it.
        long response = ((MsgLong)objc_msgSend)(panel, sel_registerName("runModal"));
        if (response == 1) {
            id url = send(send(panel, "URLs"), "firstObject");
            id path = url ? send(url, "path") : nullptr;
            const char *text = path ? ((MsgStr)objc_msgSend)(path, sel_registerName("UTF8String")) : nullptr;
            // The terminating zero needs a byte too: with size 1024, a path of 1023 bytes fits and
            // one of 1024 is refused whole.
            if (text && std::strlen(text) < size) {
                std::snprintf(out, size, "%s", text);
                result = 0;
            } else if (text) {
                result = CHOOSER_TOO_LONG;
            }
        }
    }
    // The path's bytes belong to autoreleased objects, so they are copied to out before this.
    objc_autoreleasePoolPop(pool);
    return result;
}

}  // namespace

int native_dialog_browse_folder(const char *title, const char *start, char *out, size_t size) {
    return run_panel(title, start, out, size, true);
}
int native_dialog_browse_file(const char *title, const char *start, char *out, size_t size) {
    return run_panel(title, start, out, size, false);
}

#endif
