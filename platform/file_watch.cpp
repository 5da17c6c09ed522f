#include "platform/file_watch.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace plat {

namespace {

// What is watched on the file: its data written or cut, its close after writing, its names and
// attributes (a rename over it or a deletion drops its link count), and its end.
constexpr std::uint32_t kWatchedEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

} // namespace

FileWatch::FileWatch(const QString& path, QObject* parent) : QObject(parent), path_(path)
{
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (!pending_)
            return;
        pending_ = false;
        emit settled();
    });
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return; // no watch: changes are found when the file is next used
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    addWatch();
}

FileWatch::~FileWatch()
{
    delete notifier_; // before its descriptor goes
    notifier_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
}

void FileWatch::addWatch() { wd_ = ::inotify_add_watch(fd_, QFile::encodeName(path_).constData(), kWatchedEvents); }

void FileWatch::restart(int ms) { timer_->start(ms); }

void FileWatch::readEvents()
{
    alignas(inotify_event) std::array<char, 4096> buffer;
    bool change = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // EAGAIN: all read; any other error leaves the rest for the next call
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            at += ssize_t(sizeof event) + ssize_t(event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                change = true; // events were lost: look at the file again
                continue;
            }
            if (event.wd != wd_ || wd_ < 0)
                continue;
            change = true;
            if ((event.mask & IN_MODIFY) != 0)
                writing_ = true;
            if ((event.mask & IN_CLOSE_WRITE) != 0)
                writing_ = false;
            if ((event.mask & IN_IGNORED) != 0) {
                // The file is gone for good: from now on the path's file, if there is one.
                writing_ = false;
                addWatch();
            }
        }
    }
    if (!change)
        return;
    pending_ = true;
    restart(writing_ ? QuietMs : SettleMs);
    emit changed();
}

} // namespace plat
