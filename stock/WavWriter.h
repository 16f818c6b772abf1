#pragma once
// Writes the devices' prompt format: PCM WAV, 16000 samples per second, 16-bit, mono, behind the
// canonical 44-byte RIFF header.
#include <QByteArray>
#include <QString>
#include <vector>

inline constexpr int PromptSampleRate = 16000;

QByteArray EncodePromptWav(const std::vector<int16_t> &Samples);
bool WritePromptWav(const QString &FileName, const std::vector<int16_t> &Samples, QString &ErrStr);
