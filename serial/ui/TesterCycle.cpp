// The lantern-line tester's cycle test and run-up test. Each step runs inside a CycTimer tick and
// waits by letting events run, so sends, replies and the start button (to stop) are served
// meanwhile. Every wait has a bound: a port that stops sending stops the test with a message.
#include "common/PCommon.h"
#include "serial/ui/Tester.h"
#include "ui_Tester.h"

#include <QMovie>
#include <QTimer>
#include <algorithm>

namespace {
// The values are item indexes of VoiceGroup, since SelectVoice passes them to SetItemIndex
// unchanged. Reordering the group's items would change which prompt a step selects.
enum TVoice {
    vcNone = 0,
    vcAnnounce = 1,
    vcGoingUp = 2,
    vcGoingDown = 3,
    vcFireAlarm = 5,
    vcSeismic = 6,
    vcMedical = 7,
    vcOverLoaded = 8,
    vcChime = 13
};
// Delay to the tick after a fire alarm, seismic or overload prompt. CycleStep sets it after
// CycTimerTimer has loaded the travel time, so it holds for one interval.
constexpr int FastStepMs = 6000;
constexpr int ResetStepMs = 4000;
} // namespace

// Starts the test or, while Cycling is set, stops it. The controls are put into a known state, one
// send carries that state out, and CycTimer ticks do the rest.
void TQV64Test::StartBtnClick() {
    if (Cycling) {
        StopCycling();
        return;
    }
    // Set before the wait below, because WaitSend gives up at once when Cycling is false.
    Cycling = true;
    UpdateStartButton();
    SelectVoice(vcNone);
    ui->TravelDirGroup->SetItemIndex(trEndOfCall);
    // The run-up test leaves the signal boxes and icons as the user set them.
    if (!ui->RunUpBox->isChecked()) {
        for (QCheckBox *B : {ui->FireServiceBox, ui->FSFlashBox, ui->SeismicBox, ui->Buzzer1Box,
                             ui->Buzzer2Box, ui->DoorOpenBox})
            B->setChecked(false);
        ui->NoIconBox->setChecked(true);
        IconClick(ui->NoIconBox);
    }
    ui->CurFloorEdit->setValue(1);
    ui->HoldTroublesBox->setChecked(false);
    ResetTroubles();
    ui->TravelDirGroup->SetItemIndex(trUp);
    ui->ArrivalFloorEdit->setValue(0);
    ui->ArrivalDirGroup->SetItemIndex(trUp);
    if (!WaitSend())
        return;
    // The cycle test raises a short travel time: 500 becomes 2000, while 3500 stays. The run-up
    // test keeps what was entered.
    if (!ui->RunUpBox->isChecked() && ui->TravelTimeEdit->value() < 2000)
        ui->TravelTimeEdit->setValue(2000);
    CycTimer.SetTimeMS(ui->TravelTimeEdit->value());
    CycPos = 0;
    CycTimer.SetEnabled(true);
}

// May run inside a step that is still waiting, as the waits let button clicks through. Clearing
// Cycling and setting DoorClosed ends those waits, and the step then returns false without
// overwriting the controls reset here.
void TQV64Test::StopCycling() {
    if (FDoors)
        FDoors->stop();
    DoorClosed = true;
    Cycling = false;
    if (!ui->RunUpBox->isChecked())
        ui->TravelTimeEdit->setValue(2000);
    CycTimer.SetEnabled(false);
    UpdateStartButton();
    SelectVoice(vcNone);
    ui->TravelDirGroup->SetItemIndex(trEndOfCall);
    for (QCheckBox *B : {ui->RearDoorBox, ui->FireServiceBox, ui->FSFlashBox, ui->SeismicBox,
                         ui->Buzzer1Box, ui->Buzzer2Box, ui->DoorOpenBox})
        B->setChecked(false);
    ui->NoIconBox->setChecked(true);
    IconClick(ui->NoIconBox);
    ui->CurFloorEdit->setValue(1);
    ui->HoldTroublesBox->setChecked(false);
    ResetTroubles();
    ui->ArrivalFloorEdit->setValue(0);
    ui->ArrivalDirGroup->SetItemIndex(trEndOfCall);
    if (Started && !Closing) {
        // Two sends carry the stopped state out; bounded like every other wait.
        for (int I = 0; I < 2; ++I) {
            // WaitSend can't serve here: Cycling is already false, so it would return before a
            // frame went out.
            ComSent = false;
            if (!WaitFor([this] { return ComSent || Closing || !Started; }, SendBoundMs))
                break;
        }
    }
    Controls(Started);
}

void TQV64Test::SelectVoice(int Code) {
    ui->VoiceGroup->SetItemIndex(Code);
}

// Waits for the next completed send; ComSent is cleared first so that an earlier one doesn't
// count. On false the caller must return at once and leave the controls alone.
bool TQV64Test::WaitSend() {
    ComSent = false;
    if (WaitFor([this] { return ComSent || !Cycling; }, SendBoundMs))
        return Cycling;
    // Still cycling here means that SendBoundMs passed without a send, as opposed to a stop by the
    // user.
    if (Cycling) {
        StopCycling();
        ui->StatusLbl->setText(QStringLiteral("Cycle test stopped - no frames are being sent."));
    }
    return false;
}

bool TQV64Test::WaitSends(int Count) {
    for (int I = 0; I < Count; ++I)
        if (!WaitSend())
            return false;
    return true;
}

// Lets the current prompt finish. After six sends the test goes on even if VCSent is still false,
// so the longest wait is 6 x 3000 ms = 18 s.
bool TQV64Test::WaitVC() {
    // A prompt runs for five sends; each send is bounded, so is this.
    for (int I = 0; I < 6 && !VCSent; ++I)
        if (!WaitSend())
            return false;
    return Cycling;
}

// Opens the doors and waits until DoorClosed is set again. Unlike a missing send, running past
// DoorBoundMs doesn't stop the test: the doors then count as closed. DoorOpenBox stays checked for
// the caller to clear.
bool TQV64Test::RunDoor() {
    ui->DoorOpenBox->setChecked(true);
    DoorClosed = false;
    if (FDoors) {
        FDoors->start();
    } else {
        // Without the animation the doors stay open for a fixed time.
        QTimer::singleShot(3000, this, [this] { DoorClosed = true; });
    }
    WaitFor([this] { return DoorClosed || !Cycling; }, DoorBoundMs);
    DoorClosed = true;
    return Cycling;
}

// Waits for the prompt before it, but not for the announcement itself; callers that need its end
// follow with WaitVC.
bool TQV64Test::Announce() {
    if (!WaitVC())
        return false;
    SelectVoice(vcAnnounce);
    VCSent = false;
    return true;
}

// Waits for the voice selection to return to vcNone, not for VCSent, so that the chime doesn't
// replace a prompt still selected. After six sends it is selected regardless.
bool TQV64Test::Chime() {
    for (int I = 0; I < 6 && ui->VoiceGroup->ItemIndex() != vcNone; ++I)
        if (!WaitSend())
            return false;
    SelectVoice(vcChime);
    VCSent = false;
    return Cycling;
}

// Sets the target floor first and the car's floor two sends later: from floor 3 with Step 1,
// arrival 4 goes out with current 3, then current becomes 4. That new value leaves with a later
// send.
bool TQV64Test::MoveBy(int Step) {
    const int F = ui->CurFloorEdit->value();
    ui->ArrivalFloorEdit->setValue(F + Step);
    if (!WaitSends(2))
        return false;
    ui->CurFloorEdit->setValue(F + Step);
    return true;
}

void TQV64Test::CycTimerTimer() {
    if (!Cycling)
        return;
    // Loaded before the step so that CycleStep can replace it for the coming interval.
    CycTimer.SetTimeMS(ui->TravelTimeEdit->value());
    ui->GongBox->setChecked(true);
    const bool Rearm = ui->RunUpBox->isChecked() ? RunUpStep() : CycleStep();
    // Cycling is checked again because the test can be stopped while the step waits.
    if (Rearm && Cycling)
        CycTimer.SetEnabled(true);
}

// Takes three ticks per floor, with a chime each time: direction down, no direction, then up
// together with the next floor. With a top of 5, floor 5 is followed by floor 1, or by the end of
// the test if SingleCycleBox is checked.
bool TQV64Test::RunUpStep() {
    const int Max = ui->MaxCycleEdit->value();
    switch (CycPos) {
    case 0:
        ui->TravelDirGroup->SetItemIndex(trDown);
        if (!Chime())
            return false;
        CycPos = 1;
        return true;
    case 1:
        ui->TravelDirGroup->SetItemIndex(trEndOfCall);
        if (!Chime())
            return false;
        CycPos = 2;
        return true;
    default: {
        const int F = ui->CurFloorEdit->value();
        if (F >= Max) {
            if (ui->SingleCycleBox->isChecked()) {
                StopCycling();
                return false;
            }
            ui->CurFloorEdit->setValue(1);
        } else {
            ui->CurFloorEdit->setValue(F + 1);
        }
        ui->TravelDirGroup->SetItemIndex(trUp);
        if (!Chime())
            return false;
        CycPos = 0;
        return true;
    }
    }
}

// One tick of the cycle test, with CycPos as the phase: up, down to the rear-door stop, down to
// the bottom, up on fire service, down in seismic mode, reset. A tick moves one floor at most; the
// one that ends a run also does the door stop and sets the next phase. False keeps CycTimerTimer
// from arming another tick.
bool TQV64Test::CycleStep() {
    const int Max = ui->MaxCycleEdit->value();
    auto Floor = [this] { return ui->CurFloorEdit->value(); };
    auto DoorStep = [this](QCheckBox *Door) {
        Door->setChecked(true);
        if (!RunDoor())
            return false;
        Door->setChecked(false);
        ui->DoorOpenBox->setChecked(false);
        return true;
    };
    switch (CycPos) {
    case 0: // going up
        if (!MoveBy(1))
            return false;
        if (Floor() >= Max) {
            ui->ArrivalDirGroup->SetItemIndex(trEndOfCall);
            // Announce waits out the earlier prompt and WaitVC the announcement; selecting
            // vcGoingDown sooner would replace it.
            if (!Announce() || !WaitVC())
                return false;
            ui->ArrivalDirGroup->SetItemIndex(trDown);
            ui->TravelDirGroup->SetItemIndex(trDown);
            SelectVoice(vcGoingDown);
            VCSent = false;
            if (!WaitVC())
                return false;
            ui->HoistwayBox->setChecked(false);
            ui->EMSBox->setChecked(true);
            ui->NoIconBox->setChecked(false);
            SelectVoice(vcMedical);
            VCSent = false;
            if (!DoorStep(ui->FrontDoorBox))
                return false;
            CycPos = 1;
        }
        if (!Chime())
            return false;
        // The icon advances one place per tick: In Car at floor 2, Car Top at 3, Machine Room at
        // 4, Hoistway at 5. A lower top floor cuts the sequence short.
        if (ui->MachineRoomBox->isChecked()) {
            ui->MachineRoomBox->setChecked(false);
            ui->HoistwayBox->setChecked(true);
            ui->OutOfServiceBox->setChecked(false);
        } else if (ui->CarTopBox->isChecked()) {
            ui->CarTopBox->setChecked(false);
            ui->MachineRoomBox->setChecked(true);
            ui->IndependentBox->setChecked(false);
            ui->OutOfServiceBox->setChecked(true);
        } else if (ui->InCarBox->isChecked()) {
            ui->InCarBox->setChecked(false);
            ui->CarTopBox->setChecked(true);
            ui->IndependentBox->setChecked(true);
        } else if (ui->NoIconBox->isChecked()) {
            ui->NoIconBox->setChecked(false);
            ui->InCarBox->setChecked(true);
        }
        return true;
    // With a top of 8 the rear door opens at floor 3, with 3 at floor 2, and with 2 at floor 1.
    case 1: // going down
        if (!MoveBy(-1) || !Chime())
            return false;
        if (ui->EMSBox->isChecked()) {
            ui->EMSBox->setChecked(false);
            ui->NoIconBox->setChecked(true);
            IconClick(ui->NoIconBox); // "No Icon" clears every other icon
        }
        // The rear-door stop is floor 3, or the floor below the top on a shorter run, so the car
        // never passes the bottom floor.
        if (Floor() <= std::clamp(Max - 1, 1, 3)) {
            ui->ArrivalDirGroup->SetItemIndex(trDown);
            if (!Announce() || !WaitVC())
                return false;
            SelectVoice(vcGoingDown);
            VCSent = false;
            if (!DoorStep(ui->RearDoorBox))
                return false;
            CycPos = 2;
        }
        return true;
    case 2: // down to the bottom (already there on a two-floor run)
        if (Floor() > 1 && !MoveBy(-1))
            return false;
        if (Floor() <= 1) {
            if (!WaitVC())
                return false;
            ui->TravelDirGroup->SetItemIndex(trUp);
            SelectVoice(vcAnnounce);
            VCSent = false;
            ui->ArrivalDirGroup->SetItemIndex(trUp);
            if (!DoorStep(ui->RearDoorBox))
                return false;
            SelectVoice(vcFireAlarm);
            VCSent = false;
            ui->FireServiceBox->setChecked(true);
            ui->FSFlashBox->setChecked(true);
            ui->Buzzer1Box->setChecked(true);
            CycPos = 3;
            CycTimer.SetTimeMS(FastStepMs);
        }
        // A fire alarm prompt selected above gets its sends first, as Chime waits for the voice to
        // clear.
        return Chime();
    case 3: // fire service run up
        if (!MoveBy(1))
            return false;
        if (Floor() >= Max) {
            if (!WaitVC())
                return false;
            ui->TravelDirGroup->SetItemIndex(trDown);
            SelectVoice(vcAnnounce);
            VCSent = false;
            ui->ArrivalDirGroup->SetItemIndex(trDown);
            if (!DoorStep(ui->RearDoorBox))
                return false;
            ui->FireServiceBox->setChecked(false);
            ui->FSFlashBox->setChecked(false);
            ui->Buzzer1Box->setChecked(false);
            SelectVoice(vcSeismic);
            VCSent = false;
            ui->SeismicBox->setChecked(true);
            ui->NoIconBox->setChecked(false);
            ui->Buzzer2Box->setChecked(true);
            CycPos = 4;
            CycTimer.SetTimeMS(FastStepMs);
        }
        return Chime();
    case 4: // seismic run down
        if (!MoveBy(-1))
            return false;
        if (Floor() <= 1) {
            if (!WaitVC())
                return false;
            ui->ArrivalDirGroup->SetItemIndex(trUp);
            ui->TravelDirGroup->SetItemIndex(trUp);
            if (!Announce() || !WaitVC())
                return false;
            // Written out instead of using DoorStep: DoorOpenBox stays checked after the doors
            // close, until the reset phase clears it.
            ui->FrontDoorBox->setChecked(true);
            if (!RunDoor())
                return false;
            ui->FrontDoorBox->setChecked(false);
            CycPos = 5;
        } else if (Floor() == 2) {
            // The overload shows one floor above the bottom. A two-floor run goes from 2 straight
            // to 1, so it skips this.
            if (!WaitVC())
                return false;
            ui->OverLoadedBox->setChecked(true);
            ui->NoIconBox->setChecked(false);
            SelectVoice(vcOverLoaded);
            VCSent = false;
            CycTimer.SetTimeMS(FastStepMs);
        }
        return Chime();
    // Reached with CycPos 5, one tick after the front-door stop. It moves no floor and waits for
    // no send itself; the ResetStepMs pause gives the state time to go out before the next run.
    default: // reset
        ui->FrontDoorBox->setChecked(false);
        ui->RearDoorBox->setChecked(true);
        ui->ArrivalDirGroup->SetItemIndex(trUp);
        ui->TravelDirGroup->SetItemIndex(trUp);
        for (QCheckBox *B : {ui->FireServiceBox, ui->FSFlashBox, ui->SeismicBox, ui->Buzzer1Box,
                             ui->Buzzer2Box, ui->DoorOpenBox})
            B->setChecked(false);
        ui->NoIconBox->setChecked(true);
        IconClick(ui->NoIconBox);
        ui->CurFloorEdit->setValue(1);
        CycPos = 0;
        CycTimer.SetTimeMS(ResetStepMs);
        if (ui->SingleCycleBox->isChecked()) {
            StopCycling();
            return false;
        }
        return true;
    }
}
