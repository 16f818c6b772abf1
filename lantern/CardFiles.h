#pragma once
// The files of a lantern-line profile card and the operations that prepare each of them from the
// car's folder and the source folders: the transfer list of ready files, the PI pictures and
// announcements (PrepPI), the advertisements (PrepAd), the logo (PrepLogo), the system pictures
// (PrepSys), the date/time glyphs (PrepDT) and the USB access code (SaveAdKey).
//
// Every picture takes the picture chain: its PNG source is resized to its screen area into
// TempDir, flattened onto the car's glow colour into a BMP in TempDir and written to the card as
// an SZZ image; for the QV-64-TQN the flattened picture goes to the card as an opaque PNG.
//
// The Prep operations show nothing: a failed picture comes back as a notice text in the result,
// which the caller shows, and the caller goes on with the next item; every file of the profile
// that could not be put on the card is named in the result's Missing list. They only write their
// own temporary files (named after the card file), so items of different slots may be prepared
// at once; PrepPIRows and PrepAdRows do that and keep rows of one slot in their order.
#include "common/Progress.h"
#include "lantern/LanternModels.h"
#include "lantern/SetupRecords.h"

#include <QHash>
#include <QRgb>
#include <QString>
#include <QStringList>

// What the card files of one car depend on.
struct TCardContext {
    QString CurPath; // the car's folder
    int ModelIndex = lmWQZ3;
    bool Use10 = false; // TQN with the 10-inch display
    bool Clock = false; // clock strip under the ads
    QRgb BColor = qRgb(0, 0, 0);
    int Controller = 1; // SU4.Controller
    bool WriteUSBDrivers = false;
    // Where pictures are made before they go into the card's folder (empty: TempDir); on the
    // same file system as that folder, so that they are moved there, not copied.
    QString Scratch;
    // The card's folder holds nothing of the profile yet (the staging folder of a whole profile):
    // a stop's pictures are made in their places, not moved there one by one.
    bool InPlace = false;

    bool TQN() const { return ModelIndex == lmTQN; }
    TPictureSizes Sizes() const { return PictureSizes(ModelIndex, Use10, Clock); }
};
// The context of a car from its settings record.
TCardContext CardContextOf(const TSetUp4 &SU4, const QString &CurPath);

struct TPrepResult {
    QStringList Notices;      // texts to show, in order
    QStringList Missing;      // files of the profile not put on the card, named by their source
    bool NameCleared = false; // PrepPI: the row's NAME is not in the PI name list
};

// One row of a car's PI or advertisement list.
struct TSlotRow {
    int Idx = 0;
    QString Name;
};

// PI name list: NAME -> PI code (the picture and announcement base name), names compared
// ignoring case.
class TPINames {
public:
    void Add(const QString &Name, const QString &Code) { FMap.insert(Name.toCaseFolded(), Code); }
    bool Find(const QString &Name, QString &Code) const;
    bool IsEmpty() const { return FMap.isEmpty(); }

private:
    QHash<QString, QString> FMap;
};
// The names of the data module's PI list (empty when it is not loaded).
TPINames PINamesFromDataModule();
class TDM;
TPINames PINamesOf(const TDM &Data);

// The ready files copied first, in order: sources (file masks) and destination folders (or file
// names); Firmware marks the firmware images, which a card may lack.
struct TTransferList {
    QStringList Sources, Dests;
    QList<bool> Firmware;
};
TTransferList TransferList(const TCardContext &C, const QString &Dest);
// After the copy: the sources of the list whose files are not on the card (a mask that matches
// nothing is named itself). NoFirmware tells that no firmware image was there to copy.
QStringList MissingTransferFiles(const TTransferList &List, bool &NoFirmware);
// The greeting prompt of the car's controller and its alarm prompts folder.
QString GreetingPrompt(int Controller);
QString AlarmPromptsFolder(int Controller);

// "nn": two digits, a larger number with all its digits.
QString TwoDigits(int Number);

TPrepResult PrepPI(const TCardContext &C, const QString &Dest, int Idx, const QString &Name,
                   const TPINames &Names);
TPrepResult PrepAd(const TCardContext &C, const QString &Dest, const QString &Name, int Index);
// PrepPI and PrepAd for the rows of a list, on the thread pool when Parallel: rows of the same
// slot (IDX) share the slot's card and scratch files, so they are prepared one after another in
// row order (the last row wins, as one by one); the results come back in row order.
QList<TPrepResult> PrepPIRows(const TCardContext &C, const QString &Dest,
                              const QList<TSlotRow> &Rows, const TPINames &Names, bool Parallel,
                              IProgress *Progress);
QList<TPrepResult> PrepAdRows(const TCardContext &C, const QString &Dest,
                              const QList<TSlotRow> &Rows, bool Parallel, IProgress *Progress);
// The custom advertisements' unconverted pictures that go into SOURCE.ADS: each source file and
// its name there, one per name, sorted by name.
struct TAdSourceCopy {
    QString Source, Name;
};
QList<TAdSourceCopy> AdSourceCopies(const QList<TSlotRow> &Rows);
// The two halves of PrepAdRows: the custom advertisements' unconverted copies in SOURCE.ADS,
// then the rows' pictures (which do not touch SOURCE.ADS).
void CopyAdSources(const QString &Dest, const QList<TSlotRow> &Rows);
QList<TPrepResult> PrepAdPictureRows(const TCardContext &C, const QString &Dest,
                                     const QList<TSlotRow> &Rows, bool Parallel,
                                     IProgress *Progress);
// PrepPIRows and PrepAdPictureRows in one go, the PIs and the advertisements side by side on the
// thread pool when Parallel; the results of each in row order.
struct TPIAndAdResults {
    QList<TPrepResult> PIs, Ads;
};
TPIAndAdResults PrepPIAndAdPictureRows(const TCardContext &C, const QString &Dest,
                                       const QList<TSlotRow> &PIRows, const TPINames &Names,
                                       const QList<TSlotRow> &AdRows, bool Parallel,
                                       IProgress *Progress);
TPrepResult PrepLogo(const TCardContext &C, const QString &Dest);
TPrepResult PrepSys(const TCardContext &C, const QString &Dest);
TPrepResult PrepDT(const TCardContext &C, const QString &Dest);
// One picture of the card made as card preparation makes it (the picture chain, through the
// picture cache): Source resized to Size (or taken unchanged) and flattened onto the car's glow
// colour, written as Folder/Base.SZZ, or Folder/Base.PNG for the TQN. The preview draws what
// the card will carry through it.
bool MakeCardPicture(const TCardContext &C, const QString &Source, QSize Size, bool Unchanged,
                     const QString &Base, const QString &Folder, QString &Reason);
// One date/time glyph of the card: DateTimeSrcDir/<Glyph>.PNG flattened onto the glow colour
// and written as Target (always SZZ).
bool MakeCardGlyph(const TCardContext &C, const QString &Glyph, const QString &Target);
// The 217 glyph names of the date and time, in card order.
QStringList DateTimeGlyphs();
// Writes DATA.BIN (the USB access code, 4 bytes little-endian) into DestPath.
bool SaveAdKey(const TSetUp4 &SU4, const QString &DestPath, QString &ErrStr);

// Source of an advertisement (path without extension) and whether it is a custom one.
void AdSource(const QString &Name, int Index, QString &Base, bool &Custom);

// An advertisement row whose source picture is not there: the card gets no picture for it.
struct TMissingAd {
    int Idx = 0;
    QString Source; // the PNG the row would be made from
};
QList<TMissingAd> MissingAdPictures(const QList<TSlotRow> &Rows);
// The one question before a card write: "Ads 29–50 have no picture: continue without them?"
// followed by every row's missing file.
QString MissingAdsQuestion(const QList<TMissingAd> &Missing);
// Rows given as "3, 7–9, 29–50".
QString RowRanges(QList<int> Rows);

// Bytes a folder tree takes on a FAT card: every file and folder rounded up to whole 4 KiB
// clusters (the most a card of up to 32 GiB uses per cluster for these files).
qint64 CardBytesOf(const QString &Folder);
