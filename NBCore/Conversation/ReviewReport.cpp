/*
 * Reads a review report from message content and writes the repair order for the issues that the
 * user selects. read rejects content without a valid round, a known verdict and at least one
 * readable issue, and stores verdict and severity as display labels. blockers and repairText then
 * work on these labels, not on the words of the content.
 */
#include "NBCore/Conversation/ReviewReport.h"

#include <QLocale>

#include <cmath>

namespace NBCore {

namespace {

// Shared by severityLabel and blockers(), which recognises a blocking issue by comparing its
// stored label with this text.
const QString blockerLabel = QStringLiteral("阻断");

// Only a non-empty string counts as text.
std::optional<QString> text(const JSONObject& object, QStringView key)
{
    std::optional<QString> value = object.string(key);
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

std::optional<QString> verdictLabel(const QString& verdict)
{
    if (verdict == u"pass")
        return QStringLiteral("审查通过");
    if (verdict == u"revision_needed")
        return QStringLiteral("需修订");
    if (verdict == u"blocked")
        return QStringLiteral("阻塞");
    return std::nullopt;
}

std::optional<QString> severityLabel(const QString& severity)
{
    if (severity == u"blocker")
        return blockerLabel;
    if (severity == u"suggestion")
        return QStringLiteral("建议");
    return std::nullopt;
}

} // namespace

std::optional<ReviewReport> ReviewReport::read(const JSONObject& content)
{
    const std::optional<double> round = content.number(u"round");
    // The round may be fractional but must be finite and at least 1.
    if (!round || !std::isfinite(*round) || *round < 1)
        return std::nullopt;
    const std::optional<QString> verdict = verdictLabel(content.string(u"verdict").value_or(QString()));
    if (!verdict)
        return std::nullopt;
    const JSONValue* issues = content.find(u"issues");
    if (!issues || !issues->arrayPtr())
        return std::nullopt;

    ReviewReport report;
    report.round = *round;
    report.verdict = *verdict;
    QSet<QString> taken;
    for (const JSONValue& element : *issues->arrayPtr()) {
        const JSONObject* object = element.objectPtr();
        if (!object)
            continue;
        const std::optional<QString> id = text(*object, u"id");
        if (!id)
            continue;
        const std::optional<QString> severity = severityLabel(object->string(u"severity").value_or(QString()));
        // The first usable issue keeps an id and later ones with it are skipped. An issue with an
        // unknown severity does not take its id.
        if (!severity || taken.contains(*id))
            continue;
        taken.insert(*id);
        report.issues.append(Issue{*id, *severity, text(*object, u"anchor").value_or(*id), text(*object, u"repro"),
                                   text(*object, u"owner_node")});
    }
    // Even a passing verdict gives no report when no issue could be read.
    if (report.issues.isEmpty())
        return std::nullopt;
    report.title = text(content, u"title").value_or(QStringLiteral("审查报告"));
    report.summary = text(content, u"summary");
    report.projectID = text(content, u"project_id");
    return report;
}

qsizetype ReviewReport::blockers() const
{
    return std::count_if(issues.cbegin(), issues.cend(), [](const Issue& issue) { return issue.severity == blockerLabel; });
}

QString ReviewReport::roundLabel() const
{
    // An integral round prints without a fraction, and 2.5 prints as "2.5", the shortest text that
    // reads back as the same number.
    const std::optional<qint64> integral = exactInteger(round);
    const QString number = integral ? QString::number(*integral)
                                    : QString::number(round, 'g', QLocale::FloatingPointShortest);
    return QStringLiteral("第 %1 轮").arg(number);
}

std::optional<QString> ReviewReport::repairText(const QSet<QString>& selected, const QString& event) const
{
    QList<Issue> chosen;
    // Going through the issues keeps the report's order and ignores selected ids that the report
    // does not have.
    for (const Issue& issue : issues) {
        if (selected.contains(issue.id))
            chosen.append(issue);
    }
    if (chosen.isEmpty())
        return std::nullopt;
    QStringList lines = {
        QStringLiteral("【修复派单 · %1】").arg(roundLabel()),
        QStringLiteral("请处理以下 %1 个审查问题（原报告事件 %2）：").arg(chosen.size()).arg(event),
        QString(),
    };
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        const Issue& issue = chosen.at(i);
        // Both texts go into one arg call, which replaces them in a single pass, so a "%3" inside
        // the first is not taken for a placeholder.
        lines.append(QStringLiteral("%1. [%2] %3").arg(i + 1).arg(issue.severity, issue.anchor));
        if (issue.repro)
            lines.append(QStringLiteral("   复现：") + *issue.repro);
        if (issue.owner)
            lines.append(QStringLiteral("   责任节点：") + *issue.owner);
    }
    return lines.join(u'\n');
}

} // namespace NBCore
