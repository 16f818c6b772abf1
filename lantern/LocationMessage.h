#pragma once
// A car's spoken location message (S033.WAV in the car folder): record it from the microphone,
// play it, restore the default message and export it to a card. No window: the "Location
// Message" panel calls these and shows the button state it is given.
//
//     TLocationMessage Loc(CurPath);                 // optional: a dialog service, a player
//     Loc.OnButtons = [&](const TLocButtons &B) { SetButtons(B.Working); RecLocBtn->... };
//     Loc.RecordClick();     // "Record" / "End Recording"
//     Loc.PlayClick();       // "Play"
//     Loc.RestoreDefaultClick();
//     Loc.ExportClick(*Card, CardWriter, Records.SU4, &Progress);
//     Loc.WindowClosing();   // stops a recording or playback cleanly
//
// A recording goes into TEMP.WAV (16 kHz, 16-bit, mono, at most 60 seconds) and replaces the
// car's message only once it is complete and not empty; the old message stays otherwise. Every
// recording or playback ends by the player's one notification, so the buttons always come back,
// also when there is no sound device.
#include "common/Dialogs.h"
#include "common/Progress.h"
#include "lantern/CardWriter.h"
#include "media/MediaPlayer.h"

#include <QString>
#include <functional>
#include <memory>

namespace LocText {
inline const QString RecordCaption = QStringLiteral("Record Message");
inline const QString EndRecordingCaption = QStringLiteral("End Recording");
inline const QString ReplaceQuestion = QStringLiteral(
    "You are about to replace the\r\nexisting Location Message.\r\nDo you wish to continue?");
inline const QString RestoreQuestion =
    QStringLiteral("Are you sure you want to restore\r\nthe DEFAULT Location Message?");
inline const QString OutputPathError = QStringLiteral("Error creating output path!");
inline const QString Exported =
    QStringLiteral("The Location Message\r\nhas been exported!\r\nSafely "
                   "Eject the USB\r\nBEFORE removing it!");
inline const QString EmptyRecording =
    QStringLiteral("Nothing was recorded.\r\nThe Location Message was not changed.");
} // namespace LocText

// File names of the message.
inline const QString LocationFileName = QStringLiteral("S033.WAV");
inline const QString RecordingFileName = QStringLiteral("TEMP.WAV");
// A recording file holds at most this many bytes, header included: 60 seconds of sound.
constexpr qint64 LocationMaxFileBytes = 1920000;

// What the panel shows.
struct TLocButtons {
    bool Working = true; // the window's working controls (SetButtons)
    bool Record = true;
    bool Play = true;
    QString RecordCaption = LocText::RecordCaption;
    bool operator==(const TLocButtons &) const = default;
};

class TLocationMessage {
public:
    // CarFolder: the open car's folder. Dialogs: null for the installed service. Player: null
    // for one on the computer's devices.
    explicit TLocationMessage(const QString &CarFolder, IDialogService *Dialogs = nullptr,
                              std::unique_ptr<TAMediaPlayer> Player = nullptr);
    ~TLocationMessage();

    // Another car was opened: a running recording or playback stops first.
    void SetCarFolder(const QString &CarFolder);
    QString CarFolder() const { return FCarFolder; }
    QString MessageFile() const;
    QString RecordingFile() const;

    // Called whenever the button state changes.
    std::function<void(const TLocButtons &)> OnButtons;
    const TLocButtons &Buttons() const { return FButtons; }
    bool Recording() const { return FRecording; }
    bool Playing() const { return FPlaying; }

    void RecordClick();
    void PlayClick();
    void RestoreDefaultClick();
    // Exports the message to the card (formatting it once per drive through Writer). True when
    // the message and the access code are on the card.
    bool ExportClick(TCardVolume &Card, TLanternCardWriter &Writer, const TSetUp4 &SU4,
                     IProgress *Progress);
    // The window closes: a recording is dropped (the old message kept), playback stops, the
    // buttons come back.
    void WindowClosing();

    TAMediaPlayer &Player() { return *FPlayer; }

private:
    void PlayerNotify(TMPNotifyValues Value);
    void FinishRecording(TMPNotifyValues Value);
    void StartPlaying(const QString &File);
    void SetButtons(bool Enabled);
    void Changed();
    void Error(const QString &Text, int Seconds = 5);
    IDialogService &Dlg() const;

    QString FCarFolder;
    IDialogService *FDialogs;
    std::unique_ptr<TAMediaPlayer> FPlayer;
    TLocButtons FButtons;
    bool FRecording = false;
    bool FPlaying = false;
};
