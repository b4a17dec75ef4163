/*
 * Asks the desktop portal for a file over D-Bus and turns its answer into one of three signals.
 * choose() subscribes to the request's Response signal, then sends the call without blocking;
 * responded() ends the subscription and reports the outcome. `m_request` holds the path listened
 * to and is empty when there is none, while `m_questions` numbers the questions so that a late
 * reply to an earlier one can be told apart. The folder and name are kept so that fail() can hand
 * them back.
 */
#include "Nembra/App/PortalFileChooser.h"

#include "Nembra/App/FilePanel.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace Nembra {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal's filters, a(sa(us)): each a name and its patterns, kind 0 being a glob.
struct PortalPattern {
    uint kind = 0;
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalPattern> patterns;
};
using PortalFilters = QList<PortalFilter>;

QDBusArgument& operator<<(QDBusArgument& out, const PortalPattern& pattern)
{
    out.beginStructure();
    // The order of the fields makes the D-Bus signature: number, then string, is `(us)`.
    out << pattern.kind << pattern.pattern;
    out.endStructure();
    return out;
}

// Registering a type with QtDBus takes both directions, though filters are only sent here. Fields
// are read in the order they were written.
const QDBusArgument& operator>>(const QDBusArgument& in, PortalPattern& pattern)
{
    in.beginStructure();
    in >> pattern.kind >> pattern.pattern;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const PortalFilter& filter)
{
    out.beginStructure();
    out << filter.name << filter.patterns;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalFilter& filter)
{
    in.beginStructure();
    in >> filter.name >> filter.patterns;
    in.endStructure();
    return in;
}

// The panel's filters as the portal takes them.
PortalFilters portalFilters(const QStringList& nameFilters)
{
    PortalFilters filters;
    for (const QString& written : nameFilters) {
        const FilePanel::NameFilter filter = FilePanel::nameFilter(written);
        PortalFilter entry{.name = filter.name, .patterns = {}};
        for (const QString& glob : filter.patterns)
            entry.patterns.append(PortalPattern{.kind = 0, .pattern = glob});
        filters.append(entry);
    }
    return filters;
}

} // namespace

void PortalFileChooser::choose(const QString& title, bool saving, const QUrl& folder, const QString& name,
                               const QStringList& nameFilters)
{
    // A question still open is dropped without a signal: its answer is no longer listened to.
    stopListening();
    m_folder = folder;
    m_name = name;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The request's object path is known before the call, so that no answer can come before we listen.
    const QString token = QStringLiteral("nembra%1").arg(++m_questions);
    // The path holds our bus name without the colon and with underscores for dots: for ":1.42" and
    // the first question it ends in "1_42/nembra1".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

    QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("modal"), true}};
    // The portal takes the folder as bytes ended by a zero byte, not as a string. A folder that
    // isn't local is left out.
    if (folder.isLocalFile())
        options.insert(QStringLiteral("current_folder"), QByteArray(folder.toLocalFile().toUtf8() + '\0'));
    if (saving) {
        options.insert(QStringLiteral("current_name"), name);
        options.insert(QStringLiteral("accept_label"), QStringLiteral("保存"));
    }
    if (!nameFilters.isEmpty()) {
        // QtDBus can only marshal registered types, so this has to come before the call is sent.
        // Registering again at the next question does no harm.
        qDBusRegisterMetaType<PortalPattern>();
        qDBusRegisterMetaType<QList<PortalPattern>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<PortalFilters>();
        options.insert(QStringLiteral("filters"), QVariant::fromValue(portalFilters(nameFilters)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                       saving ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
    call << QString() << title << options;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // Copied now, because `m_questions` will have moved on if choose() runs again before the
    // reply. Without the check below, an old reply could fail the new question or move its
    // subscription to the old path.
    const int question = m_questions;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, question] {
        watcher->deleteLater();
        if (question != m_questions)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            fail();
            return;
        }
        // An older portal chooses the request's path itself.
        if (reply.value().path() != m_request)
            listen(reply.value().path());
    });
}

void PortalFileChooser::listen(const QString& request)
{
    // At most one request is listened to at a time.
    stopListening();
    m_request = request;
    QDBusConnection::sessionBus().connect(service, m_request, requestInterface, QStringLiteral("Response"), this,
                                          SLOT(responded(uint, QVariantMap)));
}

void PortalFileChooser::stopListening()
{
    if (m_request.isEmpty())
        return;
    // The arguments have to match those given to connect() in listen(), or the subscription would
    // stay.
    QDBusConnection::sessionBus().disconnect(service, m_request, requestInterface, QStringLiteral("Response"), this,
                                             SLOT(responded(uint, QVariantMap)));
    m_request.clear();
}

void PortalFileChooser::fail()
{
    stopListening();
    emit failed(m_folder, m_name);
}

void PortalFileChooser::responded(uint response, const QVariantMap& results)
{
    // Done before any signal is emitted, so that a handler may call choose() at once without its
    // new subscription being ended here.
    stopListening();
    // 0: chosen, 1: cancelled by the user, 2: ended otherwise.
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    // Only the first file counts. A choice with no file, or with one that isn't local, such as an
    // sftp address, goes to fail() like a request ended otherwise.
    if (response == 0 && !uris.isEmpty() && QUrl(uris.first()).isLocalFile())
        emit accepted(QUrl(uris.first()));
    else if (response == 1)
        emit rejected();
    else
        fail();
}

} // namespace Nembra
