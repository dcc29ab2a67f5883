/*
 * Tests the base helpers by their visible results. saveWhole should write a file only when its
 * writer succeeds, and otherwise report the path and the reason. forEachPart should run every part
 * once, pass on the first failure, and finish even when nested on a one-thread pool. failureText
 * should join an action and a reason into a single sentence. Each test checks file contents,
 * counters or returned text rather than internals.
 */
#include "base/errors.h"
#include "base/failuretext.h"
#include "base/parallel.h"
#include "base/savefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Reads the file back whole. The "(none)" marker stands for a file that cannot be opened, so a
// missing file never matches written content.
QByteArray contents(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

TEST(SaveWhole, WritesAFileWholeOrLeavesTheOldOneAndSaysWhichAndWhy)
{
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("table.csv"));
    // The writer's bool tells saveWhole whether the data went out whole. Here write returns 4 for
    // four bytes, so this save succeeds.
    saveWhole(name, [](QIODevice &file) { return file.write("old\n") == 4; });
    EXPECT_EQ(contents(name), "old\n");

    // A writer that fails half-way, by its word or by throwing: the old file stays.
    EXPECT_THROW(saveWhole(name, [](QIODevice &file) { return file.write("new") < 0; }), QuenlariError);
    EXPECT_THROW(saveWhole(name,
                           [](QIODevice &file) -> bool {
                               file.write("new");
                               throw std::runtime_error("the encoder stopped");
                           }),
                 std::runtime_error);
    EXPECT_EQ(contents(name), "old\n");
    // Only table.csv remains, so neither failed save left a partial or extra file beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("table.csv")});

    const QString nowhere = folder.filePath(QStringLiteral("missing/table.csv"));
    try {
        saveWhole(nowhere, [](QIODevice &) { return true; });
        ADD_FAILURE() << "a file in a folder that does not exist was written";
    } catch (const QuenlariError &error) {
        // Only the text before the first colon is compared, so the reason after it is not pinned
        // down.
        EXPECT_EQ(QString::fromUtf8(error.what()).section(QLatin1Char(':'), 0, 0),
                  QStringLiteral("cannot write \"%1\"").arg(nowhere));
    }
    EXPECT_FALSE(QFile::exists(nowhere));

    try {
        saveWhole(name, [](QIODevice &) { return false; });
        ADD_FAILURE() << "a failed write was reported as a success";
    } catch (const QuenlariError &error) {
        // A writer that returns false gives this fixed reason after the colon.
        EXPECT_STREQ(error.what(), ("cannot write \"" + name.toStdString() + "\": the data could not be written")
                                       .c_str());
    }
}

TEST(ForEachPart, DoesEveryPartOnceAndPassesOnTheFirstFailure)
{
    std::vector<std::atomic<int>> done(50);
    // Each index gets its own atomic counter, so a part done twice or never shows as a count other
    // than 1.
    forEachPart(50, [&](int part) { ++done[std::size_t(part)]; });
    for (const std::atomic<int> &count : done)
        EXPECT_EQ(count.load(), 1);
    // The exception thrown in part 5 comes out of forEachPart with its own type.
    EXPECT_THROW(forEachPart(8,
                             [](int part) {
                                 if (part == 5)
                                     throw std::out_of_range("part 5");
                             }),
                 std::out_of_range);
}

TEST(ForEachPart, NestedInsideAPoolThreadOfAOneThreadPoolItFinishes)
{
    // The analysis runs on the pool, and its parts run parts of their own:
    // with every pool thread taken, the callers must do the work themselves.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // The outer run takes the only pool thread, so the nested parts can progress only if their
    // callers run them.
    pool->setMaxThreadCount(1);
    std::atomic<int> inner{0};
    std::promise<void> ended;
    std::future<void> end = ended.get_future();
    QFuture<void> running = QtConcurrent::run([&] {
        forEachPart(4, [&](int) { forEachPart(4, [&](int) { ++inner; }); });
        ended.set_value();
    });
    // A bounded wait turns a deadlock into a failure instead of a hang. The thread count is
    // restored before asserting, so a failure does not leave the pool at one thread.
    const bool finished = end.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    pool->setMaxThreadCount(threads);
    ASSERT_TRUE(finished) << "the parts wait on each other";
    running.waitForFinished();
    // 4 outer parts times 4 inner parts gives 16.
    EXPECT_EQ(inner.load(), 16);
}

TEST(FailureText, IsOneSentenceWhateverTheReasonEndsWith)
{
    const struct
    {
        const char *why, *said;
    } rows[] = {
        {"the disk is full", "Saving failed: the disk is full."},
        {"Format not recognised.", "Saving failed: Format not recognised."},
        {"the sound server went away (Connection terminated)..  ",
         "Saving failed: the sound server went away (Connection terminated)."},
    };
    // The rows cover a reason with no full stop, one ending in a full stop, and one ending in two
    // full stops plus spaces. Each must come out with exactly one final full stop.
    for (const auto &row : rows)
        EXPECT_EQ(failureText(QStringLiteral("Saving"), QString::fromUtf8(row.why)).toStdString(), row.said);
}

} // namespace
