#pragma once
// Values the program ships in its settings file "PLVManagerTQN.ini" beside the stock content
// rather than in the code: the default FTP account and the cipher key of "FTP.cfg".
#include <QString>

struct TProgramDefaults {
    QString FTPHost, FTPUser, FTPPassword, FTPDir;
    QString CipherKey;
    bool Loaded = false; // false when the file was missing or damaged
    QString ErrStr;      // why it could not be used
};

inline const QString ProgramDefaultsFileName = QStringLiteral("PLVManagerTQN.ini");

// Reads the shipped settings from ProgDir, else from the executable's folder; an installed
// program reads /etc/plv-manager-tqn/PLVManagerTQN.ini first. Cached after the
// first call; ReloadProgramDefaults drops the cache (ProgDir changed, tests).
const TProgramDefaults &ProgramDefaults();
void ReloadProgramDefaults();

// Sets the four FTP settings to the shipped defaults.
void SetFTPDefaults();
