#pragma once

// What the end-to-end measurements share: the devices made in the real sound
// server that sound_e2e.sh starts, and the command line run as a program.

#include "measure/measurement.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

constexpr double kRate = 48000;

// "Quenlari-Loop": a clean float loop through a null sink's monitor.
inline measure::Devices loop()
{
    measure::Devices devices;
    devices.output = "Quenlari-Loop";
    devices.input = "Monitor of Quenlari-Loop";
    return devices;
}

// "Quenlari-Clipper": a 16-bit null sink whose volume drives the stimulus
// 12.04 dB hot into its limits.
inline measure::Devices clipper()
{
    measure::Devices devices;
    devices.output = "Quenlari-Clipper";
    devices.input = "Monitor of Quenlari-Clipper";
    return devices;
}

// The harmonic generator in front of a float loop: a polynomial device made in the server.
inline measure::Devices shaper()
{
    measure::Devices devices;
    devices.output = "Quenlari-Shaper";
    devices.input = "Monitor of Quenlari-Shaped";
    return devices;
}

struct Cli
{
    int status = -1;
    QByteArray out, err;
};

inline Cli cli(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUENLARI_CLI), arguments);
    Cli result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "quenlari-cli " << arguments.join(' ').toStdString() << " did not end";
        return result;
    }
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
