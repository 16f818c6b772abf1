/*
 * Turns fixed HTML texts into PDF manuals. One table holds a text per window, the other lists the
 * manuals, and a short key joins them, so a change to one window's text reaches every manual with
 * that key. Writing a manual fills the text into a common page frame, prints it through Qt's PDF
 * writer, then reads the finished file back and overwrites the parts that differ from run to run.
 * A key without a window text is noticed only when its manual is written.
 */
#include "stock/StockManuals.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

namespace {
// Opening and Body go into the page as HTML and need entities for characters such as the
// ampersand. Caption is plain text and is escaped when it is inserted. All strings are read as
// UTF-8 except Key, which is compared as Latin-1.
struct TWindowText {
    // Must equal the manual's Window exactly, including case. If two entries had the same key, the
    // first would win.
    const char *Key;
    const char *Caption; // the window's caption
    const char *Opening; // how the window is reached
    const char *Body;    // sections as HTML
};

// What each window of the program does, as a technician meets it.
const TWindowText WindowTexts[] = {
    {"main", "P.L.V. Manager TQN", "The main window opens when the program starts.",
     "<h2>Starting the program</h2>"
     "<p>At the first start the program creates its folders under Documents "
     "(<i>WQZ Orvane / P.L.V. Manager TQN</i>), copies the stock pictures, prompts and the PI "
     "name list into them and then checks the update server for new firmware and graphics. The "
     "panel <i>Checking for Updates</i> shows what is fetched.</p>"
     "<h2>Choosing a tool</h2>"
     "<p>Double-click a device picture or use the <b>Applications</b> menu: <i>QV-64 Line "
     "Setup</i> prepares lantern-line cards, <i>Graphical PI Line Setup</i> the ZR-35 and KP-73 "
     "cards, <i>QV-64-RFG-H Setup</i> the hall refuge unit, and the three serial tools test and "
     "program devices over a serial line.</p>"
     "<h2>Other menu items</h2>"
     "<ul><li><b>Export Graphic Templates</b> copies the blank picture templates to "
     "Documents/Templates.</li>"
     "<li><b>FTP Setup</b> shows the update account; <i>Load Defaults</i> restores the shipped "
     "account.</li>"
     "<li><b>Help / Reload Firmwares</b> fetches every firmware again; <b>Reset Graphics</b> "
     "brings back the stock graphics at the next start.</li>"
     "<li><b>Manuals</b> opens these documents in the manual viewer.</li></ul>"
     "<h2>Safe removal</h2>"
     "<p>Always remove SD cards and USB sticks safely before unplugging them. We suggest a USB "
     "card reader rather than a built-in SD slot.</p>"},
    {"lantern", "QV-64 Line Setup Manager",
     "Open it with <b>Applications / QV-64 Line Setup</b> or a double-click on the QV-64 "
     "picture of the main window.",
     "<h2>Site, group and car</h2>"
     "<p>On the <b>SITE</b> tab open or create a site, choose its group and car and press "
     "<i>Open Car Setup</i>. Every car keeps its own setup files, PI and advertisement lists, "
     "logo and location message.</p>"
     "<h2>Model</h2>"
     "<p>Choose the board model at the top (for example <i>QV-64-WQZ-3 - Yellow/Black "
     "boards</i>). The model decides the volume label of the card and the picture sizes.</p>"
     "<h2>ADs/PIs</h2>"
     "<p>Set the number of stops and pick a PI symbol for each stop: an empty name shows the "
     "stop's own number, <i>BLANK</i> shows nothing, other names come from the PI list. Choose "
     "advertisements the same way; <i>Import Ad</i> adds your own pictures (960 x 800).</p>"
     "<h2>General Settings and parameters</h2>"
     "<p>Pick the glow colour, the clock strip, the logo and record the location message. The "
     "four <i>Param Group</i> tabs hold the unit's parameters; the line under each tab "
     "summarises them.</p>"
     "<h2>Writing the card</h2>"
     "<p>Choose the SD card or USB stick in the drive list and press <b>Write Profile to "
     "SD/USB</b>. The drive is formatted (FAT32 from 2 GB up), the setup records, pictures, "
     "prompts, firmware and the site archive are written, and the progress panel lists every "
     "step. <i>Show Errors</i> appears when a file could not be copied.</p>"},
    {"gpi", "Graphical PI Setup Manager",
     "Open it with <b>Applications / Graphical PI Line Setup</b> or a double-click on the "
     "ZR-35 / KP-73 picture.",
     "<h2>Model and orientation</h2>"
     "<p>Choose <i>ZR-35</i> or <i>KP-73</i>. <i>Load Default Info</i> starts a new profile "
     "and asks for a horizontal or vertical display.</p>"
     "<h2>Stops and background</h2>"
     "<p>The first row of the stop list is the background; the rows below are the stops 1 to "
     "50. Double-click a stop to choose its symbol. <i>Set New Background</i> picks one of the "
     "backgrounds; <i>Import Custom Background</i> adds your own (800 x 480 and 480 x 800).</p>"
     "<h2>Options and sleep</h2>"
     "<p>The option boxes choose travelling arrows, the landing screen and which service "
     "screens show the PI. The sleep schedule switches the display off after a time without "
     "activity, or by clock.</p>"
     "<h2>Cards and addresses</h2>"
     "<p><b>Write to SD Drive</b> formats the card and writes the profile, the firmware and the "
     "screens; <b>Read from SD Drive</b> loads a profile back. <i>Save Address</i> keeps the "
     "profile under its location address for later use.</p>"},
    {"refuge", "QV-64 Line Setup Manager (refuge unit)",
     "Open it with <b>Applications / QV-64-RFG-H Setup</b> or a double-click on the refuge "
     "unit picture.",
     "<h2>Sites and groups</h2>"
     "<p>Refuge sites are kept apart from the lantern-line sites. Open or create a site and a "
     "group; one profile serves the whole group and the chosen stop sets the unit's number.</p>"
     "<h2>Parameters</h2>"
     "<p>Set the volumes, dial type, phone numbers and access code of the unit.</p>"
     "<h2>Writing the card</h2>"
     "<p>Choose the drive and write the profile: the setup records, the refuge firmware, the "
     "system prompts and one floor prompt per stop go onto the card, together with a site "
     "archive.</p>"},
    {"tester", "QV-64 Line / ZR-35 / KP-73 Tester",
     "Open it with <b>Applications / QV-64 Line Tester</b>.",
     "<h2>Connecting</h2>"
     "<p>Choose the serial port the device is wired to. The tester plays the elevator "
     "controller and sends a frame on a timer.</p>"
     "<h2>Manual tests</h2>"
     "<p>Set the floor, the travel direction, the arrival, the voice and the service modes; "
     "each change goes out with the next frame.</p>"
     "<h2>Cycle test</h2>"
     "<p><i>Start</i> runs the automatic cycle: the car travels from floor to floor, the doors "
     "open and close (the door animation shows them) and the device under test announces each "
     "stop. <i>Single Cycle</i> runs one trip only.</p>"},
    {"pitester", "RS-422 Hall PI Programmer/Tester",
     "Open it with <b>Applications / Graphical PI Programmer and Tester</b>.",
     "<h2>Testing</h2>"
     "<p>Choose the serial port and send floor, direction and message frames to RS-422 hall "
     "PIs to check what they show.</p>"
     "<h2>Programming</h2>"
     "<p>Set the address and the options of a hall PI and send the program frame; the answer "
     "of the device is shown in the window.</p>"},
    {"kp77", "KP-77 Fault/Alert/Time Programmer",
     "Open it with <b>Applications / KP-77 Fault/Alarm/Time Programmer</b> or a double-click "
     "on the retrofit controller picture.",
     "<h2>Programming the controller</h2>"
     "<p>Choose the serial port, set the fault and alert counts and the clock, and send them to "
     "the KP-77. The window shows whether the controller took the message.</p>"},
};

// Searches the table from the top. The result points into a constant table that lives as long as
// the program, so the caller must not free it.
const TWindowText *FindWindow(const QString &Key) {
    for (const TWindowText &W : WindowTexts)
        if (Key == QLatin1String(W.Key))
            return &W;
    // An unknown key is the caller's to handle; WriteManual turns it into an error message.
    return nullptr;
}

// Replaces every match of Pattern by fixed text of the same length, so the PDF's cross-reference
// offsets stay valid.
void Neutralise(QByteArray &Pdf, const QRegularExpression &Pattern, char Filler) {
    // Latin-1 maps each byte to exactly one character, even inside compressed streams, so a match
    // position in Text is also the byte offset in Pdf. A decoding with multi-byte characters would
    // shift the offsets and damage the file.
    const QString Text = QString::fromLatin1(Pdf);
    // The matches run over the separate copy in Text, so changing Pdf inside the loop does not
    // disturb the search.
    auto It = Pattern.globalMatch(Text);
    while (It.hasNext()) {
        const auto M = It.next();
        // Only the first capture group is overwritten; the keyword and brackets around it stay. A
        // captured stamp of 15 characters becomes 15 fillers. A pattern therefore needs one group
        // around exactly the part to be replaced, and without a match Pdf stays as it is.
        for (qsizetype I = M.capturedStart(1); I < M.capturedEnd(1); ++I)
            Pdf[I] = Filler;
    }
}
} // namespace

// Several manuals may share a window text: six entries use the key "lantern" and differ only in
// file name and title. A new entry needs a Window key that exists in WindowTexts.
const QList<TManual> &StockManuals() {
    // Built once, at the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const QList<TManual> Manuals = {
        {QStringLiteral("PLV_Manager_TQN_Manual.pdf"), QStringLiteral("PLV Manager TQN"),
         QStringLiteral("main")},
        {QStringLiteral("KP-73_Manual.pdf"), QStringLiteral("KP-73"), QStringLiteral("gpi")},
        {QStringLiteral("KP-74_Manual.pdf"), QStringLiteral("KP-74/ZR-33"),
         QStringLiteral("pitester")},
        {QStringLiteral("KP-77_Manual.pdf"), QStringLiteral("KP-77"), QStringLiteral("kp77")},
        {QStringLiteral("QV-7-WQZ_Manual.pdf"), QStringLiteral("QV-7-WQZ"),
         QStringLiteral("lantern")},
        {QStringLiteral("QV-64_Manual.pdf"), QStringLiteral("QV-64"), QStringLiteral("lantern")},
        {QStringLiteral("QV-64-WQZ-2_Manual.pdf"), QStringLiteral("QV-64-WQZ-2"),
         QStringLiteral("lantern")},
        {QStringLiteral("QV-64-WQZ-3_Manual.pdf"), QStringLiteral("QV-64-WQZ-3"),
         QStringLiteral("lantern")},
        {QStringLiteral("QV-64-RFG-H_Manual.pdf"), QStringLiteral("QV-64-RFG-H"),
         QStringLiteral("refuge")},
        {QStringLiteral("ZR-22_Manual.pdf"), QStringLiteral("ZR-22"), QStringLiteral("gpi")},
        {QStringLiteral("ZR-26_Manual.pdf"), QStringLiteral("ZR-26"), QStringLiteral("pitester")},
        {QStringLiteral("ZR-35_Manual.pdf"), QStringLiteral("ZR-35"), QStringLiteral("gpi")},
        {QStringLiteral("ZR-47_Manual.pdf"), QStringLiteral("ZR-47"), QStringLiteral("lantern")},
        {QStringLiteral("ZR-58_Manual.pdf"), QStringLiteral("ZR-58"), QStringLiteral("pitester")},
        // The manuals the tool windows show in their own manual panels.
        {QStringLiteral("QV64SU.pdf"), QStringLiteral("QV-64 Line Setup"),
         QStringLiteral("lantern")},
        {QStringLiteral("ZR35SU.pdf"), QStringLiteral("Graphical PI Setup"), QStringLiteral("gpi")},
        {QStringLiteral("QV64RFGSU.pdf"), QStringLiteral("QV-64-RFG-H Setup"),
         QStringLiteral("refuge")},
        {QStringLiteral("Tester.pdf"), QStringLiteral("QV-64 Line Tester"),
         QStringLiteral("tester")},
        {QStringLiteral("PITester.pdf"), QStringLiteral("RS-422 Hall PI Programmer/Tester"),
         QStringLiteral("pitester")},
        {QStringLiteral("KP77Main.pdf"), QStringLiteral("KP-77 Programmer"),
         QStringLiteral("kp77")},
    };
    return Manuals;
}

// The window text is looked up before the file is touched, so an unknown key leaves nothing on
// disk. ErrStr is set only on failure. An error after printing leaves the file as it is at that
// moment.
bool WriteManual(const QString &FileName, const TManual &Manual, QString &ErrStr) {
    const TWindowText *W = FindWindow(Manual.Window);
    if (!W) {
        ErrStr = QStringLiteral("No description of the window ") + Manual.Window;
        return false;
    }
    // All four texts are passed in a single arg() call, which replaces the markers in one pass.
    // With chained calls, a percent sign followed by a digit inside an inserted text would be
    // taken for a marker. The title fills %1 in both places.
    const QString Html =
        QStringLiteral("<h1>%1</h1><p><i>PLV Manager TQN &mdash; sample manual</i></p>"
                       "<p>This manual explains the window <b>%2</b> of PLV Manager TQN, with "
                       "which the %1 is set up. %3</p>%4"
                       "<hr/><p><small>Stock manual shipped with PLV Manager TQN 2.09.</small></p>")
            .arg(Manual.Title.toHtmlEscaped(), QString::fromUtf8(W->Caption).toHtmlEscaped(),
                 QString::fromUtf8(W->Opening), QString::fromUtf8(W->Body));
    {
        // The writer lives only in this block, so the PDF is complete and the file released before
        // it is opened again below.
        QPdfWriter Writer(FileName);
        Writer.setTitle(Manual.Title + QStringLiteral(" Manual"));
        Writer.setCreator(QStringLiteral("PLV Manager TQN"));
        Writer.setPageSize(QPageSize(QPageSize::Letter));
        Writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        // At 300 dots per inch the Letter page measures 2550 x 3300 units before the margins. The
        // font size is given in points and does not depend on this value.
        Writer.setResolution(300);
        QTextDocument Doc;
        // The font must be installed where the manuals are made. Otherwise Qt quietly takes a
        // substitute, and line breaks and file contents change.
        QFont Font(QStringLiteral("DejaVu Sans"));
        Font.setPointSize(11);
        Doc.setDefaultFont(Font);
        Doc.setHtml(Html);
        Doc.print(&Writer);
    }
    QFile F(FileName);
    // ReadWrite keeps the existing content, so the file can be read and then overwritten in place.
    // It also creates a missing file.
    if (!F.open(QIODevice::ReadWrite)) {
        ErrStr = QStringLiteral("Could not write ") + FileName;
        return false;
    }
    QByteArray Pdf = F.readAll();
    // Printing returns no result, so a failure shows up here: a file that was not written reads as
    // empty or lacks the PDF signature.
    if (!Pdf.startsWith("%PDF")) {
        ErrStr = QStringLiteral("Could not write ") + FileName;
        return false;
    }
    // The writer stamps the time and a random identity into every document; both are replaced
    // by fixed digits of the same length.
    Neutralise(Pdf, QRegularExpression(QStringLiteral("/CreationDate \\(D:([^)]*)\\)")), '0');
    // XMP metadata can repeat the creation time in another notation. The capture runs up to the
    // next tag, so the length of the stamp does not matter.
    Neutralise(Pdf, QRegularExpression(QStringLiteral("<xmp:CreateDate>([^<]*)</")), '0');
    // The hyphens belong to the capture and are replaced as well, so a 36-character identity
    // becomes 36 zeros.
    Neutralise(Pdf, QRegularExpression(QStringLiteral("uuid:([0-9a-fA-F-]+)")), '0');
    // The /ID entry holds two hexadecimal strings, and one pattern can replace only one group, so
    // they are handled in two passes. This one takes the first string: <A1B2> <A1B2> becomes
    // <0000> <A1B2>.
    Neutralise(Pdf, QRegularExpression(QStringLiteral("/ID \\[\\s*<([0-9a-fA-F]+)>")), '0');
    // The second pass has to match the string that was just replaced in order to reach the one
    // behind it. That works because the filler 0 is itself a hexadecimal digit; a filler outside
    // that range would make this pattern fail.
    Neutralise(Pdf,
               QRegularExpression(QStringLiteral("/ID \\[\\s*<[0-9a-fA-F]+>\\s*<([0-9a-fA-F]+)>")),
               '0');
    // Reading left the position at the end of the file, where a write would append a second copy.
    // As the length has not changed, writing from the start covers every old byte and no
    // truncation is needed.
    F.seek(0);
    // A failed write returns -1 and a partial one a smaller count; both differ from the size.
    if (F.write(Pdf) != Pdf.size()) {
        ErrStr = QStringLiteral("Could not write ") + FileName;
        return false;
    }
    return true;
}
