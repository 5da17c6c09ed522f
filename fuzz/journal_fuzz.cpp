// The journal reader under libFuzzer. Each input is a journal, lying beside a small recording
// left in one of the states a crash can leave it in. Whatever the journal holds, the recording
// ends either exactly as it was (the journal refused) or exactly as the journal's own records
// and old size say, every byte of a longer length coming from the journal (all or nothing,
// never a sparse growth); and the reader never crashes. A second kind of input is a save of the
// program's own, stopped at any byte of its writes: its real journal is always applied and gives
// back exactly the old recording.
//
// Input: a mode byte, then for modes 0 and 1 a state byte and the bytes (mode 0: the bytes are
// the journal; mode 1: the bytes are a journal's body and record count, and the recording's
// device, inode and birth time, the end mark of the head's format and the sum are put on, so
// that the checks past the sum are reached); for modes 2 and 3 (an interrupted save) a road byte, four bytes of the point where
// the save stopped, and the bytes the save writes (repeated as needed).
// VX_WRITE_SEEDS=<folder> writes the seed corpus: real journals of the program's saves, whole
// rewrites and growths of the recording, and interrupted saves of each road.

#include "platform/replacing_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

constexpr int kStates = 5;

struct Fixture {
    fs::path dir, target, journal;
    Bytes oldBytes; // as last saved
    Bytes states[kStates]; // what a crash may have left at the recording's name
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
    Bytes torn = f.oldBytes; // a same-length save cut short inside its last unit
    std::copy_n(written.begin() + 8192, 37, torn.begin() + 8192);
    std::copy_n(written.begin(), 4096, torn.begin());
    f.states[0] = written;
    f.states[1] = f.oldBytes;
    f.states[2] = cut;
    f.states[3] = grown;
    f.states[4] = torn;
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
    std::unique_ptr<plat::SaveJournal> made =
        finalSize < 0 ? std::make_unique<plat::SaveJournal>( // a whole rewrite in place with newBytes
                            file, plat::NewBytes{{newBytes.data(), std::int64_t(newBytes.size())}})
                      : std::make_unique<plat::SaveJournal>(file, size, finalSize, kind);
    plat::SaveJournal& j = *made;
    if (finalSize < 0) {
        // all kept by the constructor
    } else if (kind == plat::SaveJournal::Kind::Growth) {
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

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "journal fuzz: %s\n", what);
    std::abort();
}

// A save of the program's own stopped at a byte of its writes, as the roads of the document
// write: in place under a journal of the pages it writes (same length, shorter: the cut tail
// kept, longer: into growth room), the body first, the header unit last, then the new length;
// or the whole file rewritten in place, its new length set first. `road` picks the road, `stop`
// the byte, `pattern` the new bytes. The journal is applied to what the stop left: it must
// be taken, and give back exactly the old recording.
void interruptedSave(std::uint8_t road, std::uint32_t stop, const std::uint8_t* pattern, std::size_t patternSize)
{
    Fixture& f = fixture();
    const std::int64_t size = std::int64_t(f.oldBytes.size());
    const bool whole = road % 4 == 3;
    const std::int64_t lengths[4] = {size, 8292, size + 6000, (road & 4) != 0 ? size + 5000 : 5000};
    const std::int64_t total = lengths[road % 4];
    const std::int64_t startSize = !whole && total > size ? total + 4096 : size; // growth room first
    Bytes newBytes(std::size_t(total + 4096));
    for (std::size_t i = 0; i < newBytes.size(); ++i)
        newBytes[i] =
            patternSize > 0 ? std::uint8_t(pattern[i % patternSize] + i / patternSize) : ~f.oldBytes[i % 4096];
    struct Write {
        std::int64_t from, to;
    };
    const Write body{8192, total}, header{0, 4096};
    Bytes grown = f.oldBytes;
    grown.resize(std::size_t(startSize), 0);
    writeFile(f.target, grown);
    fs::remove(f.journal); // what the other kind of input left there
    {
        plat::File file = plat::File::open(f.target.string(), plat::AccessReadWrite, plat::ShareRead,
                                           plat::Disposition::OpenExisting);
        std::unique_ptr<plat::SaveJournal> made =
            whole ? std::make_unique<plat::SaveJournal>(file, plat::NewBytes{{newBytes.data(), total}})
                  : std::make_unique<plat::SaveJournal>(file, size, total);
        plat::SaveJournal& j = *made;
        if (!whole) {
            j.keep(body.from, body.to - body.from, newBytes.data() + body.from);
            j.keep(header.from, header.to - header.from, newBytes.data());
            if (total < size)
                j.keep(total, size - total, nullptr);
        }
        j.seal();
        const std::int64_t steps = whole ? total + 2 : (body.to - body.from) + 4096 + 2;
        std::int64_t left = std::int64_t(stop % std::uint64_t(steps));
        const auto put = [&](const Write& w) {
            const std::int64_t n = std::min(left, w.to - w.from);
            if (n > 0 && file.writeAt(w.from, newBytes.data() + w.from, n) != 0)
                fail("cannot write the recording");
            left -= n;
        };
        const auto cut = [&] {
            if (left-- > 0)
                file.setSize(total);
        };
        if (whole) {
            cut();
            put({0, total});
        } else {
            put(body);
            put(header);
            cut();
        }
        j.leave();
    }
    const int fd = ::open(f.target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open the recording");
    const plat::SaveJournal::Outcome o = plat::SaveJournal::apply(f.journal, fd);
    ::close(fd);
    fs::remove(f.journal);
    if (o.result != plat::SaveJournal::Recovery::RolledBack)
        fail("the journal of an interrupted save was refused");
    if (readFile(f.target) != f.oldBytes)
        fail("the journal of an interrupted save did not give back the old recording");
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
    // As written on a file system that numbers inodes anew at each mount: bound by its units.
    const auto perMount = [](Bytes j) {
        j[32] |= 8;
        const std::uint64_t sum = plat::sideFileSum(j.data(), std::int64_t(j.size()) - 24);
        for (int i = 0; i < 8; ++i)
            j[j.size() - 8 + std::size_t(i)] = std::uint8_t(sum >> (8 * i));
        return j;
    };
    const Seed seeds[] = {
        {"save", 0, realJournal(std::int64_t(f.oldBytes.size()), Kind::Save, f.states[0])},
        {"save-inodes-per-mount", 0, perMount(realJournal(std::int64_t(f.oldBytes.size()), Kind::Save, f.states[0]))},
        {"shortening-save", 2, realJournal(8292, Kind::Save, f.states[0])},
        {"growth", 3, realJournal(std::int64_t(f.oldBytes.size()), Kind::Growth, {})},
        {"torn-save", 4, realJournal(std::int64_t(f.oldBytes.size()), Kind::Save, f.states[0])},
        {"whole-rewrite-shorter", 2, realJournal(-1, Kind::Save, f.states[2])},
        {"whole-rewrite-longer", 3, realJournal(-1, Kind::Save, Bytes(f.states[3].size(), 0x5A))},
        {"whole-rewrite-longer-inodes-per-mount", 3,
         perMount(realJournal(-1, Kind::Save, Bytes(f.states[3].size(), 0x5A)))},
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
    // Interrupted saves of each road, stopped at a few bytes of their writes.
    const std::pair<std::uint8_t, const char*> roads[] = {
        {0, "same-length"}, {1, "shorter"}, {2, "longer"}, {3, "whole-rewrite-shorter"}, {7, "whole-rewrite-longer"}};
    for (const auto& [road, name] : roads) {
        for (const std::uint32_t stop : {101u, 4096u, 100000u}) {
            Bytes input{2, road};
            for (int i = 0; i < 4; ++i)
                input.push_back(std::uint8_t(stop >> (8 * i)));
            input.insert(input.end(), {0x5A, 7}); // the new bytes
            interruptedSave(road, stop, input.data() + 6, 2);
            writeFile(folder / ("interrupted-" + std::string(name) + "-" + std::to_string(stop)), input);
        }
    }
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
    if ((data[0] & 2) != 0) {
        if (size < 6)
            return 0;
        const std::uint32_t stop = std::uint32_t(data[2]) | std::uint32_t(data[3]) << 8 | std::uint32_t(data[4]) << 16 |
                                   std::uint32_t(data[5]) << 24;
        interruptedSave(data[1], stop, data + 6, size - 6);
        return 0;
    }
    Fixture& f = fixture();
    const Bytes& before = f.states[data[1] % kStates];
    Bytes journal(data + 2, data + size);
    if ((data[0] & 1) != 0) {
        if (journal.size() < 8)
            return 0;
        const std::uint64_t count = getU64(journal.data() + journal.size() - 8);
        journal.resize(journal.size() - 8);
        // The recording's own device, inode and birth time, so that journals bound to the file
        // are reached; the end of the format the head names (VXJRNL02 to 04; else the newest).
        const char version = journal.size() >= 8 && std::memcmp(journal.data(), "VXJRNL0", 7) == 0 &&
                                     journal[7] >= '2' && journal[7] <= '4'
                                 ? char(journal[7])
                                 : '4';
        const bool previous = version == '2';
        if (journal.size() >= (previous ? 64u : 80u)) {
            struct statx sx {};
            if (::statx(AT_FDCWD, f.target.c_str(), 0, STATX_INO | STATX_BTIME, &sx) == 0) {
                Bytes id;
                putU64(id, std::uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor)));
                putU64(id, std::uint64_t(sx.stx_ino));
                if (!previous && (sx.stx_mask & STATX_BTIME) != 0) {
                    putU64(id, std::uint64_t(sx.stx_btime.tv_sec));
                    putU64(id, std::uint64_t(sx.stx_btime.tv_nsec));
                }
                std::copy(id.begin(), id.end(), journal.begin() + 48);
            }
        }
        const std::uint64_t sum = plat::sideFileSum(journal.data(), std::int64_t(journal.size()));
        for (char c : {'V', 'X', 'J', 'E', 'N', 'D', '0', version})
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
    // Past the head (and a lengthening rewrite's sums of its new units) come the records.
    const bool current =
        std::memcmp(journal.data(), "VXJRNL03", 8) == 0 || std::memcmp(journal.data(), "VXJRNL04", 8) == 0;
    std::size_t first = current ? 80 : 64;
    const std::uint64_t finalSize = getU64(journal.data() + 24);
    if (current && (getU64(journal.data() + 32) & 4) != 0 && finalSize > oldSize)
        first += 8 * std::size_t((finalSize - 1) / 4096 - oldSize / 4096 + 1);
    for (std::size_t at = first; at + 16 <= body;) {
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
