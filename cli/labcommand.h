#pragma once

#include "audio/tonewriter.h"
#include "lab/wave.h"

#include <QByteArray>
#include <QString>

class QCommandLineParser;

// The Harmonics Lab on the command line: a wave built from a preset, the
// components given and a phase set; its figures, and its sound at the lab's
// fixed scale.
namespace cli {

class Checker;
struct Options;

struct LabOptions
{
    lab::Wave wave;
    audio::ToneFormat sound; // its rate also decides which components are not played
    audio::Container container = audio::Container::Wav;
    QString output; // empty: the figures alone; "-": a WAV on standard output in place of them
};

// Reads the lab's options into `options.lab`; the first mistake goes to `check`.
void parseLab(const QCommandLineParser &parser, Checker &check, Options &options);

// The figures and the components as text lines, or as one JSON object; the
// components not played at `rate` are named.
QByteArray labReport(const lab::Wave &wave, double rate, bool json);

// quenlari-cli lab
int runLab(const Options &options);

} // namespace cli
