#pragma once

// What the command-line tests share: quenlari-cli run as a user runs it, and
// sound files written here through libsndfile.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <sndfile.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace clitest {

struct Outcome
{
    int status;
    QByteArray out, err;
};

inline Outcome cli(const QStringList &arguments, const QString &standardInput = QString())
{
    QProcess process;
    if (!standardInput.isEmpty())
        process.setStandardInputFile(standardInput);
    process.start(QStringLiteral(QUENLARI_CLI), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// A sound file written here through libsndfile: `frames` frames of
// `channels` channels, sample (frame, channel) given by `value`.
inline void writeSound(const QString &name, int format, int channels, int frames,
                       const std::function<double(int frame, int channel)> &value)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(name).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<double> interleaved(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[static_cast<std::size_t>(i) * channels + c] = value(i, c);
    sf_writef_double(file, interleaved.data(), frames);
    sf_close(file);
}

inline QJsonObject analyzed(const QStringList &arguments)
{
    const Outcome run = cli(QStringList{QStringLiteral("analyze"), QStringLiteral("--json")} + arguments);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out).object();
}

} // namespace clitest
