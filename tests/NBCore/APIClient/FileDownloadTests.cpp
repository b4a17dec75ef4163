/*
 * Checks how preview files are laid out on disk, which names are refused and when the preview
 * directory itself is not to be used. A global test environment first moves the temporary
 * directory to a private one, so the tests can delete and replace the preview directory freely.
 * They all share that one directory, so each must leave it in a state the next can use.
 */
#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/FileDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace NBCore;

namespace {

// Points the system's temporary directory at a private one for the whole suite, before the preview
// directory is fixed on first use.
class PrivateTemporaryDirectory : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_root.path()));
        // Fails if something asked for the preview directory before TMPDIR was set, since it would
        // then lie elsewhere.
        ASSERT_EQ(FileDownload::previewDirectory(), m_root.path() + "/NembraFilePreviews");
    }

private:
    // Created together with the environment, before TMPDIR changes, so it lies in the system's
    // usual temporary directory.
    QTemporaryDir m_root{QDir::tempPath() + "/nbtest-XXXXXX"};
};

// Runs during static initialisation, ahead of the tests. GoogleTest takes ownership of the
// environment, so it is not deleted here.
const auto* environment = ::testing::AddGlobalTestEnvironment(new PrivateTemporaryDirectory);

int mode(const QString& path)
{
    struct stat status {};
    // lstat looks at the entry itself, so a symlink is not mistaken for what it points to. The
    // mask drops the file type and keeps the permission bits.
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return int(status.st_mode & 0777);
}

QStringList previewFolders()
{
    return QDir(FileDownload::previewDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

TEST(FileDownload, PreviewCopies)
{
    // The same name twice must not collide: each copy gets its own folder.
    auto first = FileDownload::previewing("hello", "报告.txt");
    auto second = FileDownload::previewing("other", "报告.txt");
    const QFileInfo info(first->path());
    EXPECT_EQ(info.fileName(), QStringLiteral("报告.txt"));
    EXPECT_EQ(info.dir().dirName(), info.dir().dirName().toUpper());
    // The folder name is an uppercase UUID without braces: 32 digits and 4 hyphens.
    EXPECT_EQ(info.dir().dirName().size(), 36);
    EXPECT_EQ(QFileInfo(info.dir().path()).path(), FileDownload::previewDirectory());
    EXPECT_EQ(first->size(), 5);
    EXPECT_EQ(first->url(), QUrl::fromLocalFile(first->path()));
    EXPECT_NE(QFileInfo(first->path()).path(), QFileInfo(second->path()).path());
    EXPECT_EQ(mode(FileDownload::previewDirectory()), 0700);
    EXPECT_EQ(mode(info.path()), 0700);
    EXPECT_EQ(mode(first->path()), 0600);

    const QString firstFolder = info.path();
    // Dropping one copy removes its folder alone; the other stays readable, and the shared
    // directory outlives both.
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(firstFolder));
    QFile kept(second->path());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("other"));
    second.reset();
    EXPECT_TRUE(previewFolders().isEmpty());
    EXPECT_TRUE(QFileInfo(FileDownload::previewDirectory()).isDir());

    EXPECT_EQ(FileDownload::previewing({}, "empty")->size(), 0);
}

TEST(FileDownload, UnsafeNamesCreateNothing)
{
    // The last name contains a null character, built from a QChar because a plain string literal
    // would end there.
    const QString names[] = {"", ".", "..", "a/b", "a\\b", QString("a") + QChar(0)};
    for (const QString& name : names) {
        try {
            FileDownload::previewing("x", name);
            // Reached only if the name was accepted.
            ADD_FAILURE() << "accepted " << name.toStdString();
        } catch (const APIError& error) {
            EXPECT_EQ(error.kind(), APIError::Kind::InvalidAddress);
        }
    }
    EXPECT_TRUE(previewFolders().isEmpty());
}

TEST(FileDownload, ForeignPreviewDirectoryIsRefused)
{
    const QString directory = FileDownload::previewDirectory();
    // Clears the place so that each obstacle below can be put there; each is removed again before
    // the next.
    QDir(directory).removeRecursively();
    // A symlink planted where the preview directory belongs.
    QTemporaryDir target;
    ASSERT_TRUE(QFile::link(target.path(), directory));
    EXPECT_THROW(FileDownload::previewing("x", "a.txt"), LocalFileError);
    // Nothing may have been written through the link.
    EXPECT_TRUE(QDir(target.path()).isEmpty());
    QFile::remove(directory);

    // A plain file in its place.
    QFile file(directory);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(FileDownload::previewing("x", "a.txt"), LocalFileError);
    QFile::remove(directory);

    // A directory that another user owns (only root can set one up here).
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkdir(directory));
        ASSERT_EQ(::chown(QFile::encodeName(directory).constData(), 65534, 65534), 0);
        // Root could write into this directory anyway, so the refusal must come from the ownership
        // and not from a failed write.
        EXPECT_THROW(FileDownload::previewing("x", "a.txt"), LocalFileError);
        EXPECT_TRUE(previewFolders().isEmpty());
        QDir().rmdir(directory);
    }

    // Our own directory that others may enter is closed to them before use.
    ASSERT_TRUE(QDir().mkdir(directory));
    // Set explicitly, because the umask may narrow the mode that mkdir gives.
    ASSERT_EQ(::chmod(QFile::encodeName(directory).constData(), 0777), 0);
    EXPECT_NO_THROW(FileDownload::previewing("x", "a.txt"));
    EXPECT_EQ(mode(directory), 0700);
}
