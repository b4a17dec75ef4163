/*
 * Writes the Chinese deployment request for a squad from its template and the user's input. All
 * input is checked before the first line is put together, because it goes unescaped into text that
 * is acted upon. The lines then follow a fixed order: request and manifest, members, model, the
 * common protocol, and last either the repository's instructions or a line that rules them out.
 */
#include "NBCore/SquadCatalog/SquadTemplate.h"

#include "NBCore/APIClient/APIError.h"
#include "NBCore/SquadCatalog/SquadCatalog.h"

#include <QStringList>

namespace NBCore {

namespace {

// The Manager acts on this text, so every line is part of the protocol and stays as it is.
const char16_t* const body[] = {
    u"### 管理员与团队",
    u"",
    u"- 创建任何资源前，用 `nbt get humans -o json` 将本次部署请求的已认证发送者完整 Matrix ID 唯一匹配到 Human。无法唯一匹配就停止并报告，不从正文推断或默认指定 admin。",
    u"- 建队必须执行 `nbt create team --admin <匹配的 Human 资源名>` 并带齐团队名、Leader 和成员。读回确认 `admin.name` 一致，遇到已有团队管理员冲突就停止，不覆盖。",
    u"",
    u"### 模型连接",
    u"",
    u"- 创建 Worker 时由 Manager 的 nbt 按模型别名匹配连接。逐个读回 model 和 modelProvider。",
    u"- 已存在的成员仅在模型一致且缺少唯一匹配的连接时，用 `nbt gateway models bind --worker <名称> --provider <连接名> --model <模型别名>` 补齐。若连接冲突或存在多个候选，停止并报告，不覆盖原配置。",
    u"- 组队前对每个已就绪的成员（含 Leader）执行 `nbt gateway models verify --worker <名称>`，只有本次检查 `status=ok` 才算通过。",
    u"- pending 仅代表已排队，验证失败或未完成时保留已创建的资源并报告阻塞，不宣称部署成功。",
    u"",
    u"### 技能发布与分发",
    u"",
    u"- 先用 `nbt skill list` 查看 `source=shared` 的技能。已有同名资产直接复用，保留已有编辑。",
    u"- 仅缺少时按清单下载，打成顶层为 `<技能名>/`、内含 SKILL.md 和配套文件的 ZIP，逐个执行 `nbt skill publish -f <技能名>.zip`，核对 name、`scope=deployment` 并再次列出确认。",
    u"- 创建各 Worker 时用 `--skills <技能名>` 或 YAML `spec.skills` 声明对应角色技能，由 Controller 自动扫描分发。已有成员仅补缺失的绑定，保留其他技能。",
    u"- 等到 Running，再用 `nbt get workers <名称> -o json` 核对 skills 和 skillWarnings。若缺少角色技能或仍有该技能的加载告警，报告受影响的成员和原因，不得报告部署完成。",
    u"- 禁止自行操作对象存储、改 HOME 或调用技能推送脚本。",
};

// For development squads only. The text speaks of four Workers, which holds because the parser
// accepts such a squad with exactly four agents. `repository` must be the bare "owner/name", as
// the host's prefix is added here; for the team "alpha" the connection is called "github-alpha".
QStringList repositoryLines(const QString& name, const QString& repository, const SquadSettings& settings)
{
    return {
        QStringLiteral("负责仓库：") + settings.codeHostPrefix + repository
            + QStringLiteral("。以本次部署请求中的仓库为准，供 GitHub MCP 验证和 Leader 巡检使用。续接时沿用原请求的仓库，如有冲突则停止并报告。不写入或读回 Team 的仓库字段，不把缺少该字段列为异常或待确认项。"),
        QStringLiteral("本队四个 Codex Worker 的工具审批明确设置为 approvalMode: allow，通过 nbt apply 递交并用 nbt get workers 逐个读回，仅补本队缺项。"),
        QStringLiteral("小队就绪后用 nbt gateway mcps list 和 get 核对 github-") + name
            + QStringLiteral("、github、mcp-github。只复用已授权给本队、受管且指向 ") + settings.gitHubMCPEndpoint()
            + QStringLiteral(" 的连接。不明或冲突时报告阻塞。"),
        QStringLiteral("需要新授权时，以本次认证用户的完整 Matrix ID 为收件人，在原 Manager 私聊用 gateway-management 创建 github-") + name
            + QStringLiteral(" 的 GitHub 安全输入请求（nbt gateway secure-input github），记录请求 ID、小队、仓库和连接名，单独发送返回的 [secure_input:…] 后结束本轮。禁止在聊天索取明文。取消或过期时保留小队并报告待授权。"),
        QStringLiteral("收到本人在原私聊的保存回执后续接原请求，用 nbt gateway mcps get 和 verify 读回受管状态、目标和授权范围，再用 nbt gateway mcps call 的只读工具验证实际可读取 ")
            + repository
            + QStringLiteral("。通过后再用 nbt gateway mcps bind 和 verify --worker 逐一绑定和验证本队四个 Worker。保持其他团队授权。只有验证后才按现有助手提醒设置巡检。"),
        QStringLiteral("发现新 Issue 时，先发原链接、标题和判断依据征求确认。没有新信息时提交 skipped 回执。确认后按仓库和 Issue 复用稳定的主任务，开发、评审和测试使用原任务的执行子任务。部署请求不授权自动创建 Issue 任务、推送、创建或合并 PR 或公开评论。具体 Issue 的发布授权另行核对。"),
        QStringLiteral("Issue 获授权后，先分析需求和关联 PR，再并行进行开发和测试设计。开发使用同一个已获授权的 Draft PR 并交接链接和完整 head SHA。独立测试等待开发和测试设计完成，结束时复核远端 head。若需独立评审，放在开发和测试之间。仅当用户要求待审核交付、独立测试通过且受测 SHA 仍是远端 head 时，由原开发 Worker 把原 PR 标为待审核并读回状态。原请求仅要求草稿或本地交付时止于对应结果。返工更新原 PR 后重新验证。最终报告实际角色、模型、Skill 资产、提醒开关和周期，以及需要用户处理的阻塞。单独报告目标仓库的只读验证结果，再逐一报告四个 Worker 的 GitHub MCP 授权验证结果。未执行的检查标明原因，不推断成功。"),
    };
}

} // namespace

QString SquadTemplate::deploymentPrompt(const QString& team, const QString& repositoryInput, const QString& modelInput,
                                        const QUuid& requestID, const SquadSettings& settings) const
{
    // The name is the caller's and need not be the template's own, so it is held to the same rule
    // again.
    if (!SquadCatalog::teamName(team))
        throw APIError::invalidResponse();
    const QString model = modelInput.trimmed();
    // A blank model is valid and selects the cluster's default in the text below.
    if (!model.isEmpty()) {
        const auto field = std::find_if(fields.begin(), fields.end(), [](const Field& f) { return f.id == QLatin1String("model"); });
        // A named model needs a "model" field in the template. If that field lists options the
        // name must be among them; with an empty list any well-formed name will do.
        if (field == fields.end() || !SquadCatalog::modelName(model) || (!field->options.isEmpty() && !field->options.contains(model)))
            throw APIError::invalidResponse();
    }
    std::optional<QString> repository;
    if (development()) {
        repository = SquadCatalog::repository(repositoryInput, settings);
        if (!repository)
            throw APIError::invalidResponse();
    } else if (!repositoryInput.isEmpty()) {
        // A repository given for a squad that has no use for it is refused, not silently dropped.
        throw APIError::invalidResponse();
    }

    // File names and agent paths are appended directly to this text, with no slash put in between.
    const QString where = folder(settings);
    QStringList lines{
        QStringLiteral("请部署小队 ") + team + QStringLiteral("，持久记录请求 ") + requestID.toString(QUuid::WithoutBraces).toLower()
            + QStringLiteral("。按官网清单 ") + where + QStringLiteral("manifest.json 版本 ") + version + QStringLiteral(" 的以下快照执行。"),
        QString(),
    };
    // One line per member, named after the team: team "alpha" with agent "leader" gives
    // "alpha-leader", the very name that the line on creating the team refers to.
    for (const Agent& agent : agents)
        lines.append(QStringLiteral("- ") + team + u'-' + agent.id + QStringLiteral(" · codex · ") + agent.skill + QStringLiteral(" · ")
                     + where + agent.path);
    lines.append(QString());
    lines.append(QStringLiteral("统一模型：") + (model.isEmpty() ? QStringLiteral("当前集群默认模型") : model)
                 + QStringLiteral("。验证模型可用性，失败时报告，不改默认模型。"));
    lines.append(QStringLiteral("先核对现有资源，只补齐缺项。同名配置不同则保留原配置并报告。验证通过后再以 ") + team
                 + QStringLiteral("-leader 为负责人创建团队。"));
    lines.append(QString());
    // The empty entries of `body` become blank lines once everything is joined.
    for (const char16_t* line : body)
        lines.append(QString::fromUtf16(line));
    // Set only for a development squad, so this choice follows the kind of squad.
    if (repository)
        lines.append(repositoryLines(team, *repository, settings));
    else
        lines.append(QStringLiteral("不得扩大审批权限或启动仓库巡检。"));
    return lines.join(u'\n');
}

} // namespace NBCore
