#include "FuzzInput.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Library/FileListings.h"
#include "NBCore/APIClient/APIError.h"

// The three listing readers and the copy-answer check take any JSON: they return rows that are safe to
// turn into requests, or refuse with APIError or DecodeError, never anything else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Nembra::WorkFile;
    const QByteArrayView body = NBFuzz::bytes(data, size);
    try {
        // A direct child of the folder: one safe name after the prefix, with a "/" exactly for a folder.
        for (const WorkFile& row : Nembra::Dashboard::folderRows(body, QStringLiteral("beta"), QStringLiteral("docs/"), {})) {
            QStringView name = QStringView(row.path).mid(5);
            if (!row.path.startsWith(u"docs/") || name.endsWith(u'/') != row.directory)
                std::abort();
            if (row.directory)
                name.chop(1);
            if (!WorkFile::safeComponent(name) || row.name() != name)
                std::abort();
        }
    } catch (const NBCore::APIError&) {
    } catch (const NBCore::DecodeError&) {
    }
    const std::optional<NBCore::JSONValue> value = NBFuzz::value(data, size);
    const NBCore::JSONObject* object = value ? value->objectPtr() : nullptr;
    if (!object)
        return 0;
    QList<WorkFile> personal;
    Nembra::FileListings::personalPage(*object, QStringLiteral("Alice"), personal);
    for (const WorkFile& file : personal) {
        if (!WorkFile::safePath(file.path) || file.size < 0)
            std::abort();
    }
    const Nembra::WorkItemRecord task(NBCore::JSONObject{{QStringLiteral("task_id"), QStringLiteral("t1")}});
    try {
        for (const WorkFile& file : Nembra::FileListings::outputRows(*object, task)) {
            if (file.size < 0)
                std::abort();
        }
    } catch (const NBCore::APIError&) {
    }
    const WorkFile targets[] = {
        {.source = WorkFile::Personal{QStringLiteral("Alice")}, .path = QStringLiteral("任务文件/P-r.txt")},
        {.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("聊天附件/r.txt")},
        {.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("P-r.txt")},
    };
    for (const WorkFile& target : targets) {
        try {
            const WorkFile stored = target.confirmCopy(*object, 5);
            if (!WorkFile::safePath(stored.path) || stored.parentDirectory() != target.parentDirectory())
                std::abort();
        } catch (const NBCore::APIError&) {
        }
    }
    return 0;
}
