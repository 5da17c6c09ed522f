// The journal reader under libFuzzer. Each input is a journal, lying beside a small recording
// left in one of the states a crash can leave it in. Whatever the journal holds, the recording
// ends either exactly as it was (the journal refused) or exactly as the journal's own records
// and old size say, every byte of a longer length coming from the journal (all or nothing,
// never a sparse growth); and the reader never crashes.
//
// Input: a mode byte (even: the bytes are the journal; odd: the bytes are a journal's body and
// record count, and the recording's device and inode, the end mark and the sum are put on, so
// that the checks past the sum are reached), a state byte, then the bytes. VX_WRITE_SEEDS=<folder> writes the seed
// corpus: real journals of the program's saves and growths of the recording.

#include "platform/replacing_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const Bytes& b)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::uint64_t getU64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

void putU64(Bytes& b, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

struct Fixture {
    fs::path dir, target, journal;
    Bytes oldBytes; // as last saved
    Bytes states[4]; // what a crash may have left at the recording's name
};

Fixture makeFixture()
{
    Fixture f;
    // A memory file system where there is one: every rollback ends with an fsync.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "vx_journal_fuzz_XXXXXX").string();
    f.dir = ::mkdtemp(tmpl.data());
    f.target = f.dir / "rec.wav";
    f.journal = plat::SaveJournal::pathFor(f.target.string());
    f.oldBytes.resize(3 * 4096 + 900);
    for (std::size_t i = 0; i < f.oldBytes.size(); ++i)
        f.oldBytes[i] = std::uint8_t(i * 7 + (i >> 8));
    Bytes written = f.oldBytes; // a same-length save, all written
    for (std::size_t i = 4; i < 8; ++i)
        written[i] = 0xEE;
    for (std::size_t i = 8192; i < 8292; ++i)
        written[i] = std::uint8_t(~written[i]);
    Bytes cut = written; // a shortening save, cut
    cut.resize(8292);
    Bytes grown = f.oldBytes; // growth room
    grown.resize(f.oldBytes.size() + 6000, 0);
    f.states[0] = written;
    f.states[1] = f.oldBytes;
    f.states[2] = cut;
    f.states[3] = grown;
    return f;
}

Fixture& fixture()
{
    static Fixture f = makeFixture();
    static const struct Gone {
        ~Gone()
        {
            std::error_code ec;
            fs::remove_all(fixture().dir, ec);
        }
    } gone;
    return f;
}

// A journal the program writes, for the recording as last saved.
Bytes realJournal(std::int64_t finalSize, plat::SaveJournal::Kind kind, const Bytes& newBytes)
{
    Fixture& f = fixture();
    writeFile(f.target, f.oldBytes);
    plat::File file =
        plat::File::open(f.target.string(), plat::AccessReadWrite, plat::ShareRead, plat::Disposition::OpenExisting);
    const std::int64_t size = std::int64_t(f.oldBytes.size());
    plat::SaveJournal j(file, size, finalSize, kind);
    if (kind == plat::SaveJournal::Kind::Growth) {
        j.keep(0, 4096, nullptr);
        j.keep(3 * 4096, size - 3 * 4096, nullptr);
    } else {
        j.keep(0, 4096, newBytes.data());
        j.keep(8192, 100, newBytes.data() + 8192);
        if (finalSize < size)
            j.keep(finalSize, size - finalSize, nullptr);
    }
    j.seal();
    j.leave();
    Bytes bytes = readFile(j.path());
    fs::remove(j.path());
    return bytes;
}

void writeSeeds(const fs::path& folder)
{
    Fixture& f = fixture();
    using Kind = plat::SaveJournal::Kind;
    struct Seed {
        const char* name;
        std::uint8_t state;
        Bytes journal;
    };
    const Seed seeds[] = {
        {"save", 0, realJournal(std::int64_t(f.oldBytes.size()), Kind::Save, f.states[0])},
        {"shortening-save", 2, realJournal(8292, Kind::Save, f.states[0])},
        {"growth", 3, realJournal(std::int64_t(f.oldBytes.size()), Kind::Growth, {})},
    };
    fs::create_directories(folder);
    for (const Seed& s : seeds) {
        Bytes raw{0, s.state};
        raw.insert(raw.end(), s.journal.begin(), s.journal.end());
        writeFile(folder / (std::string(s.name) + "-raw"), raw);
        // The body and the record count, for the mode that puts the end on.
        Bytes body{1, s.state};
        body.insert(body.end(), s.journal.begin(), s.journal.end() - 24);
        body.insert(body.end(), s.journal.end() - 16, s.journal.end() - 8);
        writeFile(folder / (std::string(s.name) + "-body"), body);
        // Each seed is a journal the reader accepts and rolls back.
        writeFile(f.target, f.states[s.state]);
        writeFile(f.journal, s.journal);
        const int fd = ::open(f.target.c_str(), O_RDWR | O_CLOEXEC);
        const plat::SaveJournal::Outcome o = plat::SaveJournal::apply(f.journal, fd);
        ::close(fd);
        if (o.result != plat::SaveJournal::Recovery::RolledBack || readFile(f.target) != f.oldBytes) {
            std::fprintf(stderr, "seed %s is not rolled back\n", s.name);
            std::exit(1);
        }
    }
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "journal fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seeds = std::getenv("VX_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    Fixture& f = fixture();
    const Bytes& before = f.states[data[1] % 4];
    Bytes journal(data + 2, data + size);
    if ((data[0] & 1) != 0) {
        if (journal.size() < 8)
            return 0;
        const std::uint64_t count = getU64(journal.data() + journal.size() - 8);
        journal.resize(journal.size() - 8);
        // The recording's own device and inode, so that journals bound to the file are reached.
        if (journal.size() >= 64) {
            struct stat st {};
            if (::stat(f.target.c_str(), &st) == 0) {
                Bytes id;
                putU64(id, std::uint64_t(st.st_dev));
                putU64(id, std::uint64_t(st.st_ino));
                std::copy(id.begin(), id.end(), journal.begin() + 48);
            }
        }
        const std::uint64_t sum = plat::sideFileSum(journal.data(), std::int64_t(journal.size()));
        for (char c : {'V', 'X', 'J', 'E', 'N', 'D', '0', '2'})
            journal.push_back(std::uint8_t(c));
        putU64(journal, count);
        putU64(journal, sum);
    }
    writeFile(f.target, before);
    writeFile(f.journal, journal);
    const int fd = ::open(f.target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open the recording");
    const plat::SaveJournal::Outcome outcome = plat::SaveJournal::apply(f.journal, fd);
    ::close(fd);
    const Bytes after = readFile(f.target);

    if (outcome.result != plat::SaveJournal::Recovery::RolledBack) {
        if (after != before)
            fail("a refused journal changed the recording");
        return 0;
    }
    // Applied: exactly the journal's own old bytes over the recording, at its old size.
    const std::size_t body = journal.size() - 24;
    const std::uint64_t oldSize = getU64(journal.data() + 8);
    if (oldSize > (std::uint64_t(1) << 33))
        fail("an old size past any wave file was applied");
    Bytes expected = before;
    expected.resize(std::size_t(oldSize), 0);
    std::vector<bool> covered(std::size_t(oldSize), false);
    for (std::size_t at = 64; at + 16 <= body;) {
        const std::uint64_t offset = getU64(journal.data() + at);
        const std::uint64_t count = getU64(journal.data() + at + 8);
        if (count == 0 || offset + count > oldSize)
            fail("a record outside the old size was applied");
        const std::uint64_t units = (offset + count - 1) / 4096 - offset / 4096 + 1;
        const std::size_t bytesAt = at + 16 + 8 * std::size_t(units);
        if (bytesAt + count > body)
            fail("a record past the journal was applied");
        std::copy_n(journal.begin() + std::ptrdiff_t(bytesAt), count, expected.begin() + std::ptrdiff_t(offset));
        std::fill_n(covered.begin() + std::ptrdiff_t(offset), count, true);
        at = bytesAt + count;
    }
    for (std::size_t i = before.size(); i < expected.size(); ++i)
        if (!covered[i])
            fail("the recording grew by bytes the journal does not hold");
    if (after != expected)
        fail("the recording is not what the journal restores");
    return 0;
}
