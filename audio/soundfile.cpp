/*
 * Reads one channel of a sound file, from disk or from bytes in memory, into a Recording of float
 * samples, and writes mono WAV or FLAC files through libsndfile. Reading peeks at the first 64 KiB
 * and mends a streamed WAV's zero sizes in that copy. It then hands libsndfile a virtual file that
 * serves those mended bytes ahead of the device's own. readOpened pulls interleaved blocks, keeps
 * the chosen channel and adds a note when the header promised more frames than were read. Writing
 * wraps a QIODevice in a second virtual file; SoundWriter opens it and takes write calls, and
 * libsndfile's errors on finishing the file are raised only by close.
 */
#include "audio/soundfile.h"

#include "base/progress.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace audio {

namespace {

// Frames per sf_readf_float call; the block buffer holds this many frames of every channel at
// once.
constexpr sf_count_t kBlockFrames = 16384;
// Upper bound, 2^24 frames, on what is reserved up front however many a header promises; past it
// the vector grows as samples arrive.
constexpr sf_count_t kReserveFrames = sf_count_t(1) << 24;

// libsndfile's words, without their full stop, for they go on inside a sentence
// of ours; a file it cannot read at all is plainly said to be no sound file.
QString libraryReason(SNDFILE *file)
{
    // A file libsndfile cannot identify gets a plainer sentence than the library's own; any other
    // error keeps libsndfile's text, trimmed and with every trailing full stop removed.
    if (sf_error(file) == SF_ERR_UNRECOGNISED_FORMAT)
        return QStringLiteral("it is not a sound file this program reads, such as WAV, FLAC, AIFF or Ogg");
    QString reason = QString::fromUtf8(sf_strerror(file)).trimmed();
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}

// The sample values of a format's extreme codes, as libsndfile reads them
// (integers scaled by 1 / 2^(bits - 1); mu-law and A-law decode to 16 bits).
std::pair<float, float> extremeCodes(int format)
{
    // Divides the format's lowest and highest codes by 2^(bits - 1): for 16 bits, -32768 and 32767
    // become -1.0 and about 0.99997.
    const auto scaled = [](double lowest, double highest, int bits) {
        const double scale = std::ldexp(1.0, bits - 1);
        return std::pair<float, float>(float(lowest / scale), float(highest / scale));
    };
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return scaled(-128, 127, 8);
    case SF_FORMAT_PCM_16:
        return scaled(-32768, 32767, 16);
    case SF_FORMAT_PCM_24:
        return scaled(-8388608, 8388607, 24);
    case SF_FORMAT_PCM_32:
        return scaled(-2147483648.0, 2147483647.0, 32);
    case SF_FORMAT_ULAW:
        return scaled(-32124, 32124, 16);
    case SF_FORMAT_ALAW:
        return scaled(-32256, 32256, 16);
    default:
        // Float, double and compressed subtypes report the nominal range -1 to 1.
        return {-1.0f, 1.0f};
    }
}

// A file to read, on any device (a QFile, or a QBuffer for bytes in memory),
// with the first bytes read from `head` instead: a header mended before
// libsndfile sees it.
struct ReadFile
{
    QIODevice &device;
    // A copy of the device's first bytes, of the same length as was peeked, so a mend changes
    // values in place and every offset still lines up with the device.
    QByteArray head;
    // The read position libsndfile sees, kept here and not in the device because reads may be
    // served from head.
    sf_count_t position = 0;
};

sf_count_t readLength(void *data)
{
    return static_cast<ReadFile *>(data)->device.size();
}

// Seeks within [0, size]: a target past the end is clamped to the size, and a negative one fails
// with -1; SEEK_END with offset -8 on a 1000-byte device lands on 992.
sf_count_t readSeek(sf_count_t offset, int whence, void *data)
{
    auto *file = static_cast<ReadFile *>(data);
    const sf_count_t size = file->device.size();
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : size;
    const sf_count_t target = base + offset;
    if (target < 0)
        return -1;
    file->position = std::min(target, size);
    return file->position;
}

// Serves bytes from the mended head while the position is inside it, and the rest straight from
// the device at the matching offset. With a 65536-byte head, position 65530 and count 10, six
// bytes come from head and four from device offset 65536. A refused seek or short read leaves done
// short, which libsndfile takes as the end of the data.
sf_count_t readBytes(void *out, sf_count_t count, void *data)
{
    auto *file = static_cast<ReadFile *>(data);
    auto *to = static_cast<char *>(out);
    sf_count_t done = 0;
    if (file->position < file->head.size()) {
        done = std::min<sf_count_t>(count, file->head.size() - file->position);
        std::copy_n(file->head.constData() + file->position, done, to);
    }
    if (done < count && file->device.seek(file->position + done)) {
        const qint64 got = file->device.read(to + done, count - done);
        done += std::max<qint64>(0, got);
    }
    file->position += done;
    return done;
}

// Reading files are opened for reading only, so this reports that nothing was written.
sf_count_t noWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t readTell(void *data)
{
    return static_cast<ReadFile *>(data)->position;
}

// The head of a file, mended, and what a WAV's header says its sound takes.
struct Head
{
    QByteArray bytes;
    qint64 promisedBytes = -1; // -1 where no header says, or it could not know
};

// A WAV written to a pipe cannot go back to fill in its sizes. Some writers
// leave 0xFFFFFFFF there, which libsndfile reads as "to the end of the file",
// or 0x7FFFF000; others leave 0, which it reads as no sound at all. The head
// of a RIFF WAV whose RIFF or data size is 0 while sound follows comes with
// that size made 0xFFFFFFFF; any other head unchanged.
Head mendedHead(QByteArray head, qint64 fileSize)
{
    constexpr quint32 kPlaceholders = 0x7FFFF000;
    constexpr int kHeader = 12, kChunkHeader = 8, kMostChunks = 64;
    const auto size32 = [&](int at) {
        return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(head.constData() + at));
    };
    const auto unknown = [&](int at) { head.replace(at, 4, QByteArray(4, '\xFF')); };
    // Anything shorter than the RIFF header plus one chunk header, or not RIFF/WAVE, comes back
    // unchanged with no promised size.
    if (head.size() < kHeader + kChunkHeader || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return {head};
    qint64 at = kHeader;
    qint64 promised = -1;
    // Walks chunks from byte 12, at most 64 and only those whose 8-byte header lies inside the
    // head; each step skips header, body and the pad byte of an odd length, so a 16-byte "fmt "
    // chunk at 12 puts the next chunk at 36.
    for (int chunk = 0; chunk < kMostChunks && at + kChunkHeader <= head.size(); ++chunk) {
        const quint32 length = size32(int(at) + 4);
        if (head.mid(int(at), 4) == "data") {
            // A zero data size with bytes after the chunk header is taken as unwritten: it becomes
            // 0xFFFFFFFF, and so does the RIFF size at offset 4 if that is also zero. A real size
            // below the placeholders becomes the promise; a placeholder promises nothing.
            if (length == 0 && fileSize > at + kChunkHeader) {
                unknown(int(at) + 4);
                if (size32(4) == 0)
                    unknown(4);
            } else if (length < kPlaceholders) {
                promised = length;
            }
            break;
        }
        at += kChunkHeader + length + (length & 1);
    }
    return {head, promised};
}

// The bytes of one sample in an uncompressed format; 0 for the others.
int bytesPerSample(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// A device as a file for libsndfile to write (and read back, which FLAC does).
sf_count_t deviceLength(void *data)
{
    return static_cast<QIODevice *>(data)->size();
}

// Moves the device itself; a refused seek returns -1, otherwise the device's new position.
sf_count_t deviceSeek(sf_count_t offset, int whence, void *data)
{
    auto *device = static_cast<QIODevice *>(data);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? device->pos() : device->size();
    return device->seek(base + offset) ? device->pos() : -1;
}

sf_count_t deviceRead(void *out, sf_count_t count, void *data)
{
    return static_cast<QIODevice *>(data)->read(static_cast<char *>(out), count);
}

sf_count_t deviceWrite(const void *in, sf_count_t count, void *data)
{
    return static_cast<QIODevice *>(data)->write(static_cast<const char *>(in), count);
}

sf_count_t deviceTell(void *data)
{
    return static_cast<QIODevice *>(data)->pos();
}

// Lets unique_ptr close a libsndfile handle; on this path sf_close's result is ignored, unlike in
// SoundWriter::close.
struct Closer
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using SoundFilePointer = std::unique_ptr<SNDFILE, Closer>;

Recording readOpened(SNDFILE *opened, const SF_INFO &info, qint64 promisedBytes, const QString &name,
                     int channel, const Progress *progress)
{
    // Ownership is taken first, so every throw below closes the handle.
    SoundFilePointer file(opened);
    if (!file)
        throw AudioError(name, libraryReason(nullptr));
    if (info.channels < 1 || info.samplerate < 1)
        throw AudioError(name, QStringLiteral("it has no channel or no sample rate"));
    // Channels count from 1; asking for channel 3 of a stereo file gives "it has 2 channels: there
    // is no channel 3".
    if (channel < 1 || channel > info.channels)
        throw AudioError(name, QStringLiteral("it has %1 channel%2: there is no channel %3")
                                   .arg(info.channels)
                                   .arg(info.channels == 1 ? QString() : QStringLiteral("s"))
                                   .arg(channel));
    Recording recording;
    recording.fileName = name;
    recording.sampleRate = info.samplerate;
    recording.channels = info.channels;
    recording.channel = channel;
    std::tie(recording.lowestCode, recording.highestCode) = extremeCodes(info.format);
    // Grown as the sound comes, so that a header's claim alone allocates nothing large.
    // libsndfile cuts a WAV's count of frames to what the file holds; its header may have promised more.
    const int frameBytes = bytesPerSample(info.format) * info.channels;
    // promised is the largest of libsndfile's frame count and the data chunk's bytes over the
    // frame size. A 16-bit stereo frame is 4 bytes, so a promise of 400000 bytes is 100000 frames.
    // Compressed formats have frameBytes 0 and use info.frames alone.
    const sf_count_t promised = std::max<sf_count_t>(
        {0, info.frames, promisedBytes > 0 && frameBytes > 0 ? promisedBytes / frameBytes : 0});
    recording.samples.reserve(static_cast<std::size_t>(std::min(promised, kReserveFrames)));
    std::vector<float> block(static_cast<std::size_t>(kBlockFrames * info.channels));
    // Limits frames so the kept channel never exceeds kMaxSamples; the check runs on each block
    // before any of it is kept.
    const sf_count_t mostFrames = kMaxSamples / info.channels;
    sf_count_t done = 0;
    for (;;) {
        if (progress)
            progress->reach(promised > 0 ? std::min(1.0, double(done) / double(promised)) : 0.0);
        const sf_count_t got = sf_readf_float(file.get(), block.data(), kBlockFrames);
        if (got <= 0)
            break;
        if (done + got > mostFrames)
            throw AudioError(name, QStringLiteral("it holds more than the 2^31 samples this program reads"));
        for (sf_count_t i = 0; i < got; ++i) {
            // Frames are interleaved: channel c of frame i sits at i * channels + c - 1, so
            // channel 2 of a stereo block takes indexes 1, 3, 5 and so on.
            const float sample = block[static_cast<std::size_t>(i * info.channels + channel - 1)];
            // A NaN or infinite sample stops the read, and the error names its frame.
            if (std::isnan(sample))
                throw AudioError(
                    name, QStringLiteral("frame %1 holds a sample that is not a number").arg(done + i));
            if (std::isinf(sample))
                throw AudioError(name, QStringLiteral("frame %1 holds an infinite sample").arg(done + i));
            recording.samples.push_back(sample);
        }
        done += got;
    }
    // A library error after some frames were read is not raised: those frames are kept, as for a
    // truncated file.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR && done == 0)
        throw AudioError(name, libraryReason(file.get()));
    if (done == 0)
        throw AudioError(name, QStringLiteral("it holds no sound"));
    // Fewer frames than promised still give a recording, with a note saying so.
    if (promised > done)
        recording.note = QStringLiteral("it holds %1 frames, fewer than the %2 its header promises: "
                                        "what it holds is analysed")
                             .arg(done)
                             .arg(promised);
    return recording;
}

Recording readDevice(QIODevice &device, const QString &name, int channel, const Progress *progress)
{
    // Peeking leaves the device at its start; mendedHead sees at most these 64 KiB of the header.
    constexpr qint64 kHeadBytes = 65536;
    const Head head = mendedHead(device.peek(kHeadBytes), device.size());
    ReadFile file{device, head.bytes};
    SF_VIRTUAL_IO io{readLength, readSeek, readBytes, noWrite, readTell};
    SF_INFO info{};
    // libsndfile reads through the callbacks with `file` as their data; `file` outlives the
    // handle, which readOpened closes before returning.
    SNDFILE *opened = sf_open_virtual(&io, SFM_READ, &info, &file);
    return readOpened(opened, info, head.promisedBytes, name, channel, progress);
}

} // namespace

// Every message takes the form "name: reason", such as "take.wav: it is empty".
AudioError::AudioError(const QString &fileName, const QString &reason)
    : QuenlariError(QStringLiteral("%1: %2").arg(fileName, reason).toStdString())
{
}

Recording readChannel(const QString &fileName, int channel, const Progress *progress)
{
    // Existence, kind and size are checked before opening, so each case gets its own sentence
    // rather than a library error.
    const QFileInfo info(fileName);
    if (!info.exists())
        throw AudioError(fileName, QStringLiteral("the file does not exist"));
    if (!info.isFile())
        throw AudioError(fileName, QStringLiteral("it is not a file"));
    if (info.size() == 0)
        throw AudioError(fileName, QStringLiteral("it is empty"));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw AudioError(fileName, file.errorString());
    return readDevice(file, fileName, channel, progress);
}

Recording readChannel(const QByteArray &bytes, const QString &name, int channel, const Progress *progress)
{
    if (bytes.isEmpty())
        throw AudioError(name, QStringLiteral("it is empty"));
    // The bytes are read through a QBuffer, so the same virtual reader serves memory and disk.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readDevice(buffer, name, channel, progress);
}

// Opens the head alone to learn the format and returns the head's size plus kMaxSamples samples at
// that format's size, or four bytes each where the format has no fixed size; a 44-byte 24-bit PCM
// head gives 44 + 3 * kMaxSamples.
qint64 mostBytes(const QByteArray &head, const QString &name)
{
    if (head.isEmpty())
        throw AudioError(name, QStringLiteral("it is empty"));
    QBuffer buffer;
    buffer.setData(head);
    buffer.open(QIODevice::ReadOnly);
    ReadFile file{buffer, mendedHead(head, buffer.size()).bytes};
    SF_VIRTUAL_IO io{readLength, readSeek, readBytes, noWrite, readTell};
    SF_INFO info{};
    const SoundFilePointer opened(sf_open_virtual(&io, SFM_READ, &info, &file));
    if (!opened)
        throw AudioError(name, libraryReason(nullptr));
    // Compressed formats take less than this a sample: a float's four bytes bound them.
    constexpr qint64 kMostSampleBytes = 4;
    const int sampleBytes = bytesPerSample(info.format);
    return head.size() + kMaxSamples * (sampleBytes > 0 ? sampleBytes : kMostSampleBytes);
}

Container containerFor(const QString &fileName)
{
    // The suffix is compared in lower case, so "Take.WAV" is a WAV; any other suffix, or none,
    // throws.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("wav"))
        return Container::Wav;
    if (suffix == QLatin1String("flac"))
        return Container::Flac;
    throw AudioError(fileName, QStringLiteral("the name must end in .wav or .flac"));
}

// Everything libsndfile's write callbacks reach: the device is their data pointer, and name labels
// errors. Being on the heap, io and device keep their addresses for as long as the handle lives.
struct SoundWriter::Handle
{
    Handle(QIODevice &device, const QString &name) : device(device), name(name) {}
    QIODevice &device;
    QString name;
    SF_VIRTUAL_IO io{deviceLength, deviceSeek, deviceRead, deviceWrite, deviceTell};
    SoundFilePointer file;
};

SoundWriter::SoundWriter(QIODevice &device, const QString &fileName, Container container, int rate, int bits)
    : m_handle(std::make_unique<Handle>(device, fileName))
{
    // 16 and 24 bits become integer PCM and 32 bits becomes float; any other width throws before
    // anything is opened.
    int subtype = 0;
    switch (bits) {
    case 16:
        subtype = SF_FORMAT_PCM_16;
        break;
    case 24:
        subtype = SF_FORMAT_PCM_24;
        break;
    case 32:
        subtype = SF_FORMAT_FLOAT;
        break;
    default:
        throw AudioError(fileName,
                         QStringLiteral("%1 bits is not a sample format this program writes").arg(bits));
    }
    if (container == Container::Flac && bits == 32)
        throw AudioError(fileName, QStringLiteral("FLAC holds integer samples only: 16 or 24 bits"));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = (container == Container::Wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | subtype;
    // On failure the throw destroys m_handle, with a null file inside it.
    m_handle->file.reset(sf_open_virtual(&m_handle->io, SFM_WRITE, &info, &m_handle->device));
    if (!m_handle->file)
        throw AudioError(fileName, libraryReason(nullptr));
}

SoundWriter::~SoundWriter() = default;

// Writes count mono samples as 32-bit integers, which libsndfile scales to the file's width, so
// samples go in left-aligned; a short write throws with libsndfile's reason.
void SoundWriter::write(const int32_t *samples, std::size_t count)
{
    const auto n = static_cast<sf_count_t>(count);
    if (sf_write_int(m_handle->file.get(), samples, n) != n)
        throw AudioError(m_handle->name, libraryReason(m_handle->file.get()));
}

void SoundWriter::write(const float *samples, std::size_t count)
{
    const auto n = static_cast<sf_count_t>(count);
    if (sf_write_float(m_handle->file.get(), samples, n) != n)
        throw AudioError(m_handle->name, libraryReason(m_handle->file.get()));
}

void SoundWriter::close()
{
    // Releases before closing, so the handle's deleter cannot close the file a second time, and a
    // later close finds null and does nothing. sf_close finishes the file, so its failure is
    // reported here; a writer destroyed without close drops that error.
    SNDFILE *file = m_handle->file.release();
    if (file && sf_close(file) != 0)
        throw AudioError(m_handle->name, QStringLiteral("the file could not be finished"));
}

} // namespace audio
