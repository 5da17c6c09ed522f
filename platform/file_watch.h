#pragma once
// A watch on one file for changes made by any program, which says when a change has settled:
// a program that rewrites a file (`cat b.wav > a.wav`) first empties it, then writes it piece by
// piece, and whoever reads it back in between takes a half-written file for the new one. A
// change settles when the writer has closed the file and a short moment has passed without
// another change, or, for a writer that keeps the file open, after a longer quiet period.
// Renames, deletions and changes of attributes settle after the short moment.
//
// The watch follows the file it found at the path; when that file is gone for good (the last
// name and the last descriptor of it went), it takes up whatever file the path names then.
// User-interface thread only.

#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace plat {

class FileWatch : public QObject {
    Q_OBJECT
public:
    // Starts watching at once; a file that cannot be watched (no such file, no inotify) is
    // simply never reported.
    explicit FileWatch(const QString& path, QObject* parent = nullptr);
    ~FileWatch() override;
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // How long a writer that keeps the file open may pause before its change counts as settled.
    int QuietMs = 2000;
    // How long after a close, rename, deletion or attribute change nothing else may change.
    int SettleMs = 100;

    bool watching() const { return wd_ >= 0; }
    // A change was seen and has not settled yet.
    bool pending() const { return pending_; }
    // A program wrote the file and has not closed it since.
    bool writing() const { return writing_; }

signals:
    // Every change seen, as it comes.
    void changed();
    // The changes seen have ended: the file can be read again.
    void settled();

private:
    void readEvents();
    void addWatch();
    void restart(int ms);

    QString path_;
    int fd_ = -1;
    int wd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* timer_ = nullptr;
    bool pending_ = false;
    bool writing_ = false;
};

} // namespace plat
