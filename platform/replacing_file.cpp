#include "platform/replacing_file.h"

#include <random>

namespace plat {

namespace fs = std::filesystem;

namespace {

// A name beside `target` that nothing uses yet.
fs::path freshSibling(const fs::path& target)
{
    std::random_device rd;
    for (;;) {
        fs::path p = target;
        p += ".part" + std::to_string(rd() % 1000000u);
        std::error_code ec;
        if (!fs::exists(p, ec) && !ec)
            return p;
    }
}

} // namespace

ReplacingFile::ReplacingFile(const std::string& path)
{
    std::error_code ec;
    target_ = fs::weakly_canonical(fs::path(path), ec); // a link is replaced where it points
    if (ec)
        target_ = fs::path(path);
    const bool existed = fs::exists(target_, ec);
    if (existed)
        guard_ = File::open(target_.string(), AccessReadWrite, ShareNone, Disposition::OpenExisting);
    part_ = freshSibling(target_);
    file_ = File::open(part_.string(), AccessReadWrite, ShareNone, Disposition::OpenAlways);
    if (existed)
        fs::permissions(part_, fs::status(target_, ec).permissions(), ec); // best effort
}

ReplacingFile::~ReplacingFile()
{
    if (!committed_) {
        file_.close();
        std::error_code ec;
        fs::remove(part_, ec);
    }
}

void ReplacingFile::commit()
{
    file_.close();
    std::error_code ec;
    fs::rename(part_, target_, ec);
    if (ec)
        throwSystemError(ec.value(), target_.string());
    committed_ = true;
}

} // namespace plat
