// The card conversion: the steps of ConvertSite, each a function of its own (car number, card
// files, records, logo, advertisements, PI assignments, location message), sharing one state.
#include "lantern/ConvertSite.h"

#include "common/ACommon.h"
#include "common/AtomicFile.h"
#include "common/CodePage.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "imaging/PictureOps.h"
#include "imaging/SZZ.h"
#include "lantern/CarSwap.h"
#include "lantern/CardFiles.h"
#include "lantern/SiteImport.h"
#include "lantern/Sites.h"
#include "media/CardReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

namespace {

// The two columns of the advertisement and PI lists. Rows are built as {slot number, name} in this
// order, and TakeList accepts a card's list when these are its first two fields.
const QString IDX = QStringLiteral("IDX");
const QString NAME = QStringLiteral("NAME");
// Upper limit for slots taken from an old card's tables and for numbers read from file names, so a
// table of 80 rows gives 50.
constexpr int MaxSlots = 50;

// The card file RelativePath (looked up ignoring case); empty when it is missing or unreadable.
QByteArray CardBytes(const TCardReader &Card, const QString &RelativePath) {
    // A missing file, a failed read and an empty file look the same to the caller, which therefore
    // has to check the bytes before using them.
    QByteArray Bytes;
    QString Err;
    const QString Found = Card.FindFile(RelativePath);
    return !Found.isEmpty() && Card.ReadFile(Found, Bytes, Err) ? Bytes : QByteArray();
}

// A file of the private scratch folder: nobody else reads it, so it needs no atomic replace.
bool WriteScratchFile(const QString &Path, const QByteArray &Bytes) {
    // QFile buffers its writes, so a full disk may show up only when the buffer is pushed out.
    // Both the byte count and the flush must succeed before the copy counts as made.
    QFile F(Path);
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Bytes) == Bytes.size() &&
           F.flush();
}

// An empty path, a file that does not open and an empty file give an empty array. Callers that
// must tell a missing file apart test isFile first.
QByteArray ReadAll(const QString &Path) {
    if (Path.isEmpty())
        return {};
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Holds the state of one import. Run sets FOld, ChooseCar fills FResult.Car and FCarPath, StageCar
// sets FCurPath, and CopyCard fills the scratch folder; the later steps read these without testing
// them, so the order in Run must stay. The job, records and result are held by reference and must
// outlive the object.
class TConversion {
public:
    TConversion(TDM &Data, const TConvertJob &Job, TLanternRecords &Records, IProgress *Progress,
                TConvertResult &Result)
        : FData(Data), FJob(Job), R(Records), FProgress(Progress), FResult(Result) {
        // A reader passed in the job wins over CardRoot and stays the caller's. Otherwise FOwnCard
        // has to be filled before FCard is taken from it, since FCard is a plain pointer into it.
        if (!Job.Card)
            FOwnCard = OpenFolderCardReader(Job.CardRoot);
        FCard = Job.Card ? Job.Card : FOwnCard.get();
    }

    bool Run(QString &ErrStr);

private:
    // Returns false so that a step can end with "return Fail(...)". Callers often pass ErrStr as
    // the message too, which works because assigning a QString to itself changes nothing. With
    // Show off the text is left in ErrStr for the caller to present.
    bool Fail(const QString &Message, QString &ErrStr, bool Show = true) {
        // SiteOpen is changed on the data module's thread. ChooseCar and ConvertPIs already run
        // there when they fail, so OnOwnerThread has to cope with a call from inside one of its
        // own steps.
        OnOwner([] {
            SiteOpen = false;
            return true;
        });
        ErrStr = Message;
        if (Show)
            ShowMsg(Message, taCenter, mkError, 10);
        return false;
    }
    // Each line is a step begun: the window shows it and answers meanwhile.
    void Log(const QString &Line) {
        Progress::Log(FProgress, Line);
        Progress::Yield(FProgress);
    }
    // The log gets the text on one line, the notice keeps its line breaks: "Changing the
    // CAR\r\nnumber to > 3." is logged as "Changing the CAR number to > 3.". The text is copied
    // first because replace works in place.
    void Inform(const QString &Text) {
        Log(QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        ShowNotice(Text, taCenter, mkInformation, 5);
    }
    QString Scratch(const QString &Name) const { return FScratch.filePath(Name); }
    // A step on the data module's thread (the caller's): its connections and the window's state
    // belong there, while the pictures and files are made on whatever thread runs the import.
    bool OnOwner(const std::function<bool()> &Step) {
        // The step reports through a local variable captured by reference, so this relies on
        // OnOwnerThread finishing the step before it returns. A step that does not run counts as
        // failed.
        bool Ok = false;
        Progress::OnOwnerThread(FProgress, [&] { Ok = Step(); });
        return Ok;
    }
    void ReleaseLists();

    bool ChooseCar(QString &ErrStr);
    bool StageCar(QString &ErrStr);
    bool CopyCard(QString &ErrStr);
    bool CopyCardFile(const QString &File, const QString &Target, QString &ErrStr);
    bool TakeList(const QString &Name, QString &ErrStr, bool &Taken);
    bool ConvertRecords(QString &ErrStr);
    bool ConvertLogo(QString &ErrStr);
    bool ConvertAds(QString &ErrStr);
    bool ConvertPIs(QString &ErrStr);
    bool CopyLocation(QString &ErrStr);
    bool SwapCarIn(QString &ErrStr);
    bool CustomAd(int Index, const QString &Proposed, const QString &CardName, QString &Name,
                  QString &ErrStr);
    bool WriteSlots(TTable &Table, TTableModel &DS, const QList<QVariantList> &Rows,
                    QString &ErrStr);

    TDM &FData;
    const TConvertJob &FJob;
    TLanternRecords &R;
    IProgress *FProgress;
    TConvertResult &FResult;
    std::unique_ptr<TCardReader> FOwnCard; // a reader of Job.CardRoot when no reader was given
    // Does not own the reader: it points to the job's reader or to FOwnCard.
    const TCardReader *FCard = nullptr;
    // Created with the object and deleted with it, so the intermediate pictures vanish after
    // success and failure alike. CopyCard checks that it could be made.
    QTemporaryDir FScratch{TempDir + QStringLiteral("/import-XXXXXX")};
    // Set by Run before the first step. It is true for a card of the old layout and false for both
    // kinds of card that carry ID.DAT.
    bool FOld = false;
    // Whether the card's own list now lies in the staged car. They stay false for old cards, whose
    // lists come from other tables.
    bool FAdsTaken = false, FPIsTaken = false;
    bool FFreshCar = false; // the car starts from its defaults (a stand-alone card)
    QString FCarPath;       // the car's folder in the site
    // Empty until StageCar has run; SwapCarIn points it at the car's real folder again.
    QString FCurPath;       // where the steps write the car: its staged copy
    TCarSwap FSwap;
};

// Lets go of the list files so that they can be replaced or their folder moved. It runs several
// times in one import, so it has to stay harmless when the tables are already closed.
void TConversion::ReleaseLists() {
    FData.ADs1.Close();
    FData.ADsDB1.Disconnect();
    FData.PIs1.Close();
    FData.PIsDB1.Disconnect();
    FData.AdsADs.Close();
    FData.AdsPIs.Close();
}

// Step 1: the card's car number decides the car; a stand-alone card makes the group one
// stand-alone car, after the user agreed when other cars would go.
bool TConversion::ChooseCar(QString &ErrStr) {
    // The tree's own questions are switched off, because this step asks the one about the
    // stand-alone car itself.
    TSiteTree Tree(FData);
    Tree.Confirm = false;
    QList<int> Cars;
    for (const TGroupInfo &G : Tree.Groups(FJob.Site, ErrStr))
        if (G.Group == FJob.Group)
            Cars = G.Cars;
    // This check also guarantees that Cars is not empty, which the calls to Cars.last() below
    // depend on.
    if (!Cars.contains(FJob.Car))
        return Fail(
            QStringLiteral("The car %1 of group %2 does not exist!").arg(FJob.Car).arg(FJob.Group),
            ErrStr, false);
    int Target = FJob.Car;
    // SETUP.DAT is used when it has exactly the size of TSetUp. Otherwise the first bytes of
    // SETUP.CFG stand in for it, cut to that same size.
    QByteArray Setup = CardBytes(*FCard, QStringLiteral("SETUP.DAT"));
    if (Setup.size() != int(sizeof(TSetUp)))
        Setup = CardBytes(*FCard, QStringLiteral("SETUP.CFG")).left(int(sizeof(TSetUp)));
    TSetUp Card;
    // When the bytes are refused, or the number is above MaxCars, the car chosen in the job stays
    // the target.
    if (Card.FromBytes(Setup)) {
        if (Card.SU_ExNo <= MaxCars) {
            Target = Card.SU_ExNo;
            Inform(QStringLiteral("Changing the CAR\r\nnumber to > ") + QString::number(Target) +
                   QStringLiteral("."));
        } else {
            Log(QStringLiteral("The card's car number %1 is not valid; car %2 is kept.")
                    .arg(Card.SU_ExNo)
                    .arg(Target));
        }
    }
    // The lists must be closed before cars are removed or created below, since they may be open in
    // one of those car folders.
    ReleaseLists();
    if (Target == 0) {
        if (Cars != QList<int>{0} &&
            !ShowMsg(ConvertText::StandAloneQuestion, taCenter, mkConfirm, 0)) {
            // An empty ErrStr with a false result means that the user declined, so there is no
            // error to show.
            ErrStr.clear();
            return false;
        }
        // Cars go from the end of the list until one is left. With cars 1, 2 and 3 the loop
        // removes 3, then 2.
        while (Cars.size() > 1) {
            if (!Tree.RemoveCar(FJob.Site, FJob.Group, Cars.last(), ErrStr))
                return Fail(ErrStr, ErrStr);
            Cars.removeLast();
        }
        // The stand-alone car starts afresh from its defaults (in its staged copy).
        FFreshCar = true;
    } else if (FJob.Car < Target) {
        // Cars are added until the last one reaches the card's number. With cars 1 and 2 and a
        // card for car 4, the loop goes on until car 4 is there; if the target exists already,
        // nothing is created.
        while (Cars.last() < Target) {
            if (Tree.CreateCar(FJob.Site, FJob.Group, ErrStr) < 0)
                return Fail(ErrStr, ErrStr);
            // The list is read again after each new car because the tree chooses the number.
            // Without this Cars.last() would not change and the loop would not end.
            Cars.clear();
            for (const TGroupInfo &G : Tree.Groups(FJob.Site, ErrStr))
                if (G.Group == FJob.Group)
                    Cars = G.Cars;
            if (Cars.isEmpty())
                return Fail(ErrStr, ErrStr);
        }
    }
    if (!Tree.ChooseCar(FJob.Site, FJob.Group, Target, ErrStr))
        return Fail(ErrStr, ErrStr);
    FResult.Car = Target;
    FCarPath = CarFolder(FJob.Site, FJob.Group, Target);
    FResult.CurPath = FCarPath;
    // The records object must name the target car, which can differ from the car in the job.
    R.CurGroup = FJob.Group;
    R.CurCar = Target;
    FData.Site1.Close();
    FData.SiteDB1.Disconnect();
    return true;
}

// Step 2: the car's staged copy, from which the other steps make the new car: a copy of the car,
// or its defaults alone for a stand-alone card. The journal names the car from the start, so a
// start after a kill says what became of it.
bool TConversion::StageCar(QString &ErrStr) {
    // The detailed reason goes to the log, while the user is shown the general load error.
    QString Err;
    // The defaults are written where the data module lives: writing them lets go of its lists.
    const auto WriteDefaults = [&] {
        // A separate records object writes the defaults, so the caller's records stay as they are
        // until ConvertRecords fills them.
        TLanternRecords Defaults;
        Defaults.CurGroup = FJob.Group;
        Defaults.CurCar = FResult.Car;
        return Defaults.ReadSUs(FSwap.Staged(), false, Err);
    };
    // Begin comes first because Staged() is used by the defaults step. Its fourth argument asks
    // for a copy of the present car and is false for a fresh stand-alone car, which gets its
    // defaults instead.
    if (!FSwap.Begin(FJob.Site, FJob.Group, FResult.Car, !FFreshCar, Err) ||
        (FFreshCar && !OnOwner(WriteDefaults))) {
        Log(Err);
        return Fail(ConvertText::LoadError, ErrStr);
    }
    // From here to SwapCarIn the steps write the car's files into this copy, so an import that
    // fails on the way leaves the car's real folder as it was.
    FCurPath = FSwap.Staged();
    return true;
}

// Step 9: the new car takes the old one's place. The data module lets go of the lists first:
// they were opened in the staged copy.
bool TConversion::SwapCarIn(QString &ErrStr) {
    OnOwner([this] {
        ReleaseLists();
        return true;
    });
    // The path changes back only after the commit succeeded.
    if (!FSwap.Commit(ErrStr))
        return Fail(ErrStr, ErrStr);
    FCurPath = FCarPath;
    return true;
}

// One card file into the scratch folder, when the card has it.
bool TConversion::CopyCardFile(const QString &File, const QString &Target, QString &ErrStr) {
    // A file the card lacks is no error: the step that wants it finds no scratch copy and decides
    // for itself. A file that is there but cannot be read or copied ends the import.
    const QString Found = FCard->FindFile(File);
    if (Found.isEmpty())
        return true;
    QByteArray Bytes;
    QString Err;
    if (!FCard->ReadFile(Found, Bytes, Err) || !WriteScratchFile(Target, Bytes)) {
        // Err is empty when the read worked and the scratch file could not be written, so a text
        // is made up for that case.
        Log(Err.isEmpty() ? QStringLiteral("%1 could not be copied.").arg(Found) : Err);
        return Fail(ConvertText::LoadError, ErrStr);
    }
    Progress::Yield(FProgress);
    return true;
}

// Step 3: the card's files into the scratch folder (the card itself is only read).
bool TConversion::CopyCard(QString &ErrStr) {
    if (!FScratch.isValid())
        return Fail(ConvertText::LoadError, ErrStr);
    QStringList Files{QStringLiteral("SETUP.DAT"), QStringLiteral("SETUP2.DAT"),
                      QStringLiteral("PROMPTS.SYS/S033.WAV"), QStringLiteral("VIDEO.SYS/I001.SZZ"),
                      QStringLiteral("VIDEO.SYS/I001.PNG")};
    if (FOld)
        Files << QStringLiteral("ID.TXT") << QStringLiteral("AD_Table.adt")
              << QStringLiteral("Floor_Pos.adt");
    else
        Files << QStringLiteral("ID.DAT") << QStringLiteral("SETUP.CFG")
              << QStringLiteral("I001.PNG") << QStringLiteral("ads1.abs")
              << QStringLiteral("pis1.abs");
    // Files land in the scratch folder under their bare names, so PROMPTS.SYS/S033.WAV becomes
    // S033.WAV. The logo in the card's root and the one in VIDEO.SYS are both called I001.PNG; the
    // root one is renamed, or one copy would overwrite the other.
    for (const QString &File : Files)
        if (!CopyCardFile(File,
                          Scratch(File == QStringLiteral("I001.PNG")
                                      ? QStringLiteral("ROOT-I001.PNG")
                                      : QFileInfo(File).fileName()),
                          ErrStr))
            return false;
    // Made even when the card has no such folder, so that the copies below have a place to go.
    QDir().mkpath(Scratch(QStringLiteral("VIDEO.ADS")));
    if (const QString Ads = FCard->FindFolder(QStringLiteral("VIDEO.ADS")); !Ads.isEmpty())
        for (const QString &Name : FCard->FileNames(Ads)) {
            // Accepts C0 with two more digits: C007.SZZ and c012.png match, C07.SZZ and C107.SZZ
            // do not. The copies get upper-case names because later steps look for C0nn.SZZ and
            // C0nn.PNG, and a file system may tell the cases apart.
            static const QRegularExpression Picture(QStringLiteral("^C0\\d\\d\\.(SZZ|PNG)$"),
                                                    QRegularExpression::CaseInsensitiveOption);
            if (Picture.match(Name).hasMatch() &&
                !CopyCardFile(Ads + QLatin1Char('/') + Name,
                              Scratch(QStringLiteral("VIDEO.ADS/") + Name.toUpper()), ErrStr))
                return false;
        }
    if (!FOld) {
        ReleaseLists();
        if (!TakeList(QStringLiteral("ads1.abs"), ErrStr, FAdsTaken) ||
            !TakeList(QStringLiteral("pis1.abs"), ErrStr, FPIsTaken))
            return false;
        if (!FAdsTaken)
            Inform(ConvertText::AdListMissing);
        if (!FPIsTaken)
            Inform(ConvertText::PIListMissing);
    }
    return true;
}

// A list of a new-format card replaces the car's one when it is a readable list of ours.
bool TConversion::TakeList(const QString &Name, QString &ErrStr, bool &Taken) {
    // True with Taken false means that the car's own list stays, whether the card's list is
    // missing or unreadable; ConvertAds and ConvertPIs then rebuild from the card's files. Only a
    // failed replacement stops the import.
    Taken = false;
    const QString Copy = Scratch(Name);
    if (!QFileInfo(Copy).isFile())
        return true;
    TTableDump Dump;
    QString Err;
    // The column check refuses a file that can be read as a table but has another layout.
    const bool Readable = ReadTableFile(Copy, Dump, Err) && Dump.Fields.size() >= 2 &&
                          Dump.Fields[0].Name.compare(IDX, Qt::CaseInsensitive) == 0 &&
                          Dump.Fields[1].Name.compare(NAME, Qt::CaseInsensitive) == 0;
    if (!Readable) {
        Log(QStringLiteral("The card's ") + Name + QStringLiteral(" cannot be read: ") + Err);
        return true;
    }
    // Replaces the list file in the staged car, so the tables must have been closed before.
    if (!ReplaceFileFrom(Copy, FCurPath + QLatin1Char('/') + Name, Err))
        return Fail(ConvertText::LoadError, ErrStr);
    Taken = true;
    return true;
}

// Step 4: the records, from the old layout or the card's own records.
bool TConversion::ConvertRecords(QString &ErrStr) {
    const QByteArray SetupDat = ReadAll(Scratch(QStringLiteral("SETUP.DAT")));
    if (FOld) {
        // The text file is decoded as Windows-1252 and split at line ends with or without a
        // carriage return.
        QStringList Lines = FromCp1252(ReadAll(Scratch(QStringLiteral("ID.TXT"))))
                                .split(QRegularExpression(QStringLiteral("\r?\n")));
        QString Err;
        if (!R.ConvertOldCard(SetupDat, ReadAll(Scratch(QStringLiteral("SETUP2.DAT"))), Lines,
                              FJob.Group, FResult.Car, FResult.Info, Err)) {
            // An old card that cannot be converted does not stop the import. The reason is logged
            // and shown first, because ReadSUs is handed the same Err and could overwrite it.
            Log(Err + QStringLiteral(" The car keeps its default settings."));
            ShowMsg(Err, taCenter, mkWarning, 5);
            R.ReadSUs(FCurPath, false, Err);
        }
    } else {
        const QByteArray Id = ReadAll(Scratch(QStringLiteral("ID.DAT")));
        const QByteArray Cfg = ReadAll(Scratch(QStringLiteral("SETUP.CFG")));
        // An unreadable ID.DAT gives a cleared identification record instead of an error; the site
        // name is entered below in either case.
        if (!R.IDR.FromBytes(Id))
            R.IDR.Clear();
        if (!R.SU4.FromBytes(Cfg)) {
            // A card without its 512-byte record: the defaults with the older record's settings.
            R.SetDefaults();
            TSetUp Old;
            // Parsing into Old serves as a check of SETUP.DAT before its bytes are used.
            if (Old.FromBytes(SetupDat)) {
                QByteArray New = R.SU4.ToBytes();
                // Copies bytes 14 to 101 of the older record to the same place in the new one.
                // Both pieces are 88 bytes long, so the record keeps its size; changing the layout
                // of either record up to byte 101 would break this.
                New.replace(14, 88, SetupDat.mid(14, 88));
                R.SU4.FromBytes(New);
            }
            TSetUp2 Second;
            // These three settings come from the second of the older records, which the byte copy
            // above does not touch. They keep their defaults when SETUP2.DAT is missing or
            // refused.
            if (Second.FromBytes(ReadAll(Scratch(QStringLiteral("SETUP2.DAT"))))) {
                R.SU4.PIVol = Second.PIVol;
                R.SU4.AltFlags = Second.AltFlags;
                R.SU4.TTIn_Scale = Second.TTIn_Scale;
            }
            Log(QStringLiteral("The card holds no SETUP.CFG; its SETUP.DAT settings were used."));
        }
        // Zero counts as no version given, and the line's current firmware version is filled in.
        if (R.SU4.FirmwareVer == 0)
            R.SU4.FirmwareVer = uint16_t(FirmwareWord(LineFirmwareVer));
        R.SU4.TTIn_Scale = SaneTTInScale(R.SU4.TTIn_Scale);
        // The serial and car number must be those of the car in this site, so the card's values
        // are overwritten. On the old path ConvertOldCard receives group and car as arguments.
        PackSN(CarSerial(FJob.Group, FResult.Car), R.SU4.SN);
        R.SU4.SU_ExNo = uint16_t(FResult.Car);
    }
    // The site name is cut to 40 characters.
    R.IDR.SetCar(FJob.Site.left(40));
    if (!R.WriteSUs(FCurPath, ErrStr))
        return Fail(ErrStr, ErrStr);
    return true;
}

// Step 5: the logo. A new-format card carries the car's own logo picture beside its device
// bitmap; it is taken unchanged. Otherwise the device bitmap is converted and placed on the
// blank logo template.
bool TConversion::ConvertLogo(QString &ErrStr) {
    Log(QStringLiteral("Loading custom Logo from SD . . ."));
    const QString Target = FCurPath + QStringLiteral("/I001.PNG");
    QString Reason;
    const QString Own = Scratch(QStringLiteral("ROOT-I001.PNG"));
    if (!FOld && QFileInfo(Own).isFile()) {
        // Size and readability come from the picture's header, without decoding it. A picture that
        // fails the test, or is wider or higher than 4096, is passed over and the device bitmap is
        // used instead.
        QImageReader Reader(Own, "png");
        if (Reader.canRead() && Reader.size().isValid() && Reader.size().width() <= 4096 &&
            Reader.size().height() <= 4096) {
            if (!ReplaceFileFrom(Own, Target, Reason))
                return Fail(QStringLiteral("Logo PNG Error\r\n") + Reason, ErrStr);
            Log(QStringLiteral("  > I001.PNG"));
            return true;
        }
    }
    const QString Szz = Scratch(QStringLiteral("I001.SZZ"));
    const QString DevicePng = Scratch(QStringLiteral("I001.PNG"));
    const QString Bmp = Scratch(QStringLiteral("Logo.BMP"));
    const QString Png = Scratch(QStringLiteral("Logo.PNG"));
    const QString Sized = Scratch(QStringLiteral("Logo288.PNG"));
    const QString Merged = Scratch(QStringLiteral("LogoMerged.PNG"));
    int W = 0, H = 0;
    TSZZResult SZZResult;
    // The SZZ picture goes before the PNG. When the card has neither, the step succeeds and the
    // staged car keeps the logo it has, if any.
    if (QFileInfo(Szz).isFile()) {
        if (SZZToBMP(Szz, Bmp, 0, 0, SZZResult, Reason) != szzOK)
            return Fail(QStringLiteral("Logo PNG Error\r\n") + Reason, ErrStr);
    } else if (QFileInfo(DevicePng).isFile()) { // a QV-64-TQN card's opaque PNG
        const QImage Picture(DevicePng);
        if (Picture.isNull() || !Picture.save(Bmp, "BMP"))
            return Fail(QStringLiteral("Logo PNG Error\r\n") + ImagingText::NoSource, ErrStr);
    } else {
        return true;
    }
    QString Step = Bmp;
    if (!FOld) {
        const QString Framed = Scratch(QStringLiteral("LogoFramed.BMP"));
        // The question about the border is put only when there is a Choices object; without one
        // the picture is resized, not cropped. An old card's bitmap skips this and goes on as it
        // is.
        const bool Crop = FJob.Choices && FJob.Choices->RemoveLogoBorder(Bmp);
        const bool Ok = Crop ? CropBMP(Bmp, Framed, 10, 10, 130, 96, Reason)
                             : ResizeBMP(Bmp, Framed, 130, 96, W, H, Reason);
        if (!Ok)
            return Fail(QStringLiteral("Logo PNG Error\r\n") + Reason, ErrStr);
        Step = Framed;
    }
    // Each call reads what the one before it wrote, and the chain stops at the first failure with
    // its Reason. The staged car's logo is replaced last, so a failed step leaves it alone.
    if (!BMPToPNG(Step, Png, W, H, Reason) || !ResizePNG(Png, Sized, 288, 200, W, H, Reason) ||
        !MergePNG(CustomDir + QStringLiteral("/TEMPLATES/LOGO-BLANK.PNG"), Sized, Merged, 16, 16, H,
                  W, Reason) ||
        !ReplaceFileFrom(Merged, Target, Reason))
        return Fail(QStringLiteral("Logo PNG Error\r\n") + Reason, ErrStr);
    Log(QStringLiteral("  > I001.PNG"));
    return true;
}

// One custom advertisement of the card into the advertisement library.
bool TConversion::CustomAd(int Index, const QString &Proposed, const QString &CardName,
                           QString &Name, QString &ErrStr) {
    // An empty Name with a true result means that the slot gets no library picture: the card has
    // none for it, or the technician gave no name.
    Name.clear();
    // Slot 7 gives "07", hence the card file C007 and the scratch file Ad07.PNG.
    const QString nn = TwoDigits(Index);
    const QString Szz = Scratch(QStringLiteral("VIDEO.ADS/C0") + nn + QStringLiteral(".SZZ"));
    const QString CardPng = Scratch(QStringLiteral("VIDEO.ADS/C0") + nn + QStringLiteral(".PNG"));
    const QString Preview = Scratch(QStringLiteral("Ad") + nn + QStringLiteral(".PNG"));
    QString Reason;
    int W = 0, H = 0;
    if (QFileInfo(Szz).isFile()) {
        const QString Bmp = Scratch(QStringLiteral("Ad") + nn + QStringLiteral(".BMP"));
        TSZZResult SZZResult;
        if (SZZToBMP(Szz, Bmp, 0, 0, SZZResult, Reason) != szzOK ||
            !BMPToPNG(Bmp, Preview, W, H, Reason))
            return Fail(QStringLiteral("Ad file Error\r\n") + Reason, ErrStr);
    } else if (QFileInfo(CardPng).isFile()) {
        // Converting an image that did not load gives a null image again, so the one test below
        // covers both cases.
        const QImage Picture = QImage(CardPng).convertToFormat(QImage::Format_ARGB32);
        if (Picture.isNull() || !Picture.save(Preview, "PNG"))
            return Fail(QStringLiteral("Ad file Error\r\n") + ImagingText::NoSource, ErrStr);
    } else {
        return true;
    }
    // Without a Choices object the proposed name is used unasked.
    QString Chosen = FJob.Choices ? FJob.Choices->AdName(Preview, Proposed, CardName) : Proposed;
    Chosen = Chosen.trimmed();
    if (Chosen.isEmpty())
        return true;
    // More than 20 characters counts as unusable too. The callers pass proposals that fit this
    // limit, so falling back needs no second check.
    if (!IsValidFileName(Chosen) || Chosen.size() > 20) {
        Log(QStringLiteral("The name \"") + Chosen + QStringLiteral("\" cannot name a picture; ") +
            Proposed + QStringLiteral(" is used."));
        Chosen = Proposed;
    }
    const QString Sized = Scratch(QStringLiteral("Sized") + nn + QStringLiteral(".PNG"));
    QDir().mkpath(AdsSrcDir);
    if (!ResizePNG(Preview, Sized, 960, 800, W, H, Reason))
        return Fail(QStringLiteral("Ad file Error\r\n") + Reason, ErrStr);
    // A picture of the library is replaced only when the technician says so, as the library's
    // own Save asks: the same picture keeps its name; another one of that name stays when the
    // answer is No, and the import takes the next free name.
    const QByteArray Picture = ReadAll(Sized);
    // Replace is false in three cases: the name is free, the library holds the identical picture,
    // or the answer was No. Pictures are compared by the bytes of the finished PNG, so the
    // comparison has to follow the resizing.
    QString Final = Chosen;
    const QString Existing = FindEntryNoCase(AdsSrcDir, Chosen + QStringLiteral(".PNG"));
    const bool Replace =
        !Existing.isEmpty() && ReadAll(Existing) != Picture &&
        ShowMsg(QStringLiteral("This file name already exists!\r\nDo you want to replace the "
                               "file?\r\n") +
                    QFileInfo(Existing).fileName(),
                taCenter, mkConfirm, 0);
    // Takes the existing file's own spelling, since the search ignored case; "lobby" replaces
    // Lobby.PNG and does not add a second file.
    if (Replace)
        Final = QFileInfo(Existing).completeBaseName();
    // The first pass tests the chosen name itself. If "Lobby" and "Lobby-2" hold other pictures,
    // the name becomes "Lobby-3"; a name that already holds this very picture is reused.
    for (int N = 2; N < 100 && !Replace; ++N) {
        const QString Taken = FindEntryNoCase(AdsSrcDir, Final + QStringLiteral(".PNG"));
        if (Taken.isEmpty() || ReadAll(Taken) == Picture)
            break;
        // Seventeen characters, a dash and up to two digits keep the name within the limit of 20.
        Final = Chosen.left(17) + QLatin1Char('-') + QString::number(N);
    }
    if (!Replace && Final != Chosen)
        Log(QStringLiteral("The library already holds another ") + Chosen +
            QStringLiteral(".PNG; the picture is saved as ") + Final + QStringLiteral(".PNG."));
    // The library lies outside the staged car, so a picture saved here stays even when a later
    // step fails.
    if (!ReplaceFileFrom(Sized, AdsSrcDir + QLatin1Char('/') + Final + QStringLiteral(".PNG"),
                         Reason))
        return Fail(QStringLiteral("Ad file Error\r\n") + Reason, ErrStr);
    Log(QStringLiteral("  > ") + Final + QStringLiteral(".PNG"));
    // Two slots can end up with the same picture, which is then listed once.
    if (!FResult.NewAds.contains(Final))
        FResult.NewAds << Final;
    // Set after the file is in place, so a list row does not name a picture that could not be
    // saved.
    Name = Final;
    Progress::Yield(FProgress);
    return true;
}

// Replaces the whole content of a list. Emptying comes first, and nothing is appended when that
// fails. Callers load the list again afterwards, so their record counts come from the stored rows.
bool TConversion::WriteSlots(TTable &Table, TTableModel &DS, const QList<QVariantList> &Rows,
                             QString &ErrStr) {
    return FData.EmptyTable(Table, DS, false, QString(), ErrStr) &&
           Table.AppendRecords(Rows, ErrStr);
}

// Step 6: the advertisement list.
bool TConversion::ConvertAds(QString &ErrStr) {
    Log(QStringLiteral("Loading custom ADs from SD . . ."));
    if (!OnOwner([&] { return FData.LoadADs(FCurPath, ErrStr); }))
        return Fail(ErrStr, ErrStr);
    QList<QVariantList> Rows;
    bool Rebuild = !FOld && !FAdsTaken;
    if (FOld) {
        // This step runs on the import's thread, so it uses a table of its own. ConvertPIs runs
        // wholly on the data module's thread and can use the module's table.
        TAdtTable Table; // a file of the card's, read on the import's own thread
        Table.DatabaseName = FScratch.path();
        Table.TableName = QStringLiteral("AD_Table.adt");
        Table.IndexName = QStringLiteral("Pos");
        QString Err;
        if (!Table.Open(Err)) {
            ShowMsg(ConvertText::AdTableProblem + Err, taCenter, mkError, 10);
            Log(QStringLiteral("The AD table cannot be read; the list is rebuilt from the "
                               "card's pictures."));
            Rebuild = true;
        } else {
            int Count = std::min(Table.RecordCount(), MaxSlots);
            // The smallest limit wins: 30 rows with SU_AD_MAX at 12 give 12 slots. A SU_AD_MAX
            // below 1 sets no limit, as otherwise the list would come out empty.
            if (R.SU4.SU_AD_MAX >= 1)
                Count = std::min(Count, int(R.SU4.SU_AD_MAX));
            const int File = Table.FieldIndex(QStringLiteral("FileName"));
            for (int K = 1; K <= Count; ++K) {
                // Slots count from 1 and table rows from 0. Without a FileName column the text is
                // empty, which is no standard name, so the slot is tried as a custom picture.
                const QString FileName =
                    File < 0 ? QString() : Table.RowValue(K - 1, File).toString();
                QString Name;
                if (!OldStandardAdName(FileName, K, Name)) {
                    // "Pizza.bmp" proposes "Pizza". A name that is empty or not valid as a file
                    // name becomes "New Ad 03" for slot 3.
                    QString Proposed = QFileInfo(FileName).completeBaseName().left(20).trimmed();
                    if (Proposed.isEmpty() || !IsValidFileName(Proposed))
                        Proposed = QStringLiteral("New Ad ") + TwoDigits(K);
                    if (!CustomAd(K, Proposed, FileName, Name, ErrStr))
                        return false;
                }
                Rows.append({K, Name});
            }
            Table.Close();
        }
    }
    if (Rebuild) {
        // Makes a row for each slot up to the highest picture number, gaps included. The name C0nn
        // is a placeholder that is not a number, so the loop below treats the slot as a custom
        // picture; a gap loses the placeholder there. A card without pictures gives one row with
        // an empty name.
        const int Count =
            HighestCardIndex(Scratch(QStringLiteral("VIDEO.ADS")), {QStringLiteral("C0")});
        for (int K = 1; K <= std::max(Count, 1); ++K)
            Rows.append({K, Count >= 1 ? QStringLiteral("C0") + TwoDigits(K) : QString()});
    }
    // Rows read from an old card's table already have their final names and must not go through
    // this pass again.
    if (!FOld || Rebuild) {
        if (!Rebuild)
            OnOwner([&] {
                // The rows are copied out on the data module's thread; the pictures are then made
                // here without touching its table.
                for (int Row = 0; Row < FData.ADs1.RecordCount(); ++Row)
                    Rows.append({FData.ADs1.RowValue(Row, FData.ADs1.FieldIndex(IDX)).toInt(),
                                 FData.ADs1.RowValue(Row, FData.ADs1.FieldIndex(NAME)).toString()});
                return true;
            });
        for (QVariantList &Row : Rows) {
            const int Index = Row[0].toInt();
            const QString nn = TwoDigits(Index);
            const QString Name = Row[1].toString();
            const bool Picture =
                QFileInfo(Scratch(QStringLiteral("VIDEO.ADS/C0") + nn + QStringLiteral(".SZZ")))
                    .isFile() ||
                QFileInfo(Scratch(QStringLiteral("VIDEO.ADS/C0") + nn + QStringLiteral(".PNG")))
                    .isFile();
            QString NewName;
            // A row whose slot has no picture file on the card ends with an empty name, even if
            // the list gave one.
            if (!Picture || Name.isEmpty()) {
                // No picture of its own on the card, or the slot's standard picture.
            } else if (IsInteger(Name) && Name.toInt() >= 0 && Name.toInt() <= 28) {
                // Numbers from 0 to 28 mean standard pictures. In slot 7 the name "5" becomes
                // "05", while "7" becomes empty, because an empty name already stands for the
                // slot's own standard picture.
                NewName = Name.toInt() == Index ? QString() : TwoDigits(Name.toInt());
            } else if (!CustomAd(Index, QStringLiteral("New Ad ") + nn, Name, NewName, ErrStr)) {
                return false;
            }
            Row[1] = NewName;
        }
    }
    // Writing, loading again and counting happen in one step on the data module's thread, so the
    // count belongs to the list just written.
    if (!OnOwner([&] {
            if (!WriteSlots(FData.ADs1, FData.DSADs1, Rows, ErrStr) ||
                !FData.LoadADs(FCurPath, ErrStr))
                return false;
            FResult.ADs = FData.ADs1.RecordCount();
            return true;
        }))
        return Fail(ErrStr, ErrStr);
    return true;
}

// Step 7: the PI assignments.
bool TConversion::ConvertPIs(QString &ErrStr) {
    Log(QStringLiteral("Loading PI assignments . . ."));
    // Run calls this step through OnOwner, so the module's tables are used directly here. This
    // first load is also all that a new-format card with its own list needs.
    if (!FData.LoadPIs(FCurPath, ErrStr))
        return Fail(ErrStr, ErrStr);
    QList<QVariantList> Rows;
    bool Rebuild = !FOld && !FPIsTaken;
    if (FOld) {
        TAdtTable &Table = FData.AdsPIs;
        Table.DatabaseName = FScratch.path();
        Table.TableName = QStringLiteral("Floor_Pos.adt");
        Table.IndexName = QStringLiteral("Stop No");
        QString Err;
        if (!Table.Open(Err)) {
            ShowMsg(ConvertText::PITableProblem + Err, taCenter, mkError, 10);
            Log(QStringLiteral("The PI table cannot be read; the list is rebuilt from the "
                               "card's files."));
            Rebuild = true;
        } else {
            const int Display = Table.FieldIndex(QStringLiteral("Display"));
            const int Stop = Table.FieldIndex(QStringLiteral("Stop No"));
            const int Count = std::min(Table.RecordCount(), MaxSlots);
            const int PIName = FData.PIList1.FieldIndex(NAME);
            for (int K = 1; K <= Count; ++K) {
                // A missing stop column is passed as -1, which no label of zero or above can
                // equal.
                const QString Text = OldDisplayName(
                    Display < 0 ? QString() : Table.RowValue(K - 1, Display).toString(),
                    Stop < 0 ? -1 : Table.RowValue(K - 1, Stop).toInt());
                QString Name;
                // The name is taken from the matching row of the PI name list, not from the card's
                // text. A label not found there leaves the name empty, and the row is still added
                // so that later stops keep their numbers.
                if (!Text.isEmpty() && FData.PIList1.Locate(NAME, Text, true))
                    Name = FData.PIList1.RowValue(FData.PIList1.RecNo(), PIName).toString();
                Rows.append({K, Name});
            }
            Table.Close();
        }
    }
    if (Rebuild) {
        // One row per stop whose announcement or pictures the card carries.
        const int Count = std::max(
            HighestCardIndex(FCard->FileNames(QStringLiteral("PROMPTS.FLR")),
                             {QStringLiteral("F0")}),
            HighestCardIndex(FCard->FileNames(QStringLiteral("VIDEO.FLR")),
                             {QStringLiteral("L0"), QStringLiteral("L1"), QStringLiteral("L2")}));
        for (int K = 1; K <= Count; ++K)
            Rows.append({K, QString()});
        if (Count == 0)
            Log(QStringLiteral("The card holds no PI files; the car keeps its PI list."));
    }
    // Nothing is written when there are no rows, since WriteSlots would empty the list that the
    // car is meant to keep.
    if ((FOld || Rebuild) && !Rows.isEmpty() &&
        (!WriteSlots(FData.PIs1, FData.DSPIs1, Rows, ErrStr) || !FData.LoadPIs(FCurPath, ErrStr)))
        return Fail(ErrStr, ErrStr);
    FResult.Stops = FData.PIs1.RecordCount();
    return true;
}

// Step 8: the location message. An older card's message is cut to the length its RIFF header
// gives; a header that claims more than the file holds leaves the file whole.
bool TConversion::CopyLocation(QString &ErrStr) {
    Log(QStringLiteral("Loading Location message . . ."));
    const QString Source = Scratch(QStringLiteral("S033.WAV"));
    // Without a message on the card the staged car keeps the one it has.
    if (!QFileInfo(Source).isFile())
        return true;
    QByteArray Bytes = ReadAll(Source);
    if (FOld && Bytes.size() >= 8 && Bytes.startsWith("RIFF")) {
        // RIFF stores its length in four bytes, lowest first, without counting the first eight
        // bytes of the file. Bytes 24 10 00 00 (hex) give 4132, so a file of 5000 bytes is cut to
        // 4140. The unsigned 64-bit steps keep large values from turning negative or overflowing.
        const qint64 Length = qint64(quint8(Bytes[4])) | qint64(quint8(Bytes[5])) << 8 |
                              qint64(quint8(Bytes[6])) << 16 | qint64(quint8(Bytes[7])) << 24;
        if (Length + 8 < Bytes.size())
            Bytes.truncate(Length + 8);
    }
    // A LOCATION.WAV already in the staged car is removed, so that it does not lie beside the
    // message from the card. The result is not tested because the file need not exist.
    QFile::remove(FCurPath + QStringLiteral("/LOCATION.WAV"));
    if (!WriteFileAtomic(FCurPath + QStringLiteral("/S033.WAV"), Bytes, ErrStr))
        return Fail(ErrStr, ErrStr);
    return true;
}

// Finds the card's kind and runs the steps in order; the first one that returns false ends the
// import. SwapCarIn must be last, since it puts the staged copy in the car's place. ChooseCar
// works on the site itself, before there is a staged copy.
bool TConversion::Run(QString &ErrStr) {
    FResult.Kind = CardKindOf(*FCard);
    // The message is returned without being shown, and nothing has been changed in the site at
    // this point.
    if (FResult.Kind == TCardKind::None)
        return Fail(QStringLiteral("The card holds no unit's setup\r\n(no ID.DAT or ID.TXT)!"),
                    ErrStr, false);
    FOld = FResult.Kind == TCardKind::OldFormat;
    Log(QStringLiteral("Loading settings from SD/USB . . ."));
    // Choosing the car and the PI list are work of the data module alone; the advertisements
    // go to it between their pictures.
    return OnOwner([&] { return ChooseCar(ErrStr); }) && StageCar(ErrStr) && CopyCard(ErrStr) &&
           ConvertRecords(ErrStr) && ConvertLogo(ErrStr) && ConvertAds(ErrStr) &&
           OnOwner([&] { return ConvertPIs(ErrStr); }) && CopyLocation(ErrStr) && SwapCarIn(ErrStr);
}

} // namespace

TCardKind CardKindOf(const QString &Root) {
    // The reader is a temporary that lives until the inner call has returned.
    return CardKindOf(*OpenFolderCardReader(Root));
}

// The kind is judged by the names of the files in the root; their contents are not read here.
TCardKind CardKindOf(const TCardReader &Card) {
    return CardKindOfNames(Card.FileNames());
}

TCardKind CardKindOfNames(const QStringList &RootFiles) {
    auto Has = [&RootFiles](const char *Name) {
        return RootFiles.contains(QLatin1String(Name), Qt::CaseInsensitive);
    };
    // ID.DAT is tested first, so a card holding files of both layouts counts as a new one. A ZIP
    // file beside it makes the difference between NewFormat and QuickImport.
    if (Has("ID.DAT")) {
        const bool Archive = std::any_of(RootFiles.begin(), RootFiles.end(), [](const QString &F) {
            return F.endsWith(QStringLiteral(".ZIP"), Qt::CaseInsensitive);
        });
        return Archive ? TCardKind::NewFormat : TCardKind::QuickImport;
    }
    // One of the three names is enough, so an old card that has lost its ID.TXT is still
    // recognised by a table.
    for (const char *Name : {"ID.TXT", "AD_Table.adt", "Floor_Pos.adt"})
        if (Has(Name))
            return TCardKind::OldFormat;
    return TCardKind::None;
}

// The position in this list is the picture number less one, so the order must not change and a new
// name can only go at the end.
const QStringList &OldStandardAdNames() {
    static const QStringList Names{QStringLiteral("One.bmp"),       QStringLiteral("Two.bmp"),
                                   QStringLiteral("Three.bmp"),     QStringLiteral("Four.bmp"),
                                   QStringLiteral("Five.bmp"),      QStringLiteral("Six.bmp"),
                                   QStringLiteral("Seven.bmp"),     QStringLiteral("Eight.bmp"),
                                   QStringLiteral("Nine.bmp"),      QStringLiteral("Ten.bmp"),
                                   QStringLiteral("Eleven.bmp"),    QStringLiteral("Twelve.bmp"),
                                   QStringLiteral("Thirteen.bmp"),  QStringLiteral("Fourteen.bmp"),
                                   QStringLiteral("Fifteen.bmp"),   QStringLiteral("Sixteen.bmp"),
                                   QStringLiteral("Seventeen.bmp"), QStringLiteral("Eighteen.bmp"),
                                   QStringLiteral("Nineteen.bmp"),  QStringLiteral("Twenty.bmp")};
    return Names;
}

// "Five.bmp" in row 5 gives an empty name, in row 8 it gives "05". When the name is not a standard
// one the result is false and Name is left as it was.
bool OldStandardAdName(const QString &FileName, int Row, QString &Name) {
    const int Position = int(OldStandardAdNames().indexOf(FileName)); // exact, case-sensitive
    if (Position < 0)
        return false;
    const int Number = Position + 1; // "One.bmp" is the standard picture 01
    Name = Number == Row ? QString() : TwoDigits(Number);
    return true;
}

// Trims the label, drops dashes at its end and trims again, as "12 -" would otherwise keep a
// space. For stop 12 this gives an empty text, for stop 3 it gives "12"; "5" becomes "05" at
// another stop. Other labels, and negative numbers, come back as text.
QString OldDisplayName(const QString &Display, int StopNo) {
    QString Text = Display.trimmed();
    while (Text.endsWith(QLatin1Char('-')))
        Text.chop(1);
    Text = Text.trimmed();
    if (IsInteger(Text)) {
        const int Number = Text.toInt();
        if (Number == StopNo)
            return {};
        if (Number >= 0)
            return TwoDigits(Number);
    }
    return Text;
}

int HighestCardIndex(const QString &Folder, const QStringList &Prefixes) {
    // QDir takes an empty path as the current directory, whose files must not be counted.
    if (Folder.isEmpty())
        return 0;
    return HighestCardIndex(QDir(Folder).entryList(QDir::Files), Prefixes);
}

int HighestCardIndex(const QStringList &FileNames, const QStringList &Prefixes) {
    int Highest = 0;
    // Splits a name into a letter with a digit and a two-digit number: C012.SZZ gives the prefix
    // "C0" and 12, while C112.SZZ has the prefix "C1" and is skipped when "C0" is asked for.
    static const QRegularExpression Pattern(QStringLiteral("^([A-Z]\\d)(\\d\\d)\\.[A-Z0-9]+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QString &File : FileNames) {
        const QRegularExpressionMatch M = Pattern.match(File);
        if (!M.hasMatch() || !std::any_of(Prefixes.begin(), Prefixes.end(), [&M](const QString &P) {
                return P.compare(M.captured(1), Qt::CaseInsensitive) == 0;
            }))
            continue;
        Highest = std::max(Highest, M.captured(2).toInt());
    }
    // This is the highest number, not the number of files: C002 and C009 alone give 9. C073 gives
    // 50, and no match gives 0.
    return std::min(Highest, MaxSlots);
}

bool PrepareQuickImport(TDM &Data, QString &ErrStr) {
    TSiteTree Tree(Data);
    // The old scratch site is removed without asking the user.
    Tree.Confirm = false;
    if (Tree.SiteExists(QuickImportSite, ErrStr) && !Tree.RemoveSite(QuickImportSite, ErrStr))
        return false;
    // A folder left without its list row goes too: the scratch site always starts empty.
    ClearFolder(SitesDir + QLatin1Char('/') + QuickImportSite);
    QDir(SitesDir + QLatin1Char('/') + QuickImportSite).removeRecursively();
    // Clears any text left by the look-up and removal above, so that ErrStr speaks of the creation
    // alone.
    ErrStr.clear();
    // Succeeds only if the new group gets number 1, which is expected of a site that starts empty.
    return Tree.CreateSite(QuickImportSite, ErrStr) &&
           Tree.CreateGroup(QuickImportSite, QStringLiteral("Generic"), ErrStr) == 1;
}

bool TSiteConverter::ConvertSite(const TConvertJob &Job, TLanternRecords &Records,
                                 IProgress *Progress, TConvertResult &Result, QString &ErrStr) {
    ErrStr.clear();
    // The result is reset first, so nothing of an earlier import shows through when this one fails
    // early.
    Result = TConvertResult();
    // A new object for each import gives fresh flags and a new scratch folder, which is deleted
    // when this function returns.
    TConversion Conversion(FData, Job, Records, Progress, Result);
    return Conversion.Run(ErrStr);
}
