/*
 * Makes sample files of many kinds from text constants, QPainter drawings and documents in the Qt
 * resources. They are handed out in two ways: sampleFile picks one by a name's suffix and
 * remembers it, while installDemoPreviews registers fixed paths under one owner's files. Drawn
 * files there wait for their first request; the others are ready at installation. Both ways may be
 * used from several threads, so each guards what it caches.
 */
#include "FixtureDeployment/DemoPreviews.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace NBFixture {

namespace {

// Draws eight bars whose heights and colours follow from the seed alone, so the same seed gives
// the same chart. The seed must not be negative, or the colour index could be too.
void drawChart(QPainter& painter, const QRect& area, int seed)
{
    const QColor colours[] = {QColor(0x3B82F6), QColor(0x10B981), QColor(0xF59E0B), QColor(0xEF4444)};
    const int bars = 8;
    // Bar and gap are equally wide, rounded down: an area of 500 gives 31, so the last bar ends
    // 465 in and 35 stay empty at the right.
    const int width = area.width() / (bars * 2);
    for (int i = 0; i < bars; ++i) {
        // Heights run from 20 to 99 percent of the area. Seed 3 and bar 0 give 20 + 111 % 80 = 51
        // percent, or 153 of 300.
        const int height = area.height() * (20 + (seed * 37 + i * 53) % 80) / 100;
        painter.fillRect(area.left() + i * width * 2, area.bottom() - height, width, height, colours[(seed + i) % 4]);
    }
}

// The title shows whether a viewer ran the script: it stays "落地页" without it and becomes "脚本运行了"
// with it. The form and the link point outside the page.
const QByteArray landingPage = R"(<!doctype html><html><head><title>落地页</title><style>body{font-family:sans-serif;margin:32px;color:#1e293b}h1{color:#2563eb}.card{border:1px solid #cbd5e1;border-radius:8px;padding:12px;margin:8px 0}</style>
<script>document.title = "脚本运行了";</script></head><body><h1>Nembra 团队协作</h1><p>人与智能体在同一个房间里协作。</p>
<div class="card">文件预览：PDF、图片、Markdown、网页与办公文档。</div><div class="card">任务看板与依赖图。</div>
<form action="https://example.com/submit"><input name="q" value="示例"><button>提交</button></form><a href="https://example.com">外部链接</a></body></html>)";

const QByteArray deliveryNotes = R"(# 交付说明

本次交付包含改版后的页面、数据汇总和验收记录。

## 完成情况

| 模块 | 状态 | 负责人 | 完成日期 |
| --- | --- | --- | --- |
| 首页改版 | 已完成 | 产品负责人 | 12 月 18 日 |
| 注册流程 | 已完成 | 代码助手 | 12 月 20 日 |
| 数据看板 | 验收中 | 增长负责人 | 12 月 23 日 |

## 关键指标

| 指标 | 改版前 | 改版后 | 变化 |
| :-- | --: | --: | --: |
| 注册转化率 | 34% | 38% | +4 |
| 次日留存 | 52% | 57% | +5 |

## 后续事项
- 补充移动端截图
- 在周会上同步结论
)";

// The last column is plain text, not computed: 486 of 12840 visits is 3.8%. A changed count needs
// its rate changed by hand.
const QByteArray tableData = "日期,渠道,访问,注册,转化率\n2024-12-16,搜索,12840,486,3.8%\n2024-12-16,社交,9310,271,2.9%\n"
                             "2024-12-17,搜索,13102,502,3.8%\n2024-12-17,社交,8875,262,3.0%\n2024-12-18,邮件,4120,198,4.8%\n";

// The two literals join into one YAML text in which indentation is the structure: the four spaces
// opening the second put "post" under "/signup".
const QByteArray interfaceSpec = "openapi: 3.0.0\ninfo:\n  title: 移动端接口\n  version: 1.2.0\npaths:\n  /signup:\n"
                                 "    post:\n      summary: 注册新用户\n  /onboarding/steps:\n    get:\n      summary: 引导步骤\n";

QByteArray sampleJPEG(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Dividing by the width and height spreads the same gradient over any size. At 1200x800 the
    // hue runs from 190 to 249, and the value falls from 235 to 156.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor::fromHsv((190 + x * 60 / width) % 360, 90 + y * 100 / height, 235 - y * 80 / height));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xFFF4D6));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(width * 0.78, height * 0.24), height * 0.1, height * 0.1);
    painter.setBrush(QColor(0x2F5D50));
    painter.drawPolygon(QPolygonF{QPointF(0, height), QPointF(width * 0.35, height * 0.45), QPointF(width * 0.7, height)});
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return buffer.data();
}

} // namespace

// Writes into memory through a QPdfWriter; page size and resolution are set before the painter
// opens the first page.
QByteArray samplePDF(int pages)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one painter unit is one point, so the rectangles below are in points on
    // an A4 page about 595 wide.
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("年度总结"));
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        // The painter already starts on a first page; calling newPage for it too would leave a
        // blank page in front.
        if (page > 1)
            writer.newPage();
        QFont heading(QStringLiteral("Noto Sans CJK SC"), 22, QFont::Bold);
        painter.setFont(heading);
        painter.drawText(QRect(48, 48, 500, 40), QStringLiteral("年度总结 · 第 %1 章").arg(page));
        painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 11));
        // The quarter cycles through 1 to 4 with the page: page 1 names 2, page 3 names 4 and page
        // 4 names 1.
        painter.drawText(QRect(48, 100, 500, 200), Qt::TextWordWrap,
                         QStringLiteral("本章回顾第 %1 季度的产品进展：文件预览、幻灯片阅读与团队协作。"
                                        "各项指标稳步增长，详见下方图表。").arg(page % 4 + 1));
        // The page number as seed gives neighbouring pages different charts.
        drawChart(painter, QRect(48, 320, 500, 300), page);
    }
    // Ending the painter finishes the PDF, including the trailer a reader needs, so the buffer
    // must not be read before this.
    painter.end();
    return buffer.data();
}

QByteArray samplePNG(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xF4F6FA));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, 0, width, height / 8), QColor(0x1E293B));
    painter.setBrush(QColor(0x3B82F6));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(width * 0.08, height * 0.25, width * 0.4, height * 0.5), 24, 24);
    painter.setBrush(QColor(0x10B981));
    // Both radii come from the width, which keeps this a circle at any proportions. At 1200x800 it
    // ends at y = 568, above the chart strip that starts at 640.
    painter.drawEllipse(QPointF(width * 0.72, height * 0.5), width * 0.14, width * 0.14);
    drawChart(painter, QRect(width / 10, height * 8 / 10, width * 8 / 10, height / 8), 3);
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// A name that is not among the resources gives an empty array, not an error, so callers then hand
// out an empty file.
QByteArray sampleDocument(const QString& name)
{
    QFile file(QStringLiteral(":/demo/Documents/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

SampleFile sampleFile(QStringView name)
{
    // "Plan.PDF" gives "pdf". Without a dot lastIndexOf returns -1, so the whole name counts as
    // the suffix.
    const QString suffix = name.mid(name.lastIndexOf(u'.') + 1).toString().toLower();
    static std::mutex mutex;
    static QHash<QString, SampleFile> made;
    // Held while the file is made too, so threads asking for the same suffix at once make it only
    // once; requests for other suffixes wait meanwhile.
    std::lock_guard lock(mutex);
    if (const auto known = made.constFind(suffix); known != made.cend())
        return *known;
    // The entries are functions so that only the requested kind is drawn or read, not the whole
    // table.
    const QHash<QString, std::function<SampleFile()>> kinds{
        {"md", [] { return SampleFile{deliveryNotes, "text/markdown; charset=utf-8"}; }},
        {"csv", [] { return SampleFile{tableData, "text/csv; charset=utf-8"}; }},
        {"png", [] { return SampleFile{samplePNG(1200, 800), "image/png"}; }},
        {"jpg", [] { return SampleFile{sampleJPEG(1200, 800), "image/jpeg"}; }},
        {"jpeg", [] { return SampleFile{sampleJPEG(1200, 800), "image/jpeg"}; }},
        {"pdf", [] { return SampleFile{samplePDF(6), "application/pdf"}; }},
        {"docx", [] { return SampleFile{sampleDocument(QStringLiteral("requirements.docx")),
                                        "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}; }},
        {"xlsx", [] { return SampleFile{sampleDocument(QStringLiteral("funnel.xlsx")),
                                        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}; }},
        {"pptx", [] { return SampleFile{sampleDocument(QStringLiteral("roadmap.pptx")),
                                        "application/vnd.openxmlformats-officedocument.presentationml.presentation"}; }},
        {"html", [] { return SampleFile{landingPage, "text/html; charset=utf-8"}; }},
        {"json", [] { return SampleFile{R"({"week":52,"signups":1284,"channels":["搜索","社交","邮件"]})", "application/json"}; }},
        {"jsonl", [] { return SampleFile{"{\"event\":\"signup\",\"channel\":\"搜索\"}\n{\"event\":\"activate\",\"channel\":\"社交\"}\n",
                                         "application/x-ndjson"}; }},
        {"yaml", [] { return SampleFile{interfaceSpec, "application/yaml"}; }},
    };
    const auto kind = kinds.constFind(suffix);
    const SampleFile file = kind != kinds.cend() ? (*kind)()
                                                 : SampleFile{"演示文件：一份纯文本示例。\n", "text/plain; charset=utf-8"};
    // The plain text for an unknown suffix is remembered in the same way.
    made.insert(suffix, file);
    return file;
}

void installDemoPreviews(FixtureServer& server, const QByteArray& owner)
{
    const QByteArray files = "/api/v1/humans/" + owner + "/files/";
    // Capturing by reference is fine here, since this lambda is called only before the function
    // returns and builds its reply at once.
    const auto serve = [&](const char* path, QByteArray body, const char* type) {
        server.reply("GET", files + path, Reply::text(200, std::move(body), type));
    };
    // Drawn on the first request, once: the demo starts at once, and the fonts exist by then.
    const auto drawn = [&](const char* path, std::function<QByteArray()> draw, const char* type) {
        // A once_flag can be neither copied nor moved, so it sits behind a shared pointer; copies
        // of the handler then share one flag and one result.
        auto cache = std::make_shared<std::pair<std::once_flag, QByteArray>>();
        // Runs long after installation, so it captures by value. The type is copied as a bare
        // pointer and has to point to text that lasts, as the literals below do.
        server.route("GET", files + path, [cache, draw, type](const RecordedRequest&) {
            // Simultaneous first requests wait here for the one that draws, then all read the
            // finished bytes.
            std::call_once(cache->first, [&] { cache->second = draw(); });
            return Reply::text(200, cache->second, type);
        });
    };
    drawn("报告/2024/年度总结.pdf", [] { return samplePDF(50); }, "application/pdf");
    drawn("设计/首页.png", [] { return samplePNG(1600, 1000); }, "image/png");
    drawn("设计/草图/草图-1.png", [] { return samplePNG(4000, 3000); }, "image/png");
    // Office files go out as plain bytes here, while sampleFile names their exact types, so a
    // client has to tell the kind by the file name.
    serve("报告/2023/年度总结.docx", sampleDocument(QStringLiteral("requirements.docx")), "application/octet-stream");
    serve("设计/图标.svg",
          R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><rect x="6" y="6" width="52" height="52" rx="12" fill="#3B82F6"/><circle cx="32" cy="32" r="12" fill="#fff"/></svg>)",
          "image/svg+xml");
    serve("设计/落地页.html", landingPage, "text/html");
    // The last line has a hyphen in mid-sentence, which does not start a list item in Markdown.
    serve("笔记.md", "# 周会笔记\n\n## 本周进展\n- 文件预览上线\n- 幻灯片逐页阅读\n\n## 下周计划\n- 完善下载与保存副本\n普通段落里的 -连字符 不是列表。\n",
          "text/markdown");
    serve("数据/指标.json", R"({"week":52,"metrics":{"active":1284,"retention":0.62},"teams":["产品研发","市场增长"]})",
          "application/json");
    serve("脚本/导出.py", "import csv\n\n\ndef export(rows, path):\n    with open(path, 'w') as out:\n        csv.writer(out).writerows(rows)\n",
          "text/x-python");
    serve("演示/路线图.pptx", sampleDocument(QStringLiteral("roadmap.pptx")), "application/octet-stream");
    serve("数据/注册漏斗.xlsx", sampleDocument(QStringLiteral("funnel.xlsx")), "application/octet-stream");
}

} // namespace NBFixture
