/*
 * Plays a tone generator on the default audio output. `play` opens the device on the waiting pool.
 * A shared `Opening`, guarded by its mutex, either reaches `opened` on the window's thread or is
 * marked abandoned by `end`, and then whoever holds a session lets it go. While playing, a 20 ms
 * timer polls the stream for failure. Settings given during opening are applied once it opens.
 */
#include "sound/player.h"

#include "audiodevice/askserver.h"
#include "audiodevice/devices.h"
#include "audiodevice/stream.h"
#include "base/parallel.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace sound {

namespace {

// Period of the timer that polls the open stream for failure.
constexpr int kWatchMs = 20;

} // namespace

// The generator and the stream that plays it. The generator outlives the
// stream: a stream that is closing still renders the fade.
class PlaySession : public audiodevice::Processor
{
public:
    // The generator is built at the stream's sample rate.
    PlaySession(int rate, const ToneSettings &settings) : generator(rate, settings) {}

    // Whatever the generator does not fill is zeroed, and the return says whether it filled the
    // whole block.
    bool process(const float *, float *output, std::size_t frames) noexcept override
    {
        const std::size_t wrote = generator.render(output, frames);
        std::fill(output + wrote, output + frames, 0.0f);
        return wrote == frames;
    }

    ToneGenerator generator;
    // Moved out by `letGo`, which hands it to `closeLater` together with the session.
    std::unique_ptr<audiodevice::Stream> stream;
};

Player::Player(QObject *parent) : QObject(parent)
{
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &Player::watch);
}

Player::~Player()
{
    end();
}

// Synchronous: lists devices on the calling thread unless a session is already playing; a server
// that does not answer counts as no output.
bool Player::outputAvailable()
{
    try {
        return m_session || audiodevice::listDevices().defaultOutput() != nullptr;
    } catch (const audiodevice::NoAnswer &) {
        return false;
    }
}

// The asynchronous form of `outputAvailable`; the answer comes as `outputChecked`.
void Player::checkOutput()
{
    // Playing, it has one; opening, it may not have one yet.
    if (m_session) {
        emit outputChecked(true);
        return;
    }
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        // A session may have opened while the list was fetched, so that also counts.
        emit outputChecked(watcher->result() || m_session != nullptr);
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&waitingPool(), [] {
        try {
            return audiodevice::listDevices().defaultOutput() != nullptr;
        } catch (const audiodevice::NoAnswer &) {
            return false;
        }
    }));
}

namespace {

// Lists the devices and opens the default output: on a thread of the pool.
std::shared_ptr<PlaySession> openOutput(const ToneSettings &settings, QString &error)
{
    // On failure, `error` holds the cause and the result is null.
    audiodevice::DeviceList devices;
    try {
        devices = audiodevice::listDevices();
    } catch (const audiodevice::NoAnswer &noAnswer) {
        error = QString::fromStdString(noAnswer.what());
        return nullptr;
    }
    const audiodevice::Device *output = devices.defaultOutput();
    if (!output) {
        error = QStringLiteral("there is no audio output");
        return nullptr;
    }
    const auto &rates = output->rates;
    // The preferred rate is used when the device lists no rates or lists that rate; otherwise the
    // device's own preferred rate.
    const int rate = rates.empty() || std::find(rates.begin(), rates.end(), kPreferredRate) != rates.end()
                         ? kPreferredRate
                         : output->preferredRate;
    auto session = std::make_shared<PlaySession>(rate, settings);
    audiodevice::StreamRequest request;
    request.api = devices.api;
    request.outputDevice = output->index;
    // The device id is used when it has one, else its name.
    request.outputName = output->id.empty() ? output->name : output->id;
    request.outputChannels = 1;
    request.rate = rate;
    // Blocks of some 40 ms, so some 250 ms queued: a control's change is
    // heard that much later, but a machine whose processors are held for tens
    // of milliseconds at a time (a loaded virtual machine) still plays without
    // a gap, where 130 ms did not.
    request.blockFrames = 1024;
    // Doubled until at least rate/25 frames: at 48000 Hz, 1024 is below 1920, so 2048.
    while (request.blockFrames < static_cast<unsigned>(rate / 25))
        request.blockFrames *= 2;
    try {
        // The session is both processor and owner of the stream it opens.
        session->stream = audiodevice::Stream::open(request, session);
    } catch (const audiodevice::NoAnswer &noAnswer) {
        error = QString::fromStdString(noAnswer.what());
        return nullptr;
    } catch (const audiodevice::StreamError &streamError) {
        error = QStringLiteral("the audio output could not be opened: %1").arg(QString::fromStdString(streamError.what()));
        return nullptr;
    }
    return session;
}

// Asks the generator to stop first, then passes the session along with the stream so the generator
// lives until the stream has closed.
void letGo(const std::shared_ptr<PlaySession> &session)
{
    session->generator.requestStop();
    audiodevice::Stream::closeLater(std::move(session->stream), session);
}

} // namespace

void Player::play(const tone::Tone &tone)
{
    play(settingsFor(tone));
}

// A playing output is ended silently, without `stopped`, before the new one opens.
void Player::play(const ToneSettings &settings)
{
    if (isPlaying())
        stopNow();
    m_settings = settings;
    // Each call has its own `Opening`; `opened` ignores any that is no longer `m_opening`.
    auto opening = std::make_shared<Opening>();
    m_opening = opening;
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, opening] {
        watcher->deleteLater();
        opened(opening);
    });
    watcher->setFuture(QtConcurrent::run(&waitingPool(), [opening, settings] {
        QString error;
        std::shared_ptr<PlaySession> session = openOutput(settings, error);
        // The check and the store happen under the lock, so `end` either sees the stored session
        // or the task sees `abandoned`.
        const std::lock_guard<std::mutex> lock(opening->mutex);
        // `end` gave up on this opening, so the task closes what it opened itself.
        if (opening->abandoned) {
            if (session)
                letGo(session);
            return;
        }
        opening->session = std::move(session);
        opening->error = error;
        opening->done = true;
    }));
}

void Player::opened(const std::shared_ptr<Opening> &opening)
{
    // A stale opening; nothing of it is kept.
    if (opening != m_opening)
        return; // stopped while it opened: it let go of what it opened
    m_opening.reset();
    std::shared_ptr<PlaySession> session;
    QString error;
    {
        const std::lock_guard<std::mutex> lock(opening->mutex);
        // Marked taken; the session moves out under the lock.
        opening->abandoned = true;
        session = std::move(opening->session);
        error = opening->error;
    }
    if (!session) {
        emit stopped(error);
        return;
    }
    m_session = std::move(session);
    // Covers `setSettings` calls made while the task ran.
    m_session->generator.setSettings(m_settings); // what changed while it opened
    m_watch.start();
    emit started();
}

void Player::setTone(const tone::Tone &tone)
{
    setSettings(settingsFor(tone));
}

void Player::setSettings(const ToneSettings &settings)
{
    m_settings = settings;
    if (m_session)
        m_session->generator.setSettings(settings);
}

int Player::rate() const
{
    // Zero when nothing is playing.
    return m_session ? static_cast<int>(m_session->generator.rate()) : 0;
}

// Reports `stopped` with no message only if something was playing; `stopNow` ends without any
// signal.
void Player::stop()
{
    if (!isPlaying())
        return;
    end();
    emit stopped(QString());
}

void Player::stopNow()
{
    end();
}

// An empty failure string means the stream is still healthy.
void Player::watch()
{
    if (!m_session)
        return;
    const std::string failure = m_session->stream->failure();
    if (failure.empty())
        return;
    end();
    // The cause alone: the window says what failed, and ends the sentence.
    emit stopped(QStringLiteral("the audio output stopped working: %1").arg(QString::fromStdString(failure).trimmed()));
}

void Player::end()
{
    // While opening, the abandoned flag makes the task let go of a session it stores later; one
    // already stored is let go here.
    if (m_opening) {
        const std::lock_guard<std::mutex> lock(m_opening->mutex);
        m_opening->abandoned = true;
        if (m_opening->session)
            letGo(m_opening->session);
        m_opening->session.reset();
    }
    m_opening.reset();
    if (!m_session)
        return;
    // The timer stops first, and `m_session` is emptied before the session is let go.
    m_watch.stop();
    std::shared_ptr<PlaySession> session = std::move(m_session);
    letGo(session);
}

} // namespace sound
