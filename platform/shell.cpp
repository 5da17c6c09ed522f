#include "platform/shell.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace plat {

namespace {

int openersRunning_ = 0;

// Our own descriptors are opened close-on-exec; some that libraries open are not (the disk audio
// driver's file, for one), and a program started now would keep them as long as it runs. So
// everything beyond the standard three is closed on exec before a start.
void closeOnExecBeyondStandard()
{
#ifdef CLOSE_RANGE_CLOEXEC
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    // A kernel without the flag (before 5.11): one by one.
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return; // without /proc the descriptors cannot be found: the start goes ahead all the same
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != 0 || fd < 3 || fd == own)
            continue;
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) != 0)
            continue; // closed meanwhile, or closed on exec already
        if (::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC) != 0)
            continue; // closed meanwhile by its owner: nothing left to keep from the program
    }
    ::closedir(dir);
}

// The opener runs as our child until it ends, with its messages on our own output. It is never
// parented: ending the program must not kill it (it may be running the browser it opened).
bool startWatched(const QString& program, const QStringList& arguments, OpenFailed failed)
{
    closeOnExecBeyondStandard();
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    ++openersRunning_;
    QObject::connect(process, &QObject::destroyed, [] { --openersRunning_; });
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed = std::move(failed)](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if ((status != QProcess::NormalExit || code != 0) && failed)
                             failed();
                     });
    process->start(program, arguments);
    if (!process->waitForStarted(-1)) {
        delete process;
        return false;
    }
    return true;
}

} // namespace

int Shell::openersRunning() { return openersRunning_; }

Shell::Shell(ProcessStarter starter) : start_(std::move(starter)), watch_(!start_)
{
    if (!start_)
        start_ = [](const QString& program, const QStringList& arguments) {
            closeOnExecBeyondStandard();
            return QProcess::startDetached(program, arguments);
        };
}

bool Shell::openDocument(const QString& document, OpenFailed failed) const
{
    if (watch_)
        return startWatched(documentOpener(), {document}, std::move(failed));
    return start_(documentOpener(), {document});
}

bool Shell::open(const QString& file, const QString& parameters, OpenFailed failed) const
{
    if (file.isEmpty())
        return false;
    const QFileInfo info(file);
    if (info.isFile() && info.isExecutable())
        return start_(file, QProcess::splitCommand(parameters));
    return openDocument(file, std::move(failed));
}

bool Shell::openUrl(const QString& url, OpenFailed failed) const
{
    if (url.isEmpty())
        return false;
    return openDocument(url, std::move(failed));
}

QString Shell::documentOpener() { return QStringLiteral("xdg-open"); }

std::vector<std::pair<QString, QStringList>> Shell::volumeMixers(bool playbackView)
{
    // pavucontrol's tab 3 is the output devices with their volume; without it the mixer opens
    // on its full view.
    QStringList pavu;
    if (playbackView)
        pavu << QStringLiteral("--tab=3");
    return {
        {QStringLiteral("pavucontrol"), pavu},
        {QStringLiteral("pavucontrol-qt"), pavu},
        {QStringLiteral("mate-volume-control"), {}},
        {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
        {QStringLiteral("xfce4-mixer"), {}},
    };
}

bool Shell::startVolumeMixer(bool playbackView) const
{
    for (const auto& [program, arguments] : volumeMixers(playbackView))
        if (start_(program, arguments))
            return true;
    return false;
}

} // namespace plat
