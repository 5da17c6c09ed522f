#pragma once
// Outward links of the program: documents and addresses opened by the desktop (xdg-open),
// programs started without waiting, the desktop's volume mixer. The calls say whether something
// started; what to tell the user when nothing did is the caller's choice.

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace plat {

// Starts a program detached; false when it could not be started.
using ProcessStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

class Shell {
public:
    // Without a starter, QProcess::startDetached starts the programs.
    explicit Shell(ProcessStarter starter = {});

    // The "Open" verb: an executable file is started with `parameters` (split at blanks, quotes
    // group), anything else is handed to the desktop. An empty file does nothing.
    bool open(const QString& file, const QString& parameters = {}) const;
    // A web address, handed to the desktop.
    bool openUrl(const QString& url) const;

    // The program that hands documents and addresses to the desktop.
    static QString documentOpener();

    // The desktop's volume mixer: the first of the known mixers that starts. `playbackView` asks
    // for the view of the output volume (the volume command); false opens the full mixer (a
    // right click on the volume button).
    bool startVolumeMixer(bool playbackView) const;

    // The mixers tried, in order, with their arguments.
    static std::vector<std::pair<QString, QStringList>> volumeMixers(bool playbackView);

private:
    ProcessStarter start_;
};

} // namespace plat
