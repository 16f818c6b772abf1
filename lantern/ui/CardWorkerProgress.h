#pragma once
// A card write's progress (bars, log, the panel's title and phase colour) forwarded from the
// writer on its worker thread to the window's progress panel; used by the lantern-line and the
// refuge windows.
#include "common/ui/WorkerProgress.h"
#include "lantern/CardWriter.h"

class TCardWorkerProgress : public TWorkerProgress<ICardProgress> {
public:
    using TWorkerProgress::TWorkerProgress;
    void Title(const QString &Text) override {
        Post([this, Text] { Window().Title(Text); });
    }
    void Phase(TCardPhase Value) override {
        Post([this, Value] { Window().Phase(Value); });
    }
};
