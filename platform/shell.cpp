#include "platform/shell.h"

#include <QFileInfo>
#include <QProcess>

namespace plat {

Shell::Shell(ProcessStarter starter) : start_(std::move(starter))
{
    if (!start_)
        start_ = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
}

bool Shell::open(const QString& file, const QString& parameters) const
{
    if (file.isEmpty())
        return false;
    const QFileInfo info(file);
    if (info.isFile() && info.isExecutable())
        return start_(file, QProcess::splitCommand(parameters));
    return start_(documentOpener(), {file});
}

bool Shell::openUrl(const QString& url) const
{
    if (url.isEmpty())
        return false;
    return start_(documentOpener(), {url});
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
