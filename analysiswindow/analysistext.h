#pragma once

#include "analysis/recording.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

// The Analysis window's figures as text, no widget needed: the lines it shows
// beside its table, and the CSV it saves.

// The fundamental, THD_F, THD_R, THD+N, SINAD, DC, peak, clipping; then what
// to beware of (samples beyond full scale, a band without the fundamental,
// little of the power explained).
QStringList harmonicLines(const analysis::Analysis &r);
// The two tones, the method's figures beside the noise's, clipping.
QStringList intermodulationLines(const analysis::Intermodulation &r);
// The noise, plain and A-weighted, DC, peak; digital silence said as such.
QStringList noiseLines(const analysis::Noise &n);

// The analysis as a table any program reads, the decimal point whatever the
// locale: first what was analysed (file, channel, rate, length, the figures
// asked for, when) as quantity,value rows; then every figure with its unit
// and the remarks; then the harmonics or the intermodulation products, each
// with its state; then the spectrum. The blocks lie apart by an empty line,
// each under its own header row.
QByteArray analysisCsv(const analysis::AnalysedRecording &recording, const QString &figures,
                       const QDateTime &analysedAt);
