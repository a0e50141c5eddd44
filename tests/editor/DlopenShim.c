/* Loaded with LD_PRELOAD by the editor tests to play a machine that lacks some
   shared libraries: dlopen fails for the names that WRENLOW_TEST_DLOPEN_BLOCK
   selects, and works as usual for everything else.
     "unversioned": the plain names of GTK, GLib, WebKitGTK, JavaScriptCore and
                    libsoup (libgtk-3.so ...), which only -dev packages install;
     "webkit":      WebKitGTK and JavaScriptCore under any name. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

static int startsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

static int endsWith(const char* text, const char* suffix)
{
    const size_t length = strlen(text), suffixLength = strlen(suffix);
    return length >= suffixLength && strcmp(text + length - suffixLength, suffix) == 0;
}

static int isWebKit(const char* name)
{
    return startsWith(name, "libwebkit2gtk-4.") || startsWith(name, "libjavascriptcoregtk-4.");
}

static int isWebViewLibrary(const char* name)
{
    return isWebKit(name) || startsWith(name, "libgtk-3.so") || startsWith(name, "libglib-2.0.so") ||
           startsWith(name, "libsoup-");
}

static int blocked(const char* file)
{
    const char* mode = getenv("WRENLOW_TEST_DLOPEN_BLOCK");
    if (file == NULL || mode == NULL)
        return 0;
    const char* slash = strrchr(file, '/');
    const char* name = slash != NULL ? slash + 1 : file;
    if (strcmp(mode, "unversioned") == 0)
        return isWebViewLibrary(name) && endsWith(name, ".so");
    if (strcmp(mode, "webkit") == 0)
        return isWebKit(name);
    return 0;
}

void* dlopen(const char* file, int mode)
{
    typedef void* (*Dlopen)(const char*, int);
    static Dlopen real = NULL;
    if (real == NULL)
        real = (Dlopen) dlsym(RTLD_NEXT, "dlopen");
    return blocked(file) ? NULL : real(file, mode);
}
