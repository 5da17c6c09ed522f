#pragma once
// A new file written beside a target and put in its place only when complete, so a cancelled or
// failed write leaves the old file as it was and no half-written file behind.

#include "platform/open_file_registry.h"

#include <filesystem>
#include <string>

namespace plat {

class ReplacingFile {
public:
    // Holds an existing target unshared until it is replaced, so a file that the program holds
    // open (a document's own) is refused here; creates the new file beside it with the target's
    // permissions. Raises SystemError.
    explicit ReplacingFile(const std::string& path);
    // Removes the new file unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    File& file() { return file_; }
    // Closes the new file and puts it in the target's place. Raises SystemError.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path part_;
    File guard_;
    File file_;
    bool committed_ = false;
};

} // namespace plat
