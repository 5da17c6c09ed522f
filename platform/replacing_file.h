#pragma once
// Writing files so that a failure, a cancel, a kill or a power loss leaves either the old or the
// new contents and never a mixture:
// - ReplacingFile writes a new file beside the target and puts it in the target's place only
//   when it is complete and on disk;
// - SaveJournal keeps the old contents of the parts of a file about to be overwritten in place
//   (a rollback journal), so the old file can be restored after anything that stops the write.
//
// Side files (journals, part files) are created exclusively, never through a link, with the
// target's permissions from the first byte; a side file found on disk is used or removed only
// when it is a regular file of this user that carries our mark.

#include "platform/open_file_registry.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Flushes a folder's entries (a rename or a new file in it) to disk; 0 or the errno.
int syncFolder(const std::filesystem::path& folder);
// The folder may get new entries (a file beside the target, a rename).
bool folderWritable(const std::filesystem::path& folder);
// A name beside `target` that nothing uses yet, a dangling link included.
std::filesystem::path freshSibling(const std::filesystem::path& target);

// The running sum that journals keep of their contents and of the bytes a save writes.
std::uint64_t sideFileSum(const void* bytes, std::int64_t count);

// A journal checks a file's bytes in units of this size, aligned on the file's offsets.
inline constexpr std::int64_t kJournalUnit = 4096;

// The first bytes of a part file of a document's save until, just before the rename, its own
// first bytes go in: a killed save's part file is known by them, or by a mark among its
// attributes (and by its name).
inline constexpr char kPartMark[8] = {'V', 'X', 'P', 'A', 'R', 'T', '0', '1'};
inline constexpr mode_t kNewFileMode = mode_t(-1); // what a new file gets: 0666 less the umask
// Creates the part file of `target` (no link followed) with exactly `mode`, held unshared,
// marked, kPartMark its first bytes. Where the file system allows it has no name yet (`created`
// empty), so that a kill leaves nothing; else it is `target`.partNNNNNN, named in `created`.
// Raises SystemError naming the target.
File createPartFile(const std::filesystem::path& target, mode_t mode, std::filesystem::path& created);
// What placePart returns when the name holds a file other than the one the save started from
// (another program renamed its own file there, or made one): it is left at the name.
inline constexpr int kOtherFileAtName = -1;
// Puts the complete part file in the target's place: named beside it first when it has no name
// yet, then put at the target's name, but only over the file `replaces` (the one the save started
// from, or the one the user agreed to replace; nullptr: over nothing). Where the file system can swap two names in one step the check is
// made at the rename itself; elsewhere just before it. 0, or the errno, or kOtherFileAtName;
// `created` then names what is left to remove.
int placePart(File& part, std::filesystem::path& created, const std::filesystem::path& target,
              const FileKey* replaces);
// Removes the part files that killed saves of `target` left: a name of the pattern, a regular
// file of this user, carrying our mark (a file of the user's named like one stays). The number
// removed.
int removeStrayParts(const std::filesystem::path& target);

// Bytes known before they are written: stretches that follow one another (a header, then the
// samples). A whole rewrite's journal keeps their sums, so that it binds to what it writes.
class NewBytes {
public:
    struct Part {
        const void* bytes;
        std::int64_t count;
    };
    NewBytes(std::initializer_list<Part> parts);
    std::int64_t size() const { return size_; }
    // The sum (sideFileSum) of the bytes [from, to).
    std::uint64_t sum(std::int64_t from, std::int64_t to) const;

private:
    std::vector<Part> parts_;
    std::int64_t size_ = 0;
};

class SaveJournal {
public:
    // A save's journal restores old bytes; a growth's journal only cuts the file back to its
    // saved length (the growth of a document's mapping is no save).
    enum class Kind { Save, Growth };

    // Where the journal of `target` lives: beside it (a hidden file) when its folder can be
    // written, else in the user's private cache folder under a name made from the target's path
    // and its file name; empty when no private folder can be had. An opening also finds, and
    // binds by identity and units, the journals there made for files of its name at other paths
    // (the disk came back at another mount point, the folder was renamed); one that does not bind
    // stays for its own file.
    static std::filesystem::path pathFor(const std::string& target, Kind kind = Kind::Save);

    // Starts the journal of the open file `target` (named `name`; default: the file's path).
    // A rollback gives it back `oldSize` bytes (its length as last saved); `finalSize` is the
    // length the save leaves. Raises SystemError naming the target (EEXIST when anything but a
    // journal of ours that was never sealed or has been put out of use is at the journal's name).
    SaveJournal(File& target, std::int64_t oldSize, std::int64_t finalSize, Kind kind = Kind::Save,
                const std::string& name = {});
    // The journal of a whole rewrite of `target` with `contents`: keeps all the present bytes and
    // the sums of every unit of the new ones. Seal it before the first write.
    SaveJournal(File& target, const NewBytes& contents);
    // A journal neither finished nor rolled back stays on disk once sealed (the next open rolls
    // it back); an unsealed one is removed.
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    // Keeps the target's present bytes of [offset, offset + count) (the part below the old size)
    // and the sums of `newBytes`, what the save will write there (nullptr: the bytes stay as they
    // are until the save cuts them off). Raises SystemError.
    void keep(std::int64_t offset, std::int64_t count, const void* newBytes);
    // Puts the records on disk, then the end mark: from here on the old file can always be
    // restored. Raises SystemError.
    void seal();

    // How a journal whose work is done (its save finished, or undone) was put out of use, so
    // that no opening ever applies it again: removed; left with its end mark wiped (it undoes
    // nothing, and the next opening removes it); still sealed but noted as done in the private
    // folder; or, where even that failed, known as done to this process only (`error` says why).
    enum class Retired { Removed, Unsealed, Noted, Live };
    struct Retirement {
        Retired how = Retired::Removed;
        int error = 0;
        std::filesystem::path journal;
    };

    // Writes the kept bytes back and gives the file the length it had when the journal was
    // sealed, on disk; the journal is then put out of use. 0 or the errno.
    int rollback();
    // The target's new contents are on disk: the journal is put out of use.
    Retirement finish();
    // Sealed and left on disk for a later remove or the next opening.
    void leave();
    const std::filesystem::path& path() const { return path_; }

    enum class Recovery { None, RolledBack, Discarded, Kept };
    // OlderVersion: a sealed journal of the program's previous format, which this one cannot undo.
    enum class Problem { None, Foreign, Damaged, Unreadable, NotOurs, Failed, OlderVersion };
    struct Outcome {
        Recovery result = Recovery::None;
        Problem problem = Problem::None; // why a journal was kept
        std::filesystem::path journal;
        int error = 0; // the errno of an unreadable journal or a failed rollback
        Retirement retired; // a journal rolled back or discarded: how it went
    };
    // At opening, with `target` open for writing (named `name`): a journal whose end mark is
    // missing (the save never touched the file, or the journal was put out of use), or a
    // growth's journal of a file no longer at the name, is removed; a complete one that belongs
    // to the file as it is now is rolled back (the file gets its contents and length from before
    // the interrupted save or growth). Any other journal is kept and the file left as it is.
    // A journal belongs to the file it was written for (same inode and, where the file system
    // keeps one, the same birth time; the device may differ after the disk was mounted again) at
    // a length its save gave it, when every unit it covers holds the old bytes or the new ones,
    // a few units excepted that a write cut short may have left half new (see bindJournal).
    // Where the file system gives files no lasting identity (inode numbers handed out at each
    // mount: FAT, exFAT, user-space file systems) the length and the units alone bind it; a
    // journal made for a file at another path binds only where the file shows that save's work.
    static Outcome recover(File& target, const std::string& name);
    // What recover would do with the journals of `target` (open for reading, named `name`),
    // without writing anything: RolledBack for a journal it would apply.
    static Outcome inspect(File& target, const std::string& name);
    // The journal at `journal`, checked against and applied to the open file `fd` as recover
    // does, without removing the journal.
    static Outcome apply(const std::filesystem::path& journal, int fd);
    // Anything at a journal's name of `target` (nothing is read or written), or a journal in the
    // private folder made for a file of its name at another path that binds to it (read only).
    static bool pending(const std::string& target);
    // Puts a journal file of ours at `journal` (a regular file of this user) out of use and
    // removes it where it can.
    static void remove(const std::filesystem::path& journal);

private:
    void start(std::int64_t finalSize, std::uint64_t flags);
    void append(const void* bytes, std::int64_t count);
    void keepSums(std::int64_t offset, std::int64_t count, const NewBytes* contents, const void* newBytes);

    File& target_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::int64_t oldSize_ = 0;
    std::int64_t startSize_ = 0;
    std::int64_t written_ = 0;
    std::uint64_t records_ = 0;
    std::uint64_t endSum_ = 0;
    bool sealed_ = false;
    bool done_ = false;
};

// Raised when a new file would have replaced a file at its name other than the one agreed to.
class OtherFileAtName : public SystemError {
public:
    explicit OtherFileAtName(const std::string& what) : SystemError(EEXIST, what) {}
};

class ReplacingFile {
public:
    // Holds an existing target unshared until it is replaced, so a file that the program holds
    // open (a document's own, also in another copy of the program) is refused here (EBUSY); creates the new file beside it with the target's
    // permissions. When the folder cannot be written but the target can, the target itself is
    // written, under a journal bound to `contents`: exactly these bytes, and nothing else, must
    // then be written into file(). Raises SystemError naming the target.
    ReplacingFile(const std::string& path, const NewBytes& contents);
    // Removes the new file (or rolls the target back) unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    File& file() { return inPlace_ ? guard_ : file_; }
    const std::filesystem::path& target() const { return target_; }
    // Puts the new file on disk and in the target's place. Raises SystemError naming the target
    // when it is not in place (OtherFileAtName when another program put a file at the name
    // meanwhile: that file stays); once it is, returns 0 or the errno of flushing the folder's
    // entry (a warning: the file is saved, its name may not survive a power loss).
    int commit();
    // After commit: how the journal of a target written in place was put out of use.
    const SaveJournal::Retirement& journalRetired() const { return retired_; }

private:
    std::filesystem::path target_;
    std::filesystem::path part_;
    File guard_;
    File file_;
    std::unique_ptr<SaveJournal> journal_;
    std::optional<FileKey> replaces_;
    SaveJournal::Retirement retired_;
    bool inPlace_ = false;
    bool committed_ = false;
};

} // namespace plat
