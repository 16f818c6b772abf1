/*
 * Loads a curl library at run time and fills a table of function pointers from it, so callers
 * reach curl only through this object. The constructor opens the library, resolves each name and
 * runs the global set-up; a failure at any step leaves the pointers null and an error text.
 * System() shares one such object across the process, so a failed load is remembered, not retried.
 */
#include "net/CurlLibrary.h"

#include <dlfcn.h>

namespace {

template <typename TFunction> bool Resolve(void *Handle, const char *Name, TFunction &Function) {
    Function = reinterpret_cast<TFunction>(dlsym(Handle, Name));
    return Function != nullptr;
}

} // namespace

const TCurlLibrary &TCurlLibrary::System() {
    // Made once, by whichever thread comes first; the others wait for it.
    static const TCurlLibrary Library(SystemName);
    return Library;
}

TCurlLibrary::TCurlLibrary(const char *FileName) {
    const QString Failed = QStringLiteral("The FTP library (") + QString::fromLocal8Bit(FileName) +
                           QStringLiteral(") could not be loaded.");
    // RTLD_NOW binds undefined functions here, so a missing one fails the load instead of a later
    // call; RTLD_LOCAL keeps the symbols out of other libraries' lookups.
    void *Handle = dlopen(FileName, RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        const char *Reason = dlerror();
        FError = Failed;
        if (Reason)
            FError += QStringLiteral("\r\n") + QString::fromLocal8Bit(Reason);
        return;
    }
    decltype(&curl_global_init) GlobalInit = nullptr;
    // The chain stops at the first missing name, so earlier pointers may already be set.
    const bool All = Resolve(Handle, "curl_global_init", GlobalInit) &&
                     Resolve(Handle, "curl_easy_init", EasyInit) &&
                     Resolve(Handle, "curl_easy_setopt", EasySetopt) &&
                     Resolve(Handle, "curl_easy_perform", EasyPerform) &&
                     Resolve(Handle, "curl_easy_getinfo", EasyGetinfo) &&
                     Resolve(Handle, "curl_easy_reset", EasyReset) &&
                     Resolve(Handle, "curl_easy_cleanup", EasyCleanup) &&
                     Resolve(Handle, "curl_easy_strerror", EasyStrerror) &&
                     Resolve(Handle, "curl_slist_append", SlistAppend) &&
                     Resolve(Handle, "curl_slist_free_all", SlistFreeAll);
    // The global set-up runs before any handle is made, once per loaded library (libcurl counts
    // its calls).
    if (!All || GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        // Clears them before dlclose, after which they could point into unmapped code.
        EasyInit = nullptr;
        EasySetopt = nullptr;
        EasyPerform = nullptr;
        EasyGetinfo = nullptr;
        EasyReset = nullptr;
        EasyCleanup = nullptr;
        EasyStrerror = nullptr;
        SlistAppend = nullptr;
        SlistFreeAll = nullptr;
        FError = Failed + QStringLiteral("\r\n") + QString::fromLocal8Bit(FileName) +
                 (All ? QStringLiteral(" could not be initialised.")
                      : QStringLiteral(" lacks functions the FTP client needs."));
        dlclose(Handle);
        return;
    }
    // Set last, since Loaded() tests only this handle.
    FHandle = Handle;
}
