/*
 * Helpers for the shell tests: WriteWave writes a 44-byte PCM wave header followed by
 * little-endian 16-bit samples, Ramp and FileBytes make test data and read files back,
 * TestSourceForm is a document window with a graph that draws nothing, and ProgramFolder builds a
 * scratch program folder with its Languages subfolder and sets up the program's folder names from
 * it.
 */
#include "shell/tests/shell_fixture.h"

#include "shell/start_up.h"

#include <QDir>
#include <QFile>

namespace vxtest {

void WriteWave(const QString& path, const std::vector<std::int16_t>& samples, std::uint32_t rate)
{
    QByteArray b;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](std::uint16_t v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    const std::uint32_t data = std::uint32_t(samples.size() * 2);
    b.append("RIFF");
    // The RIFF size is the file length less 8: the 36 header bytes that follow plus the data, so
    // 16000 samples give 32000 data bytes and a size of 32036.
    u32(36 + data);
    b.append("WAVEfmt ");
    u32(16);
    // PCM format, one channel, rate × 2 bytes a second, 2-byte blocks, 16 bits a sample.
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    b.append("data");
    u32(data);
    for (std::int16_t s : samples)
        u16(std::uint16_t(s));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(b);
}

std::vector<std::int16_t> Ramp(int count)
{
    std::vector<std::int16_t> v(static_cast<std::size_t>(count));
    // A sawtooth from -10000 to 9999 in steps of 37: i = 1 gives -9963, and i = 541 wraps to 17 -
    // 10000 = -9983.
    for (int i = 0; i < count; ++i)
        v[std::size_t(i)] = std::int16_t((i * 37) % 20000 - 10000);
    return v;
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TestSourceForm::TestSourceForm(vx::tSpeechBlock* document) : vx::tBookmChildForm(nullptr, document)
{
    setWindowTitle(QStringLiteral("test.wav"));
    Graph = new TestGraph(ClientArea(), this);
    LayoutClient();
    Graph->show();
}

void TestSourceForm::AddBookmark(const std::string& name)
{
    struct Record : vx::TBookmarkRecord {};
    Bookmarks->Add(name, std::make_unique<Record>());
}

ProgramFolder::ProgramFolder(bool withLanguages)
{
    // mkpath creates both prog/ and Languages/, so the folder is there even without language
    // files.
    QDir().mkpath(path() + QStringLiteral("Languages"));
    if (withLanguages) {
        const QString source = qEnvironmentVariable("VX_SOURCE_DIR") + QStringLiteral("/resources/Languages/");
        for (const char* name : {"VX_English.lng", "VX_Russian.lng"})
            QFile::copy(source + QLatin1String(name), path() + QStringLiteral("Languages/") + QLatin1String(name));
    }
    // The folder names must be set from the executable path before CreateDataFolders reads them
    // back.
    vx::InitFolderNames(exe());
    vx::CreateDataFolders(vx::CurrentFolderNames());
}

} // namespace vxtest
