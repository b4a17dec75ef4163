/*
 * Reads a review report out of a run block and writes the repair request for chosen issues.
 * Parsing is all or nothing for the type, round and verdict, but lenient for issues: unusable rows
 * are dropped, and the report fails only when no row remains.
 */
#include "Nembra/ReviewCard/ReviewReport.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Content/JSONDisplay.h"

#include <QSet>
#include <QStringList>

namespace Nembra {

QString ReviewReport::Issue::label() const
{
    return blocker ? QStringLiteral("阻断") : QStringLiteral("建议");
}

QString ReviewReport::Issue::title() const
{
    return anchor.isEmpty() ? id : anchor;
}

QString ReviewReport::repairRequest(const QList<Issue>& chosen, const QString& message) const
{
    // One blocker with anchor "A", repro "R" and no owner gives the heading, the count line with
    // 1, an empty line, "1. [阻断] A" and the indented repro line; empty fields get no line.
    QStringList lines{QStringLiteral("【修复派单 · 第 %1 轮】").arg(round),
                      QStringLiteral("请处理以下 %1 个审查问题（原报告事件 %2）").arg(chosen.size()).arg(message),
                      QString()};
    for (qsizetype k = 0; k < chosen.size(); ++k) {
        const Issue& issue = chosen.at(k);
        lines.append(QString::number(k + 1) + QStringLiteral(". [") + issue.label() + QStringLiteral("] ") + issue.title());
        if (!issue.repro.isEmpty())
            lines.append(QStringLiteral("   复现步骤 · ") + issue.repro);
        if (!issue.owner.isEmpty())
            lines.append(QStringLiteral("   责任节点 · ") + issue.owner);
    }
    return lines.join(u'\n');
}

std::optional<ReviewReport> ReviewReport::parse(const NBCore::JSONObject& block)
{
    using FeedContent::text;
    if (text(block, u"type") != u"review.report")
        return std::nullopt;
    const NBCore::JSONValue* round = block.find(u"round");
    // A missing round and one that reads as less than 1 both reject the block.
    if (!round || JSONDisplay::bytes(*round) < 1)
        return std::nullopt;
    ReviewReport report;
    report.round = JSONDisplay::bytes(*round);
    const QString verdict = text(block, u"verdict");
    if (verdict == u"pass")
        report.verdict = QStringLiteral("通过");
    else if (verdict == u"revision_needed")
        report.verdict = QStringLiteral("需修订");
    else if (verdict == u"blocked")
        report.verdict = QStringLiteral("受阻");
    else
        return std::nullopt;
    report.title = text(block, u"title");
    report.summary = text(block, u"summary");
    QSet<QString> seen;
    for (const NBCore::JSONObject& row : FeedContent::rows(block, u"issues")) {
        const QString id = text(row, u"id");
        const QString severity = text(row, u"severity");
        // A skipped row does not claim its id.
        if (id.isEmpty() || (severity != u"blocker" && severity != u"suggestion") || seen.contains(id))
            continue;
        // Claimed only once the row has passed: "a" with an unknown severity, then "a" as blocker,
        // keeps the second row, and a third "a" is dropped.
        seen.insert(id);
        // The values follow the field order of Issue, so reordering its members would silently
        // swap the texts.
        report.issues.append({id, severity == u"blocker", text(row, u"anchor"), text(row, u"repro"),
                              text(row, u"owner_node")});
    }
    if (report.issues.isEmpty())
        return std::nullopt;
    return report;
}

} // namespace Nembra
