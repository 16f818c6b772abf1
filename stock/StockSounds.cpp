/*
 * Synthesises the sample prompts from sines and filtered pulses. Each public function appends
 * silence, tones and syllables in playing order to one list of doubles and hands it to Finish,
 * which brings the loudest sample to a fixed level, so the appending helpers need not agree on
 * loudness. Nothing random goes in: the same arguments give the same samples.
 */
#include "stock/StockSounds.h"

#include "stock/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double Fs = PromptSampleRate;

struct TVowel {
    double F1, F2;
};

// First and second formants of a vowel for each character that occurs in codes.
TVowel VowelFor(QChar C) {
    static const TVowel Digits[10] = {{730, 1090}, {270, 2290}, {530, 1840}, {660, 1720},
                                      {300, 870},  {640, 1190}, {490, 1350}, {390, 1990},
                                      {570, 840},  {440, 1020}};
    if (C.isDigit())
        return Digits[C.digitValue()];
    // Case is dropped, so x and X sound alike. X is letter 23, giving 350 + 17 * 3 = 401 Hz and
    // 900 + 61 * 0 = 900 Hz; the differing moduli keep the pairs distinct from A to Z.
    const int Letter = C.toUpper().unicode() - 'A';
    return {350.0 + 17.0 * (Letter % 20), 900.0 + 61.0 * (Letter % 23)};
}

// Two-pole resonator, the building block of the formant synthesis.
class TResonator {
public:
    TResonator(double Freq, double Bandwidth) {
        // The pole radius R follows from the bandwidth and stays below 1 for a positive one, so
        // the ringing dies out; 90 Hz at 16 kHz gives about 0.98.
        const double R = std::exp(-std::numbers::pi * Bandwidth / Fs);
        A1 = 2 * R * std::cos(2 * std::numbers::pi * Freq / Fs);
        A2 = -R * R;
        Gain = 1 - R;
    }
    double Step(double X) {
        const double Y = Gain * X + A1 * Y1 + A2 * Y2;
        Y2 = Y1;
        Y1 = Y;
        return Y;
    }

private:
    double A1, A2, Gain, Y1 = 0, Y2 = 0;
};

void AppendSilence(std::vector<double> &Out, int Ms) {
    Out.insert(Out.end(), size_t(Fs * Ms / 1000), 0.0);
}

// A voiced syllable: a falling-pitch pulse train through two formants, with soft edges.
void AppendSyllable(std::vector<double> &Out, TVowel V, int Ms, double Pitch) {
    TResonator R1(V.F1, 90), R2(V.F2, 120);
    const int N = int(Fs * Ms / 1000);
    double Phase = 0;
    for (int I = 0; I < N; ++I) {
        const double T = double(I) / N;
        const double F0 = Pitch * (1.1 - 0.25 * T);
        // Phase counts pitch periods. Taking off 1 instead of resetting to 0 keeps the remainder,
        // so the pulses do not drift from F0, which falls from 1.1 to 0.85 of Pitch.
        Phase += F0 / Fs;
        double Pulse = 0;
        if (Phase >= 1) {
            Phase -= 1;
            Pulse = 1;
        }
        // Rises over the first 12 % and falls over the last 25 %, so the syllable neither starts
        // nor stops with a click.
        const double Env = std::min({1.0, T / 0.12, (1 - T) / 0.25});
        Out.push_back(Env * (R1.Step(Pulse) * 1.0 + R2.Step(Pulse) * 0.6));
    }
}

// A bell-like tone with an exponential decay.
void AppendChime(std::vector<double> &Out, double Freq, int Ms) {
    const int N = int(Fs * Ms / 1000);
    for (int I = 0; I < N; ++I) {
        const double T = I / Fs;
        const double Env = std::exp(-T * 5) * std::min(1.0, I / (Fs * 0.005));
        Out.push_back(Env * (std::sin(2 * std::numbers::pi * Freq * T) +
                             0.3 * std::sin(2 * std::numbers::pi * Freq * 2.01 * T)));
    }
}

// A square-ish beep for alarms.
void AppendBeep(std::vector<double> &Out, double Freq, int Ms) {
    const int N = int(Fs * Ms / 1000);
    for (int I = 0; I < N; ++I) {
        const double T = I / Fs;
        const double Edge = std::min({1.0, I / (Fs * 0.004), (N - I) / (Fs * 0.004)});
        const double S = std::sin(2 * std::numbers::pi * Freq * T);
        // The second term is the third harmonic at a third of the level: the first two terms of a
        // square wave.
        Out.push_back(Edge * (S + std::sin(6 * std::numbers::pi * Freq * T) / 3));
    }
}

// Scales to a common peak level and rounds to 16-bit samples.
TSamples Finish(const std::vector<double> &In) {
    double Peak = 0;
    for (double S : In)
        Peak = std::max(Peak, std::fabs(S));
    // Silent or empty input has no peak, and a scale of 0 avoids the division by zero. Otherwise
    // the peak becomes about 22937, well within int16_t.
    const double Scale = Peak > 0 ? 0.7 * 32767 / Peak : 0;
    TSamples Out;
    Out.reserve(In.size());
    for (double S : In)
        Out.push_back(int16_t(std::lround(S * Scale)));
    return Out;
}
} // namespace

TSamples FloorAnnouncement(const QString &Code) {
    std::vector<double> Out;
    AppendSilence(Out, 40);
    AppendChime(Out, 988, 220);
    AppendSilence(Out, 60);
    for (QChar C : Code) {
        AppendSyllable(Out, VowelFor(C), 210, 125);
        AppendSilence(Out, 45);
    }
    AppendSilence(Out, 60);
    return Finish(Out);
}

TSamples DirectionChime(bool Up) {
    std::vector<double> Out;
    AppendSilence(Out, 40);
    AppendChime(Out, Up ? 659 : 880, 420);
    AppendChime(Out, Up ? 880 : 659, 620);
    return Finish(Out);
}

TSamples SystemPhrase(int Number, int Syllables) {
    std::vector<double> Out;
    AppendSilence(Out, 40);
    AppendChime(Out, 523.25 * std::pow(2.0, (Number % 12) / 12.0), 200);
    AppendSilence(Out, 50);
    // Number 33 gives "262340", whose digits pick the vowels and start over at the seventh
    // syllable.
    const QString Digits = QString::number(Number * 7919 + 1013);
    for (int I = 0; I < Syllables; ++I) {
        AppendSyllable(Out, VowelFor(Digits.at(I % Digits.size())), 170 + 20 * (I % 3),
                       110 + 10 * ((Number + I) % 4));
        AppendSilence(Out, I % 4 == 3 ? 120 : 35);
    }
    AppendSilence(Out, 60);
    return Finish(Out);
}

TSamples AlarmPrompt(int Set, int Variant) {
    std::vector<double> Out;
    AppendSilence(Out, 40);
    const double Freq = 700 + 90 * Set;
    // Set 1 with Variant 2 gives five beeps alternating between 790 and 987.5 Hz, then three
    // syllables on the digits 3, 4 and 5.
    for (int I = 0; I < 3 + Variant; ++I) {
        AppendBeep(Out, I % 2 ? Freq * 1.25 : Freq, 140);
        AppendSilence(Out, 80);
    }
    AppendSilence(Out, 100);
    for (int I = 0; I < 2 + Set % 3; ++I) {
        AppendSyllable(Out, VowelFor(QChar('0' + (Set + Variant + I) % 10)), 190, 120);
        AppendSilence(Out, 40);
    }
    return Finish(Out);
}
