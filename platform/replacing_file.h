#pragma once
// Writing files so that a failure, a cancel, a kill or a power loss leaves either the old or the
// new contents and never a mixture:
// - ReplacingFile writes a new file beside the target and puts it in the target's place only
//   when it is complete and on disk;
// - SaveJournal keeps the old contents of the parts of a file about to be overwritten in place
//   (a rollback journal), so the old file can be restored after anything that stops the write.

#include "platform/open_file_registry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace plat {

// Flushes a folder's entries (a rename or a new file in it) to disk; 0 or the errno.
int syncFolder(const std::filesystem::path& folder);
// The folder may get new entries (a file beside the target, a rename).
bool folderWritable(const std::filesystem::path& folder);
// A name beside `target` that nothing uses yet.
std::filesystem::path freshSibling(const std::filesystem::path& target);

class SaveJournal {
public:
    // Where the journal of `target` lives: beside it (a hidden file) when its folder can be
    // written, else in the user's cache folder under a name made from the target's path.
    static std::filesystem::path pathFor(const std::string& target);

    // Starts the journal of the open file `target`; the target's size now is the size a rollback
    // restores. Raises SystemError naming the target.
    explicit SaveJournal(File& target);
    // A journal neither finished nor rolled back stays on disk once sealed (the next open rolls
    // it back); an unsealed one is removed.
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    // Keeps the target's present bytes of [offset, offset + count) (the part inside the file).
    // Raises SystemError.
    void keep(std::int64_t offset, std::int64_t count);
    // Writes the end mark and puts the journal on disk: from here on the old file can always be
    // restored. Raises SystemError.
    void seal();
    // Writes the kept bytes back and restores the size, on disk; the journal goes when that
    // worked. 0 or the errno.
    int rollback();
    // The target's new contents are on disk: the journal goes.
    void finish();
    const std::filesystem::path& path() const { return path_; }

    enum class Recovery { None, RolledBack, Discarded, Failed };
    // At opening: a complete journal of `target` is rolled back (the file gets its contents from
    // before the interrupted save), an incomplete one (the save never touched the file) removed.
    static Recovery recover(const std::string& target);

private:
    void append(const void* bytes, std::int64_t count);

    File& target_;
    std::filesystem::path path_;
    File journal_;
    std::int64_t oldSize_ = 0;
    std::int64_t written_ = 0;
    std::uint64_t records_ = 0;
    std::uint64_t checksum_ = 0;
    bool sealed_ = false;
    bool done_ = false;
};

class ReplacingFile {
public:
    // Holds an existing target unshared until it is replaced, so a file that the program holds
    // open (a document's own) is refused here; creates the new file beside it with the target's
    // permissions. When the folder cannot be written but the target can, the target itself is
    // written, under a journal. Raises SystemError naming the target.
    explicit ReplacingFile(const std::string& path);
    // Removes the new file (or rolls the target back) unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    File& file() { return inPlace_ ? guard_ : file_; }
    const std::filesystem::path& target() const { return target_; }
    // Puts the new file on disk and in the target's place. Raises SystemError naming the target.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path part_;
    File guard_;
    File file_;
    std::unique_ptr<SaveJournal> journal_;
    bool inPlace_ = false;
    bool committed_ = false;
};

} // namespace plat
