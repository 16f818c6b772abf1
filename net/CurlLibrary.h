#pragma once
// libcurl, loaded when the first FTP transfer is made instead of when the program starts. Linking
// it would make every start of plv and of the window program load libcurl and the two dozen
// libraries behind it (TLS, Kerberos, LDAP, SSH ...), although only the update check uses them.
//
//   const TCurlLibrary &Curl = TCurlLibrary::System();
//   if (!Curl.Loaded())
//       return Fail(Curl.ErrorText());
//   CURL *Handle = Curl.EasyInit();
//
// The functions are resolved once, all of them or none; a loaded library stays loaded until the
// process ends. Only the types and constants of the curl headers are used at build time.
#include <QString>
#include <curl/curl.h>

class TCurlLibrary {
public:
    // The name the system's libcurl is loaded by (the Debian package libcurl4).
    static constexpr const char *SystemName = "libcurl.so.4";

    // The process's one libcurl, loaded and initialised by the first caller; safe to call from
    // several threads at once.
    static const TCurlLibrary &System();

    // Loads the library FileName and resolves its functions; Loaded() tells whether it worked.
    explicit TCurlLibrary(const char *FileName);
    TCurlLibrary(const TCurlLibrary &) = delete;
    TCurlLibrary &operator=(const TCurlLibrary &) = delete;

    bool Loaded() const { return FHandle != nullptr; }
    // Why the library is not loaded, for the user: "The FTP library (libcurl.so.4) could not be
    // loaded." and the loader's own reason on a second line. Empty when it is loaded.
    QString ErrorText() const { return FError; }

    // The libcurl functions the FTP client calls; null while the library is not loaded.
    decltype(&curl_easy_init) EasyInit = nullptr;
    decltype(&curl_easy_setopt) EasySetopt = nullptr;
    decltype(&curl_easy_perform) EasyPerform = nullptr;
    decltype(&curl_easy_getinfo) EasyGetinfo = nullptr;
    decltype(&curl_easy_reset) EasyReset = nullptr;
    decltype(&curl_easy_cleanup) EasyCleanup = nullptr;
    decltype(&curl_easy_strerror) EasyStrerror = nullptr;
    decltype(&curl_slist_append) SlistAppend = nullptr;
    decltype(&curl_slist_free_all) SlistFreeAll = nullptr;

private:
    void *FHandle = nullptr;
    QString FError;
};
