// The file library over large stores: a personal store of 20,000 files (40 listing pages) and a team
// folder of 5,000 entries. A search keystroke re-sorts and re-diffs the rows; the tree flattens 50 open
// folders; the output page groups 10,000 outputs of 2,000 tasks.
#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Library/FileListings.h"
#include "Nembra/Workspace/FileLocation.h"
#include "Nembra/Library/FileRowModel.h"
#include "bench/Support/SyntheticFiles.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Nembra;

QList<FileRowEntry> drawn(const QList<FileRowItem>& items, const FileLocation& location, RowDrawer& drawer)
{
    const RowShape shape{true, false, false, location.searching(), location.layout == u"树形", location.expanded,
                         location.selected};
    QList<FileRowEntry> entries;
    entries.reserve(items.size());
    for (const FileRowItem& item : items)
        entries.append(drawer.entry(item, shape));
    return entries;
}

// One keystroke in the search field: the rows of the new text, drawn, and the list model's diff.
void SearchKeystroke(benchmark::State& state)
{
    const QList<WorkFile> files = NBBench::personalStore(20000);
    NameOrder order;
    RowDrawer drawer;
    FileRowModel model;
    FileLocation location;
    location.search = QStringLiteral("文件1");
    model.update(drawn(location.rows(files, order), location, drawer));
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        location.search = longer ? QStringLiteral("文件12") : QStringLiteral("文件1");
        model.update(drawn(location.rows(files, order), location, drawer));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The tree with 50 folders open.
void TreeOfFiftyFolders(benchmark::State& state)
{
    const QList<WorkFile> files = NBBench::personalStore(20000);
    NameOrder order;
    RowDrawer drawer;
    FileRowModel model;
    FileLocation location;
    location.layout = QStringLiteral("树形");
    for (int project = 0; project < 2; ++project) {
        location.expanded.insert(QStringLiteral("项目%1/").arg(project));
        for (int stage = 0; stage < 4; ++stage) {
            location.expanded.insert(QStringLiteral("项目%1/阶段%2/").arg(project).arg(stage));
            for (int batch = 0; batch < 5; ++batch)
                location.expanded.insert(QStringLiteral("项目%1/阶段%2/批次%3/").arg(project).arg(stage).arg(batch));
        }
    }
    for (auto _ : state) {
        location.byName = !location.byName;
        model.update(drawn(location.rows(files, order), location, drawer));
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["open"] = double(location.expanded.size());
    state.counters["rows"] = double(model.rowCount());
}
BENCHMARK(TreeOfFiftyFolders)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The project groups of 10,000 outputs of 2,000 tasks.
void OutputBuckets(benchmark::State& state)
{
    const QList<WorkFile> files = NBBench::taskOutputs(2000, 5, 40);
    NameOrder order;
    FileLocation location;
    for (auto _ : state) {
        location.byName = !location.byName;
        benchmark::DoNotOptimize(location.buckets(files, order));
    }
}
BENCHMARK(OutputBuckets)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Reading a team folder of 5,000 entries and 40 personal pages of 500 files.
void ListingReaders(benchmark::State& state)
{
    const QByteArray folder = NBBench::teamFolder(5000, QStringLiteral("docs/"));
    NBCore::JSONArray entries;
    for (int i = 0; i < 500; ++i)
        entries.append(NBCore::JSONObject{{QStringLiteral("path"), QStringLiteral("files/a/b/%1.txt").arg(i)},
                                          {QStringLiteral("size"), double(i)}});
    const NBCore::JSONObject page{{QStringLiteral("entries"), entries}, {QStringLiteral("nextKey"), QStringLiteral("n")}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Dashboard::folderRows(folder, QStringLiteral("beta"), QStringLiteral("docs/"), QString()));
        QList<WorkFile> files;
        for (int p = 0; p < 40; ++p)
            FileListings::personalPage(page, QStringLiteral("Alice"), files);
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(ListingReaders)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
