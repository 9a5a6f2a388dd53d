// The worst outside files the settings readers still take in, and just past
// what they refuse: each must be read or refused within a fraction of a
// second. Run by hand; not registered with CTest.
#include "BinaryPlistBuilder.h"
#include "settings/TTFileService.h"
#include "settings/TeamTalkConfigFileReader.h"

#include <QUrl>
#include <benchmark/benchmark.h>

namespace {

QByteArray attributes(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += " a" + QByteArray::number(i) + "=\"\"";
    return text;
}

// Server-file bytes up to the size limit: elements each carrying as many
// attributes as allowed (or one more), or nothing but nesting.
QByteArray ttDocument(int attributesPerElement, bool nested)
{
    QByteArray body;
    const QByteArray element = "<x" + attributes(attributesPerElement) + "/>";
    const qint64 room = TTFileService::maximumFileSize - 200;
    if (nested) {
        const qint64 depth = room / 7;
        body = QByteArray("<x>").repeated(depth) + QByteArray("</x>").repeated(depth);
    } else {
        body = element.repeated(room / element.size());
    }
    return "<teamtalk version=\"5.0\"><host><name>S</name><address>h</address><extra>" + body
        + "</extra></host></teamtalk>";
}

void readServerFile(benchmark::State &state, const QByteArray &document)
{
    const TTFileService service;
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/bench.tt"));
    for (auto _ : state)
        benchmark::DoNotOptimize(service.parse(document, url));
    state.SetBytesProcessed(state.iterations() * document.size());
}

void BM_ServerFileManyAttributes(benchmark::State &state)
{
    readServerFile(state, ttDocument(TTFileService::maximumAttributesPerElement, false));
}
void BM_ServerFileTooManyAttributes(benchmark::State &state)
{
    readServerFile(state, ttDocument(TTFileService::maximumAttributesPerElement + 1, false));
}
void BM_ServerFileDeepNesting(benchmark::State &state)
{
    readServerFile(state, ttDocument(0, true));
}

// 2^levels objects once expanded: 15 levels stay under the expansion limit,
// 40 do not.
void BM_PlistSharedObjects(benchmark::State &state)
{
    const QByteArray plist = BinaryPlistBuilder::serverBesideSharedArrays(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TeamTalkConfigFileReader::readPlist(plist));
}

void BM_PlistNested(benchmark::State &state)
{
    BinaryPlistBuilder b;
    const int depth = int(state.range(0));
    for (int i = 0; i < depth; ++i)
        b.array({i + 1});
    b.array({});
    const QByteArray plist = b.build(b.dictionary({{b.ascii("deep"), 0}}));
    for (auto _ : state)
        benchmark::DoNotOptimize(TeamTalkConfigFileReader::readPlist(plist));
}

// An XML property list up to the size limit, one flat dictionary of servers.
void BM_PlistLargestXml(benchmark::State &state)
{
    QByteArray body;
    const qint64 room = TeamTalkConfigFileReader::maximumFileSize - 200;
    for (int i = 0; body.size() < room - 100; ++i)
        body += "<key>serverentries/" + QByteArray::number(i) + "_hostaddr</key><string>h</string>";
    const QByteArray plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
    for (auto _ : state)
        benchmark::DoNotOptimize(TeamTalkConfigFileReader::readPlist(plist));
}

// An INI file up to the size limit, every line a server.
void BM_IniLargest(benchmark::State &state)
{
    QByteArray ini = "[serverentries]\n";
    for (int i = 0; ini.size() < TeamTalkConfigFileReader::maximumFileSize - 40; ++i)
        ini += QByteArray::number(i) + "_hostaddr=\"h,\\x41\"\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(TeamTalkConfigFileReader::readINI(ini));
}

} // namespace

BENCHMARK(BM_ServerFileManyAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerFileTooManyAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerFileDeepNesting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlistSharedObjects)->Arg(15)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlistNested)->Arg(62)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlistLargestXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniLargest)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
