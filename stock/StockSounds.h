#pragma once
// Sample prompts in the devices' format (16 kHz, 16-bit, mono), synthesised in code: "spoken"
// codes made of vowel-like syllables (one vowel per character, so every code sounds different),
// chimes for the travel direction and beep patterns for alarms.
#include <QString>
#include <vector>

using TSamples = std::vector<int16_t>;

// A floor announcement: one syllable per character of the code ("07", "X12"), after a short
// attention chime.
TSamples FloorAnnouncement(const QString &Code);
// Direction prompts: a falling (down) or rising (up) two-tone chime.
TSamples DirectionChime(bool Up);
// A system phrase: Number selects a distinct pattern of chime and syllables; Syllables sets its
// length.
TSamples SystemPhrase(int Number, int Syllables);
// An alarm prompt of controller set Set (1-6), variant Variant.
TSamples AlarmPrompt(int Set, int Variant);
