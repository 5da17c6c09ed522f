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
// Called when the document opener started but ended saying that it opened nothing (xdg-open ends
// with a status other than 0 when no program takes the document).
using OpenFailed = std::function<void()>;

class Shell {
public:
    // Without a starter, QProcess::startDetached starts the programs, and the document opener is
    // watched until it ends so that `failed` hears of a document it could not open.
    explicit Shell(ProcessStarter starter = {});

    // The "Open" verb: an executable file is started with `parameters` (split at blanks, quotes
    // group), anything else is handed to the desktop. An empty file does nothing.
    bool open(const QString& file, const QString& parameters = {}, OpenFailed failed = {}) const;
    // A web address, handed to the desktop.
    bool openUrl(const QString& url, OpenFailed failed = {}) const;
    // Document openers started and not yet ended.
    static int openersRunning();

    // The program that hands documents and addresses to the desktop.
    static QString documentOpener();

    // The desktop's volume mixer: the first of the known mixers that starts. `playbackView` asks
    // for the view of the output volume (the volume command); false opens the full mixer (a
    // right click on the volume button).
    bool startVolumeMixer(bool playbackView) const;

    // The mixers tried, in order, with their arguments.
    static std::vector<std::pair<QString, QStringList>> volumeMixers(bool playbackView);

private:
    bool openDocument(const QString& document, OpenFailed failed) const;

    ProcessStarter start_;
    bool watch_ = false;
};

} // namespace plat
