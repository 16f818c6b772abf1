#pragma once
// Reading a card's files where they are: a mounted drive's folder, or a card image through the
// in-process FAT reader, without copying the card out first. An import reads the few files it
// needs this way; the card itself is never changed.
//
//     QString Err;
//     auto Card = TCardVolume::Open(CardDrive, Err);
//     std::unique_ptr<TCardReader> Files = Card ? Card->Reader(Err) : nullptr;
//     if (!Files) ... report Err
//     const QString Setup = Files->FindFile(QStringLiteral("setup.dat")); // "SETUP.DAT"
//     QByteArray Bytes;
//     if (!Setup.isEmpty() && Files->ReadFile(Setup, Bytes, Err)) ...
//
// Paths are relative to the card's root, '/' separated. Names are looked up ignoring case, as on
// the devices' FAT file systems; where two names differ in case alone (only a folder can hold
// such twins) the first in sorted order is taken every time. Symbolic links are not followed.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class TCardReader {
public:
    virtual ~TCardReader() = default;

    // The card's spelling of the plain file RelativePath ("VIDEO.SYS/I001.SZZ"), each part looked
    // up ignoring case; empty when there is no such file.
    virtual QString FindFile(const QString &RelativePath) const = 0;
    // The card's spelling of the folder RelativePath; empty when there is none ("" is the root).
    virtual QString FindFolder(const QString &RelativePath) const = 0;
    // The names of the plain files directly in the folder Folder (found as FindFolder finds
    // it; "" is the root), as the card spells them; empty when there is no such folder.
    virtual QStringList FileNames(const QString &Folder = QString()) const = 0;
    // The whole file RelativePath (looked up as FindFile does). False with ErrStr when it is
    // missing or cannot be read.
    virtual bool ReadFile(const QString &RelativePath, QByteArray &Bytes,
                          QString &ErrStr) const = 0;
};

// The files below the folder Root (a mounted card, or a folder holding a card's files).
std::unique_ptr<TCardReader> OpenFolderCardReader(const QString &Root);
// The files of the FAT card image Image, read in place. Null with ErrStr when the image holds no
// FAT file system the reader understands.
std::unique_ptr<TCardReader> OpenImageCardReader(const QString &Image, QString &ErrStr);
