#pragma once
// Another process that holds a table file's lock (an exclusive SQLite transaction) until Release
// or destruction closes its standard input: the case of a table file in use elsewhere.
#include <QProcess>
#include <QString>

class TLockHolder {
public:
    explicit TLockHolder(const QString &File) {
        Process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sqlite3,sys\n"
                                      "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                                      "c.execute('PRAGMA locking_mode=EXCLUSIVE')\n"
                                      "c.execute('BEGIN EXCLUSIVE')\n"
                                      "print('locked',flush=True)\n"
                                      "sys.stdin.read()\n"),
                       File});
        Locked = Process.waitForReadyRead(20000) && Process.readLine().startsWith("locked");
    }
    ~TLockHolder() { Release(); }
    TLockHolder(const TLockHolder &) = delete;
    TLockHolder &operator=(const TLockHolder &) = delete;

    void Release() {
        Process.closeWriteChannel();
        Process.waitForFinished(20000);
    }

    QProcess Process;
    bool Locked = false;
};
